// SCALERS.DAT and DETECTORS.DAT, and the look-ups into their tables.
#include <cmath>

#include "config/loaders.h"
#include "config/row_loader.h"
#include "util/compare.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
// FailIn appends the file path and row, so this message reads "Invalid scaler data values in FILE
// on line N".
const QString kScalerData = QStringLiteral("Invalid scaler data values in ");
// Used by InitDetectors for its exchange flag and default index rows.
const QString kDetectorData = QStringLiteral("Invalid detector data values in ");
}  // namespace

// Reads SCALERS.DAT as rows 1 to 35, each holding one value per spectrometer column (TotalSpecs of
// them) followed by a label. The first `fixed` columns are fixed spectrometers and the rest are
// tunable; most range checks apply only to tunable columns. Loading stops at the first failing
// value and returns what its report returned; a reader error goes to Critical.
bool InitScalers(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitScalers");
    try {
        RowLoader L(s, r, title, "Scalers Configuration Information:");
        ScalerTable& t = s.scalers;
        const int count = s.TotalSpecs();
        const int fixed = s.settings.NumberOfFixedSpecs;
        // With 2 fixed spectrometers out of 5, columns 3 to 5 are tunable and map to motors 1 to 3
        // as i - fixed.
        const auto tunable = [&](int i) { return i > fixed; };
        // These hold row values needed by a later row: the flip flag by row 5, the start size by
        // row 20 and the raw dead time by row 35.
        Table1<std::int16_t, MAXSPEC> flipFlag{};
        Table1<float, MAXSPEC> startSize{};
        Table1<float, MAXSPEC> microseconds{};  // the dead times as written

        // A number row whose check returns the failing message (empty: fine).
        auto number = [&](int row, auto&& store, auto&& check) {
            // Each value is stored before it is checked, so a failing value stays in its table; an
            // empty message passes, otherwise FailIn reports it and its result becomes the entry's
            // result.
            return L.Row(row, count, [&](int i) {
                const float v = r.ReadSingle();
                L.Show(v);
                store(i, v);
                const QString problem = check(i, v);
                return problem.isEmpty() || L.FailIn(problem);
            });
        };
        // As number, but reading a whole number, which the check receives as int.
        auto whole = [&](int row, auto&& store, auto&& check) {
            return L.Row(row, count, [&](int i) {
                const std::int16_t v = r.ReadWhole();
                L.Show(v);
                store(i, v);
                const QString problem = check(i, v);
                return problem.isEmpty() || L.FailIn(problem);
            });
        };
        // Row values passed here are read, shown and checked, but kept nowhere.
        const auto drop = [](int, auto) {};
        // An empty text becomes a single space, as the names in InitDetectors do.
        const auto text = [](const QString& v) { return v.isEmpty() ? QStringLiteral(" ") : v; };

        // Row 1 holds the scaler labels and is not checked here; InitDetectors later compares its
        // own first row against them.
        if (!L.Row(1, count, [&](int i) {
                t.ScalerLabel[i] = r.ReadText();
                L.Show(t.ScalerLabel[i]);
                return true;
            }))
            return false;
        // Only fixed columns must name an element found in ElementSymbol; a tunable column's
        // symbol is read and shown but not kept, and a failure is reported through WarnEnd.
        if (!L.Row(2, count, [&](int i) {
                const QString v = text(r.ReadText());
                L.Show(v);
                return tunable(i) || IPOS1(MAXELM, v, s.elements.ElementSymbol) != 0 ||
                       L.FailOnLine(
                           QStringLiteral("Bad fixed spectrometer element symbol on line "), true);
            }))
            return false;
        // The same check for the X-ray line, searched among the six XrayLineSymbols.
        if (!L.Row(3, count, [&](int i) {
                const QString v = text(r.ReadText());
                L.Show(v);
                return tunable(i) || IPOS1(6, v, s.XrayLineSymbols) != 0 ||
                       L.FailOnLine(QStringLiteral("Bad fixed element xray symbol on line "), true);
            }))
            return false;
        // Flip flags 0 to 4 are kept only locally, for the check of row 5.
        if (!L.Row(4, count, [&](int i) {
                flipFlag[i] = r.ReadWhole();
                L.Show(flipFlag[i]);
                return (flipFlag[i] >= 0 && flipFlag[i] <= 4) ||
                       L.FailOnLine(QStringLiteral("Invalid crystal flip flag on line "), true);
            }))
            return false;
        // A tunable column whose flip flag is above 1 needs a positive value: flag 2 with value 0
        // fails, while flag 1 with value 0 passes.
        if (!number(5, drop, [&](int i, float v) {
                return !tunable(i) || flipFlag[i] <= 1 || v > 0 ? QString() : kScalerData;
            }))
            return false;
        // Every column, fixed ones included, needs 1 to MAXCRYS crystals; this count decides which
        // crystal names below are checked.
        if (!L.Row(6, count, [&](int i) {
                t.NumberOfCrystals[i] = r.ReadWhole();
                L.Show(t.NumberOfCrystals[i]);
                if (t.NumberOfCrystals[i] >= 1 && t.NumberOfCrystals[i] <= MAXCRYS) return true;
                return L.Report(QStringLiteral("Invalid number of crystals on scaler ") +
                                    NumText(i) + QStringLiteral(" on line ") + NumText(L.row) +
                                    QStringLiteral(" in ") + r.Path(),
                                true);
            }))
            return false;
        // Crystal row c is file row 6 + c; names beyond a column's crystal count are stored but
        // not checked, and the others must be found by CrystalTableIndex.
        for (int c = 1; c <= MAXCRYS; ++c) {
            if (!L.Row(6 + c, count, [&](int i) {
                    t.ScalerCrystals[i][c] = text(r.ReadText());
                    L.Show(t.ScalerCrystals[i][c]);
                    if (c > t.NumberOfCrystals[i] ||
                        CrystalTableIndex(s, t.ScalerCrystals[i][c]) != 0)
                        return true;
                    return L.Report(QStringLiteral("Crystal name ") + t.ScalerCrystals[i][c] +
                                        QStringLiteral(", on line ") + NumText(L.row) +
                                        QStringLiteral(" in ") + r.Path() +
                                        QStringLiteral(" does not match any crystal from ") +
                                        s.paths.CrystalsFile,
                                    true);
                }))
                return false;
        }
        // Dead times are written in microseconds, 0.1 to 10, and stored in seconds, so 2.5 becomes
        // 0.0000025; the written value is also kept for row 35.
        if (!number(
                13,
                [&](int i, float v) {
                    microseconds[i] = v;
                    t.Deadtime[i] = v / 1000000.0f;
                },
                [](int, float v) { return v >= 0.1f && v <= 10 ? QString() : kScalerData; }))
            return false;
        // Rows 14 to 16 share one check: 20 to 500 for tunable columns.
        for (int row = 14; row <= 16; ++row)
            if (!number(row, drop, [&](int i, float v) {
                    return !tunable(i) || (v >= 20 && v <= 500) ? QString() : kScalerData;
                }))
                return false;
        // Whole numbers from 5 to 200, checked only for tunable columns.
        if (!whole(17, drop, [&](int i, int v) {
                return !tunable(i) || (v >= 5 && v <= 200) ? QString() : kScalerData;
            }))
            return false;
        if (!whole(18, drop, [&](int i, int v) {
                return !tunable(i) || (v >= 5 && v <= 50) ? QString() : kScalerData;
            }))
            return false;
        // The peaking start size is kept for every column, but only tunable ones are bounded by
        // their motor's travel: u is the travel over 6000, and the size must lie from u to 100 u.
        // With limits 0 and 60000, u is 10, so 10 to 1000 passes.
        if (!number(
                19, [&](int i, float v) { startSize[i] = v; },
                [&](int i, float v) {
                    if (!tunable(i)) return QString();
                    const int motor = i - fixed;
                    const float u =
                        std::fabs(s.motors.MotorHighLimit[motor] - s.motors.MotorLowLimit[motor]) /
                        6000;
                    if (v < u) return QStringLiteral("Peaking start size is too small in ");
                    if (v > 100 * u) return QStringLiteral("Peaking start size is too large in ");
                    return QString();
                }))
            return false;
        // The stop size must be positive and strictly below the same column's start size from row
        // 19; written as negated comparisons, these tests also reject a value that is not a
        // number.
        if (!number(20, drop, [&](int i, float v) {
                if (!tunable(i)) return QString();
                if (!(v > 0)) return kScalerData;
                if (!(v < startSize[i]))
                    return QStringLiteral(
                        "Peaking stop size is greater than or equal to peaking start size in ");
                return QString();
            }))
            return false;
        if (!whole(21, drop, [&](int i, int v) {
                return !tunable(i) || (v >= 5 && v <= 50) ? QString() : kScalerData;
            }))
            return false;
        if (!number(22, drop, [&](int i, float v) {
                return !tunable(i) || (v >= 2 && v <= 200) ? QString() : kScalerData;
            }))
            return false;
        // Tunable columns need at least 10, with no upper bound.
        if (!number(23, drop, [&](int i, float v) {
                return !tunable(i) || v >= 10 ? QString() : kScalerData;
            }))
            return false;
        // Rows 24 to 32 fill these nine tables in this order, and every column's value must be
        // positive.
        Table1<float, MAXSPEC>* positive[] = {
            &t.DefaultBaseline, &t.DefaultWindow,     &t.DefaultGain,
            &t.DefaultBias,     &t.PHABaselineFactor, &t.PHAWindowFactor,
            &t.PHAGainFactor,   &t.PHABiasFactor,     &t.DefaultRowlandPosition};
        // Row 24 + k fills table k, so row 32 fills DefaultRowlandPosition.
        for (int k = 0; k < 9; ++k)
            if (!number(
                    24 + k, [&](int i, float v) { (*positive[k])[i] = v; },
                    [](int, float v) { return v > 0 ? QString() : kScalerData; }))
                return false;
        // Either exactly -1 or not negative, so -0.5 fails.
        if (!number(33, drop,
                    [](int, float v) { return v == -1 || v >= 0 ? QString() : kScalerData; }))
            return false;
        // Row 34 is read and shown with no check.
        if (!number(34, drop, [](int, float) { return QString(); })) return false;
        // A setting of 0 takes the row 13 value in microseconds, rounded, so 2.6 gives 3; the
        // check runs on the stored result, so 0 with a row 13 value of 0.4 rounds to 0 and fails
        // the 1 to 10 range.
        if (!whole(
                35,
                [&](int i, std::int16_t v) {
                    if (v == 0) v = static_cast<std::int16_t>(std::nearbyint(microseconds[i]));
                    t.DeadtimeSetting[i] = v;
                },
                [&](int i, int) {
                    return t.DeadtimeSetting[i] >= 1 && t.DeadtimeSetting[i] <= 10 ? QString()
                                                                                   : kScalerData;
                }))
            return false;
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

// Reads DETECTORS.DAT in the same one-value-per-column rows. Row 1 must repeat the scaler labels
// that InitScalers stored. Then four kinds of option follow, each as a count row and MAXCHOICE
// name rows. After them come four groups with one row per kind: exchange flags, exchange
// positions, exchange Rowland values and default indexes.
bool InitDetectors(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitDetectors");
    try {
        RowLoader L(s, r, title, "Detectors Configuration Information:");
        const int count = s.TotalSpecs();
        const int fixed = s.settings.NumberOfFixedSpecs;
        DetectorTable& d = s.detectors;
        DetectorOption unused;
        // The order of kinds matches the file and the tooMany messages; the last kind fills a
        // local that nothing keeps.
        DetectorOption* kinds[4] = {&d.SlitSize, &d.SlitPosition, &d.DetectorMode, &unused};
        const char* tooMany[4] = {
            "Too many slit sizes defined in ", "Too many slit positions defined in ",
            "Too many detector modes defined in ", "Too many unused defined in "};

        if (!L.Row(1, count, [&](int i) {
                const QString label = r.ReadText();
                L.Show(label);
                // A label mismatch is reported through Warn rather than WarnEnd.
                return MiscStringsAreSame(label, s.scalers.ScalerLabel[i]) ||
                       L.Report(QStringLiteral("Invalid scaler labels in ") + r.Path() +
                                    QStringLiteral(" (must be the same as those in ") +
                                    s.paths.ScalersFile + QStringLiteral(")"),
                                false);
            }))
            return false;
        // One counter runs through all later loops and grows once per row, so messages carry the
        // file's row number.
        int row = 2;
        for (int k = 0; k < 4; ++k) {
            DetectorOption& o = *kinds[k];
            if (!L.Row(row++, count, [&](int i) {
                    o.count[i] = r.ReadWhole();
                    L.Show(o.count[i]);
                    // A count above MAXCHOICE is reported with that kind's "Too many" message.
                    return o.count[i] <= MAXCHOICE || L.FailIn(QString::fromLatin1(tooMany[k]));
                }))
                return false;
            for (int j = 1; j <= MAXCHOICE; ++j)
                if (!L.Row(row++, count, [&](int i) {
                        const QString name = r.ReadText();
                        // An empty name is stored as a single space, while the debug listing shows
                        // it as read.
                        o.names[i][j] = name.isEmpty() ? QStringLiteral(" ") : name;
                        L.Show(name);
                        return true;
                    }))
                    return false;
        }
        for (int k = 0; k < 4; ++k)  // rows 54 to 57
            if (!L.Row(row++, count, [&](int i) {
                    kinds[k]->exchangeFlag[i] = r.ReadWhole();
                    L.Show(kinds[k]->exchangeFlag[i]);
                    // Flags 0 to 2 are accepted for all four kinds.
                    return (kinds[k]->exchangeFlag[i] >= 0 && kinds[k]->exchangeFlag[i] <= 2) ||
                           L.FailIn(kDetectorData);
                }))
                return false;
        for (int k = 0; k < 4; ++k)  // rows 58 to 61
            if (!L.Row(row++, count, [&](int i) {
                    const float v = kinds[k]->exchangePosition[i] = r.ReadSingle();
                    L.Show(v);
                    // A position is checked only for a tunable column of the first three kinds
                    // whose flag is 2, against its motor's limits with both ends included.
                    if (k == 3 || i <= fixed || kinds[k]->exchangeFlag[i] != 2) return true;
                    const int motor = i - fixed;
                    return (v >= s.motors.MotorLowLimit[motor] &&
                            v <= s.motors.MotorHighLimit[motor]) ||
                           L.FailIn(QStringLiteral("Position out of range in "));
                }))
                return false;
        for (int k = 0; k < 4; ++k)  // rows 62 to 65
            if (!L.Row(row++, count, [&](int i) {
                    // Rowland values are kept without a check.
                    kinds[k]->exchangeRowland[i] = r.ReadSingle();
                    L.Show(kinds[k]->exchangeRowland[i]);
                    return true;
                }))
                return false;
        for (int k = 0; k < 4; ++k)  // rows 66 to 69
            if (!L.Row(row++, count, [&](int i) {
                    const std::int16_t v = kinds[k]->defaultIndex[i] = r.ReadWhole();
                    L.Show(v);
                    // For the first three kinds a negative index fails, and with a nonzero count
                    // the index must also lie from 1 to that count: count 3 with index 0 fails,
                    // while count 0 with index 0 passes.
                    if (k == 3) return true;
                    if (v < 0) return L.FailIn(kDetectorData);
                    if (kinds[k]->count[i] > 0 && (v < 1 || v > kinds[k]->count[i]))
                        return L.FailIn(QStringLiteral("Detector default index out of range in "));
                    return true;
                }))
                return false;
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

// Writes a fresh DETECTORS.DAT in the row layout InitDetectors reads. It fills it with the current
// scaler labels, zero counts, empty names, zero flags, positions and Rowland values, and default
// index 1. With counts of 0, index 1 passes the range check of InitDetectors.
bool InitDetectorsCreate(ConfigSession& s, const QString& path) {
    s.ErrorFlag = false;
    const int count = s.TotalSpecs();
    QString out;
    // Writes the same value into every column, each right-aligned to 8 characters, then 8 spaces
    // and the quoted label, ending in CR LF.
    const auto line = [&](const QString& value, const QString& label) {
        for (int i = 1; i <= count; ++i) out += RightAlign(value, 8);
        out += QString(8, u' ') + u'"' + label + QStringLiteral("\"\r\n");
    };
    const auto quotedLabels = [&]() {
        for (int i = 1; i <= count; ++i)
            out += RightAlign(u'"' + s.scalers.ScalerLabel[i] + u'"', 8);
        out += QString(8, u' ') + QStringLiteral("\"Scaler Labels\"\r\n");
    };
    quotedLabels();
    const QString emptyText = QStringLiteral("\"\"");
    const char* kinds[4][2] = {{"Number of Slit Sizes", "Slit Size Strings ["},
                               {"Number of Slit Positions", "Slit Position Strings ["},
                               {"Number of Detector Modes", "Detector Mode Strings ["},
                               {"Number of Unused", "Unused Strings ["}};
    for (const auto& kind : kinds) {
        line(QStringLiteral("0"), QString::fromLatin1(kind[0]));
        for (int j = 1; j <= MAXCHOICE; ++j)
            line(emptyText, QString::fromLatin1(kind[1]) + QString::number(j) + u']');
    }
    const char* names[4] = {"Slit Size", "Slit Position", "Detector Mode", "Unused"};
    for (const char* n : names)
        line(QStringLiteral("0"),
             QString::fromLatin1(n) +
                 QStringLiteral(" Exchange Flags [0=none, 1=any position, 2=at position]"));
    for (const char* n : names)
        line(QStringLiteral("0.0"), QString::fromLatin1(n) + QStringLiteral(" Exchange Positions"));
    for (const char* n : names)
        line(QStringLiteral("0.0"), QString::fromLatin1(n) + QStringLiteral(" Exchange Rowlands"));
    const char* defaults[4][2] = {{"Slit Size", "Slit Sizes"},
                                  {"Slit Position", "Slit Positions"},
                                  {"Detector Mode", "Detector Modes"},
                                  {"Unused", "Unused"}};
    for (const auto& d : defaults)
        line(QStringLiteral("1"), QStringLiteral("Default ") + QString::fromLatin1(d[0]) +
                                      QStringLiteral(" Indexes [1 to Number of ") +
                                      QString::fromLatin1(d[1]) + u']');
    try {
        // WriteSuiteFileAtomic replaces the file in one step; a failure goes to Critical.
        WriteSuiteFileAtomic(path, out);
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("InitDetectorsCreate"), e.Text());
    }
}

// Motor 0 passes without a check, and an invalid motor number is reported but also returns true;
// otherwise the position must lie within the motor's limits, both ends included.
bool MiscMotorInBounds(ConfigSession& s, int motor, float position) {
    s.ErrorFlag = false;
    if (motor == 0) return true;
    if (motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR) {
        (void)s.Warn(QStringLiteral("MiscMotorInBounds"), QStringLiteral("Invalid motor number"));
        return true;
    }
    return position >= s.motors.MotorLowLimit[motor] && position <= s.motors.MotorHighLimit[motor];
}

namespace {
// The index of a name in one of a scaler's lists (the last that matches).
template <std::size_t K>
int ScalerLookup(ConfigSession& s, const char* title, int scaler, const QString& name,
                 const Table1<std::int16_t, MAXSPEC>& counts,
                 const std::array<std::array<QString, K>, MAXSPEC + 1>& lists) {
    s.ErrorFlag = false;
    // An out-of-range scaler is reported and gives 0; otherwise that scaler's count and name list
    // go to LastIndexNoCase.
    if (scaler < 1 || scaler > s.TotalSpecs() || scaler > MAXSPEC) {
        (void)s.Warn(QString::fromLatin1(title), QStringLiteral("Invalid scaler number"));
        return 0;
    }
    return LastIndexNoCase(counts[scaler], name, lists[scaler]);
}
}  // namespace

int MiscGetCrystalIndex(ConfigSession& s, int scaler, const QString& name) {
    // The crystal lists come from the scaler table; the three look-ups below use the detector
    // options.
    return ScalerLookup(s, "MiscGetCrystalIndex", scaler, name, s.scalers.NumberOfCrystals,
                        s.scalers.ScalerCrystals);
}

int MiscGetSlitSizeIndex(ConfigSession& s, int scaler, const QString& name) {
    return ScalerLookup(s, "MiscGetSlitSizeIndex", scaler, name, s.detectors.SlitSize.count,
                        s.detectors.SlitSize.names);
}

int MiscGetSlitPositionIndex(ConfigSession& s, int scaler, const QString& name) {
    return ScalerLookup(s, "MiscGetSlitPositionIndex", scaler, name, s.detectors.SlitPosition.count,
                        s.detectors.SlitPosition.names);
}

int MiscGetDetectorModeIndex(ConfigSession& s, int scaler, const QString& name) {
    return ScalerLookup(s, "MiscGetDetectorModeIndex", scaler, name, s.detectors.DetectorMode.count,
                        s.detectors.DetectorMode.names);
}

}  // namespace velcarn
