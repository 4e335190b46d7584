// ELEMENTS.DAT, CHARGES.DAT and the line calibration files.
#include <cmath>

#include <QFileInfo>

#include "config/loaders.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/suite_file.h"

namespace velcarn {

// Reads MAXELM element records of eight items each, storing every field before the record is
// checked; the first record failing a range or table check ends the load through Warn, and a
// reader error goes to Critical.
bool InitElements(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitElements");
    try {
        ElementTable& e = s.elements;
        for (int i = 1; i <= MAXELM; ++i) {
            e.AtomicNumber[i] = r.ReadWhole();
            e.ElementSymbol[i] = r.ReadText();
            e.ElementSymbolAlternate[i] = r.ReadText();
            e.ElementXrayLine[i] = r.ReadText();
            e.ElementCrystal[i] = r.ReadText();
            e.AtomicWeight[i] = r.ReadSingle();
            e.OxideCations[i] = r.ReadWhole();
            e.OxideOxygens[i] = r.ReadWhole();
            // The X-ray line must be among the six XrayLineSymbols and the crystal must be known
            // to CrystalTableIndex, so these checks depend on tables the session already holds.
            const bool ok = e.AtomicNumber[i] >= 1 && e.AtomicNumber[i] <= 100 &&
                            MiscStringsAreSame(e.ElementSymbol[i], e.ElementSymbolAlternate[i]) &&
                            IPOS1(6, e.ElementXrayLine[i], s.XrayLineSymbols) != 0 &&
                            CrystalTableIndex(s, e.ElementCrystal[i]) != 0 &&
                            e.AtomicWeight[i] >= 1 && e.AtomicWeight[i] <= 254 &&
                            e.OxideCations[i] >= 1 && e.OxideCations[i] <= 9 &&
                            e.OxideOxygens[i] >= 0 && e.OxideOxygens[i] <= 9;
            // The "line" in the message is the record's position i.
            if (!ok)
                return s.Warn(title, QStringLiteral("Invalid element data in ") + r.Path() +
                                         QStringLiteral(" on line ") + NumText(i));
        }
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

bool InitChargesCreate(ConfigSession& s, const QString& path) {
    s.ErrorFlag = false;
    const ElementTable& e = s.elements;
    QString text;
    for (int i = 1; i <= MAXELM; ++i) {
        // The charge is twice the oxygens per cation, rounded, so 3 oxygens over 2 cations give 3;
        // with no oxygens it stays -1. nearbyint uses the current rounding mode, by default ties
        // to even, so 5 over 4 (2.5) gives 2.
        int charge = -1;
        if (e.OxideOxygens[i] != 0 && e.OxideCations[i] != 0)
            charge = static_cast<int>(std::nearbyint(2.0 * e.OxideOxygens[i] / e.OxideCations[i]));
        // These positions get 0, and position 8 gets -2, whatever their oxide data say.
        if (i == 2 || i == 10 || i == 18 || i == 36 || i == 54 || i == 86) charge = 0;
        if (i == 8) charge = -2;
        // Each line holds the atomic number, the quoted alternate symbol and the charge, ending in
        // CR LF; InitCharges reads these three items back.
        text += QString::number(e.AtomicNumber[i]) + QStringLiteral(" \"") +
                e.ElementSymbolAlternate[i] + QStringLiteral("\" ") + QString::number(charge) +
                QStringLiteral("\r\n");
    }
    try {
        WriteSuiteFileAtomic(path, text);
        return true;
    } catch (const RunTimeError& err) {
        return s.Critical(QStringLiteral("InitChargesCreate"), err.Text());
    }
}

bool InitCharges(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitCharges");
    try {
        for (int i = 1; i <= MAXELM; ++i) {
            (void)r.ReadWhole();
            (void)r.ReadText();
            // The number and symbol before it are read only to move past them; the charge must lie
            // in -10 to 10.
            const float charge = r.ReadSingle();
            if (charge < -10 || charge > 10)
                return s.Warn(title, QStringLiteral("Invalid charge data in ") + r.Path() +
                                         QStringLiteral(" on line ") + NumText(i));
            s.elements.ElementCharge[i] = charge;
        }
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

// Reads one calibration record: the spectrometer, the crystal, an entry count from 0 to 5
// (otherwise a RunTimeError naming the reader's line), five skipped items per entry, the
// spectrometer again, and then the coefficients.
void WaveCalibrateReadWrite2(ItemReader& r, CalibrationRecord& rec) {
    rec.spectrometer = r.ReadWhole();
    rec.crystal = r.ReadText();
    rec.entries = r.ReadWhole();
    if (rec.entries < 0 || rec.entries > 5)
        throw RunTimeError(QStringLiteral("Subscript out of range: ") +
                           QString::number(rec.entries) +
                           QStringLiteral(" calibration entries (at most 5) in ") + r.Path() +
                           QStringLiteral(" on line ") + QString::number(r.Line()));
    for (int n = 0; n < rec.entries; ++n) {
        (void)r.ReadText();
        (void)r.ReadText();
        (void)r.ReadSingle();
        (void)r.ReadSingle();
        (void)r.ReadWhole();
    }
    rec.spectrometerAgain = r.ReadWhole();
    for (float& c : rec.coefficients) c = r.ReadSingle();
}

// k picks one of three line calibration files; with the option off or the file absent, nothing is
// read and the coefficients keep their values.
bool InitCoefficients(ConfigSession& s, int k) {
    s.ErrorFlag = false;
    if (k < 0 || k > 2)
        return s.Critical(QStringLiteral("InitCoefficients"),
                          QStringLiteral("Subscript out of range"));
    const QString& path = s.paths.LineCalibrationFiles[k];
    if (!s.settings.UseMultiplePeakCalibrationOffset || !QFileInfo::exists(path)) return true;
    const QString title = QStringLiteral("InitCoefficients");
    try {
        ItemReader r = ItemReader::Open(path);
        // Records must come in order of tunable spectrometer, then crystal, up to NumberOfCrystals
        // and MAXCRYS; each is read even when it does not match, so the next record stays aligned.
        for (int j = 1; j <= s.settings.NumberOfTunableSpecs; ++j) {
            const int scaler = s.settings.NumberOfFixedSpecs + j;
            for (int c = 1; c <= s.scalers.NumberOfCrystals[scaler] && c <= MAXCRYS; ++c) {
                CalibrationRecord rec;
                try {
                    WaveCalibrateReadWrite2(r, rec);
                } catch (const RunTimeError& e) {
                    // Errors inside a record are reported under the reader function's name; the
                    // outer catch covers opening the file.
                    return s.Critical(QStringLiteral("WaveCalibrateReadWrite2"), e.Text());
                }
                // A record counts only when its repeated spectrometer number equals j and its
                // crystal equals that scaler's crystal c; otherwise all three coefficients become
                // zero.
                const bool match =
                    rec.spectrometerAgain == j &&
                    MiscStringsAreSame(rec.crystal, s.scalers.ScalerCrystals[scaler][c]);
                s.offsets.coefficient1[k][j][c] = match ? rec.coefficients[0] : 0;
                s.offsets.coefficient2[k][j][c] = match ? rec.coefficients[1] : 0;
                s.offsets.coefficient3[k][j][c] = match ? rec.coefficients[2] : 0;
            }
        }
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

}  // namespace velcarn
