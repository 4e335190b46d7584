// ZENTROVA.COR: the last motor positions, the motor origins and the crystal
// in place on each tunable spectrometer, kept between runs.
#include <cmath>

#include <QFileInfo>

#include "config/loaders.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
QString CorPath(const ConfigSession& s) {
    return FindNoCase(s.paths.ProgramPath, QStringLiteral("ZENTROVA.COR"));
}
// Nine significant digits read back as the same single.
QString Exact(float v) {
    return QString::number(double(v), 'g', 9);
}
// A crystal name as an item of its own line. It goes in double quotes, but a
// name that holds a double quote cannot: a quoted item ends at its next
// quote. Such a name came from an unquoted item, so it holds no comma and no
// surrounding blank, and goes unquoted to its line end as it came.
// One that opens with a quote (only a damaged file gives one) would be read
// back as a quoted item and the rest of its line as the next name, so its
// quotes become apostrophes and the names after it keep their places.
QString CrystalItem(const QString& name) {
    if (name.startsWith(u'"'))
        return u'"' + QString(name).replace(u'"', u'\'') + QStringLiteral("\"\r\n");
    if (name.contains(u'"')) return name + QStringLiteral("\r\n");
    return u'"' + name + QStringLiteral("\"\r\n");
}
}  // namespace

bool RecalbGetSetCrystalMotorPositions(ConfigSession& s, int mode) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RecalbGetSetCrystalMotorPositions");
    const QString path = CorPath(s);
    const int motors = s.TotalMotors();
    const int tunable = s.settings.NumberOfTunableSpecs;
    MotorState& m = s.motorState;
    try {
        if (mode == 1) {
            if (!QFileInfo::exists(path)) return s.QuietFail();
            ItemReader r = ItemReader::Open(path);
            for (int i = 1; i <= motors; ++i) m.MotorPositions[i] = r.ReadSingle();
            for (int i = 1; i <= motors; ++i) m.MotorOffsets[i] = r.ReadSingle();
            for (int j = 1; j <= tunable; ++j) m.CurrentCrystals[j] = r.ReadText();
            return true;
        }
        QString text;
        for (int i = 1; i <= motors; ++i)
            text += Exact(m.MotorPositions[i]) + QStringLiteral("\r\n");
        for (int i = 1; i <= motors; ++i) text += Exact(m.MotorOffsets[i]) + QStringLiteral("\r\n");
        for (int j = 1; j <= tunable; ++j) text += CrystalItem(m.CurrentCrystals[j]);
        WriteSuiteFileAtomic(path, text);
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
}

bool RecalbLoadCrystalMotorPositions(ConfigSession& s) {
    if (!RecalbGetSetCrystalMotorPositions(s, 1)) {
        MotorState& m = s.motorState;
        for (int i = 1; i <= s.TotalMotors(); ++i) {
            const float middle =
                s.motors.MotorLowLimit[i] +
                std::fabs(s.motors.MotorHighLimit[i] - s.motors.MotorLowLimit[i]) / 2;
            m.MotorPositions[i] = middle;
            m.MotorOffsets[i] = middle;
        }
        const int w = s.settings.StageMotorW;
        if (w >= 1 && w <= s.TotalMotors()) m.MotorPositions[w] = std::floor(m.MotorPositions[w]);
        for (int j = 1; j <= s.settings.NumberOfTunableSpecs; ++j)
            m.CurrentCrystals[j] = s.scalers.ScalerCrystals[s.settings.NumberOfFixedSpecs + j][1];
    }
    s.ErrorFlag = false;
    return true;
}

bool RecalbSaveCrystalMotorPositions(ConfigSession& s) {
    s.ErrorFlag = false;
    for (int i = 1; i <= s.TotalMotors(); ++i) {
        const float p = s.motorState.MotorPositions[i];
        if (MiscMotorInBounds(s, i, p)) continue;
        const int answer = s.op.MsgBox(
            QStringLiteral("Motor ") + NumText(i) + QStringLiteral(" position: ") +
                NumText(double(p)) +
                QStringLiteral(
                    " is out of range, are you sure you want to save the motor positions "
                    "to the ZENTROVA.COR file?"),
            Box::YesNo | Box::Question | Box::DefaultButton2,
            QStringLiteral("RecalbSaveCrystalMotorPositions"));
        if (answer == Box::AnswerNo) return true;
    }
    return RecalbGetSetCrystalMotorPositions(s, 2);
}

}  // namespace velcarn
