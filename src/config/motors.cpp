// MOTORS.DAT and CRYSTALS.DAT.
#include <cmath>

#include "config/loaders.h"
#include "config/row_loader.h"
#include "util/compare.h"

namespace velcarn {

namespace {
const QString kMotorData = QStringLiteral("Invalid motor data in ");
const QString kDCXData = QStringLiteral("Invalid DCX motion data in ");
}  // namespace

// Reads the 19 rows of MOTORS.DAT, each holding one value for each motor 1..count. The order
// matters because later checks use earlier rows: the high limit is checked against the low limit,
// and the default position uses both. The first row that fails ends the read, and a reader error
// becomes a Critical box.
bool InitMotors(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitMotors");
    try {
        RowLoader L(s, r, title, "Motors Configuration Information:");
        MotorTable& m = s.motors;
        const int count = s.TotalMotors();
        // Motor w is exempt from the checks on backlash factor, backlash tolerance and default
        // position.
        const int w = s.settings.StageMotorW;
        // With 5 tunable spectrometers, motor 6 and every motor after it are stage motors.
        const auto isStage = [&](int i) { return i > s.settings.NumberOfTunableSpecs; };

        // Reads one float per motor, shows it, and runs the check; an empty answer passes, and any
        // other text goes to FailIn.
        auto numberRow = [&](int row, Table1<float, MAXMOTOR>& field, auto&& check) {
            return L.Row(row, count, [&](int i) {
                field[i] = r.ReadSingle();
                L.Show(field[i]);
                const QString problem = check(i, field[i]);
                return problem.isEmpty() || L.FailIn(problem);
            });
        };
        const auto none = [](int, float) { return QString(); };

        if (!L.Row(1, count, [&](int i) {
                m.MotorName[i] = r.ReadText();
                L.Show(m.MotorName[i]);
                return true;
            }))
            return false;
        if (!numberRow(2, m.MotorLowLimit, none)) return false;
        // Equal limits fail, because high must be strictly greater than low.
        if (!numberRow(3, m.MotorHighLimit, [&](int i, float v) {
                return m.MotorLowLimit[i] < v
                           ? QString()
                           : QStringLiteral("Low is greater than or equal to high in ");
            }))
            return false;
        const auto nonZero = [](int, float v) { return v != 0 ? QString() : kMotorData; };
        // Only zero is refused, so negative factors pass.
        if (!numberRow(4, m.MotorStepsPerUnit, nonZero)) return false;
        if (!numberRow(5, m.MotorCountsPerUnit, nonZero)) return false;
        if (!L.Row(6, count, [&](int i) {
                m.MotorStepTolerance[i] = r.ReadWhole();
                L.Show(m.MotorStepTolerance[i]);
                return m.MotorStepTolerance[i] >= 1 || L.FailIn(kMotorData);
            }))
            return false;
        if (!numberRow(7, m.MotorBacklashFactor, [&](int i, float v) {
                // Only the magnitude is checked, so -10 passes and 5 fails.
                return i == w || std::fabs(v) >= 10 ? QString() : kMotorData;
            }))
            return false;
        // Rows 8 to 14 fill DCX values 1 to 7, and each must be positive.
        for (int k = 1; k <= 7; ++k) {
            if (!L.Row(7 + k, count, [&](int i) {
                    m.MotorDCXValues[i][k] = r.ReadDouble();
                    L.Show(m.MotorDCXValues[i][k]);
                    return m.MotorDCXValues[i][k] > 0 || L.FailIn(kDCXData);
                }))
                return false;
        }
        if (!L.Row(15, count, [&](int i) {
                m.MotorDCXMode[i] = r.ReadWhole();
                L.Show(m.MotorDCXMode[i]);
                return m.MotorDCXMode[i] == 7 || m.MotorDCXMode[i] == 11 || L.FailIn(kDCXData);
            }))
            return false;
        for (int k = 1; k <= 2; ++k) {
            if (!L.Row(15 + k, count, [&](int i) {
                    m.MotorJoystickValues[i][k] = r.ReadSingle();
                    L.Show(m.MotorJoystickValues[i][k]);
                    return m.MotorJoystickValues[i][k] > 0 ||
                           L.FailIn(QStringLiteral("Invalid joystick data in "));
                }))
                return false;
        }
        if (!L.Row(18, count, [&](int i) {
                float& v = m.MotorBacklashTolerance[i];
                v = r.ReadSingle();
                // A 0 becomes 0.002 before the check, so it always falls inside the magnitude
                // range 0.00001 to 0.1.
                if (v == 0) v = 0.002f;
                L.Show(v);
                const float a = std::fabs(v);
                return i == w || (a >= 0.00001f && a <= 0.1f) || L.FailIn(kMotorData);
            }))
            return false;
        if (!L.Row(19, count, [&](int i) {
                float& v = m.MotorDefaultPosition[i];
                v = r.ReadSingle();
                // A 0 means no default: a stage motor with limits -10 and 30 gets 10, and a
                // spectrometer motor gets its high limit.
                if (v == 0)
                    v = isStage(i)
                            ? m.MotorLowLimit[i] + (m.MotorHighLimit[i] - m.MotorLowLimit[i]) / 2
                            : m.MotorHighLimit[i];
                L.Show(v);
                // The bounds are inclusive, so a default equal to either limit passes.
                return i == w || (v >= m.MotorLowLimit[i] && v <= m.MotorHighLimit[i]) ||
                       L.FailIn(kMotorData);
            }))
            return false;
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

// Reads five items per record (name, 2d, K, text, line symbol) until only blanks remain or
// MAXCRYSTYPE records have been read. A record with an empty name is skipped unchecked. The
// warning's line number is the record number n, not the file line.
bool InitCrystals(ConfigSession& s, ItemReader& r) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitCrystals");
    try {
        CrystalTable& c = s.crystals;
        for (int n = 1; n <= MAXCRYSTYPE && !r.AtEnd(); ++n) {
            c.CrystalName[n] = r.ReadText();
            c.Crystal2d[n] = r.ReadSingle();
            c.CrystalK[n] = r.ReadSingle();
            c.CrystalText[n] = r.ReadText();
            c.CrystalLineSymbol[n] = r.ReadText();
            if (c.CrystalName[n].isEmpty()) continue;
            // 2d must lie in (1, 300] and K must not be negative. IPOS1 answering 0 is taken to
            // mean the line symbol is not among the first 6 XrayLineSymbols.
            if (!(c.Crystal2d[n] > 1 && c.Crystal2d[n] <= 300) || !(c.CrystalK[n] >= 0) ||
                IPOS1(6, c.CrystalLineSymbol[n], s.XrayLineSymbols) == 0)
                return s.Warn(title, QStringLiteral("Invalid crystal data in ") + r.Path() +
                                         QStringLiteral(" on line ") + NumText(n));
        }
        // Without a single crystal every later file would be blamed for
        // naming one: the file at fault is this one.
        for (int n = 1; n <= MAXCRYSTYPE; ++n)
            if (!c.CrystalName[n].trimmed().isEmpty()) return true;
        return s.Warn(title, QStringLiteral("No crystals are defined in ") + r.Path());
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

int CrystalTableIndex(const ConfigSession& s, const QString& name) {
    // Trimming first means a quoted name made only of blanks also gives 0.
    if (name.trimmed().isEmpty()) return 0;
    return IPOS1(MAXCRYSTYPE, name, s.crystals.CrystalName);
}

}  // namespace velcarn
