// Fuzz target: any bytes as one of the files the program reads and writes
// beside the definition files, through the real operation on a real file:
// PROCESS.DAT (read and updated), ZENTROVA.COR (read, and what was read
// survives a write and a second read), COLUMN.DAT (looked up and updated),
// and a line calibration file. The first byte chooses the file.
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/column_file.h"
#include "config/loaders.h"
#include "fuzz/fuzz_common.h"
#include "instrument/realtime.h"
#include "output/log_view.h"

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

void ProcessFlags(const QByteArray& bytes) {
    using namespace velcarn;
    fuzz::QuietOperator op;
    fuzz::QuietLoop loop;
    MemoryLogView view;
    Session s(op, loop, view);
    fuzz::CopyDemo(s);
    Write(s.paths.ProcessFlagsFile, bytes);
    (void)RealtimeProcessFlagsGet(s, 1, 1);
    // Whatever the file held, it was read or replaced: an update now works
    // and reads back.
    if (!RealtimeProcessFlagsSet(s, 2, 7) || !RealtimeProcessFlagsGet(s, 2, 7)) std::abort();
}

void MotorPositions(const QByteArray& bytes) {
    using namespace velcarn;
    fuzz::DemoConfig demo;
    ConfigSession& s = demo.s;
    const QString path = s.paths.ProgramPath + QStringLiteral("ZENTROVA.COR");
    Write(path, bytes);
    if (!RecalbGetSetCrystalMotorPositions(s, 1)) return;
    const MotorState first = s.motorState;
    if (!RecalbGetSetCrystalMotorPositions(s, 2) || !RecalbGetSetCrystalMotorPositions(s, 1))
        std::abort();
    for (int i = 1; i <= s.TotalMotors(); ++i)
        if (!(first.MotorPositions[i] == s.motorState.MotorPositions[i] ||
              (std::isnan(first.MotorPositions[i]) && std::isnan(s.motorState.MotorPositions[i]))))
            std::abort();
    // Crystal names as the suite writes them (printable, not opening with a
    // quote) come back unchanged; what only a damaged file holds need not.
    const auto representable = [](const QString& name) {
        if (name.startsWith(u'"')) return false;
        for (const QChar c : name)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        return true;
    };
    for (int j = 1; j <= s.settings.NumberOfTunableSpecs; ++j)
        if (representable(first.CurrentCrystals[j]) &&
            first.CurrentCrystals[j] != s.motorState.CurrentCrystals[j])
            std::abort();
}

void ColumnConditions(const QByteArray& bytes) {
    using namespace velcarn;
    const QString path = fuzz::ProgramFolder() + QStringLiteral("COLUMN.DAT");
    Write(path, bytes);
    const velcarn::ColumnFile file(path);
    try {
        const QString name = bytes.size() > 3 ? QString::fromLatin1(bytes.left(3)) : QString();
        (void)file.Find(name);
        const ColumnRecord values{QStringLiteral("fuzz"), QStringLiteral("40"),
                                  QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("0")};
        file.Save(QStringLiteral("fuzz"), values);
        const std::optional<ColumnRecord> back = file.Find(QStringLiteral("FUZZ"));
        if (!back || back->kilovolts != values.kilovolts) std::abort();
    } catch (const RunTimeError&) {
    }
}

void LineCalibration(const QByteArray& bytes) {
    using namespace velcarn;
    fuzz::DemoConfig demo;
    ConfigSession& s = demo.s;
    s.settings.UseMultiplePeakCalibrationOffset = true;
    Write(s.paths.LineCalibrationFiles[0], bytes);
    (void)InitCoefficients(s, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 4) {
        case 0:
            ProcessFlags(bytes);
            break;
        case 1:
            MotorPositions(bytes);
            break;
        case 2:
            ColumnConditions(bytes);
            break;
        default:
            LineCalibration(bytes);
    }
    return 0;
}
