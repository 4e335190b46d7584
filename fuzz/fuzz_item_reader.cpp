// Fuzz target: any bytes as one of the definition files, read by its loader.
// The first byte chooses the loader; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "config/item_reader.h"
#include "config/loaders.h"
#include "fuzz/fuzz_common.h"
#include "util/format.h"

namespace {
void Prepare(velcarn::ConfigSession& s) {
    using namespace velcarn;
    Settings& v = s.settings;
    v.NumberOfFixedSpecs = 1;
    v.NumberOfTunableSpecs = 4;
    v.NumberOfStageMotors = 4;
    v.StageMotorX = 5;
    v.StageMotorY = 6;
    v.StageMotorZ = 7;
    v.StageMotorW = 8;
    const char* symbols[7] = {"ka", "kb", "la", "lb", "ma", "mb", ""};
    for (int i = 0; i < 7; ++i) s.XrayLineSymbols[i + 1] = QString::fromLatin1(symbols[i]);
    const char* crystals[4] = {"LIF", "PET", "TAP", "LDE1"};
    for (int i = 0; i < 4; ++i) s.crystals.CrystalName[i + 1] = QString::fromLatin1(crystals[i]);
    s.elements.ElementSymbol[26] = QStringLiteral("Fe");
    for (int i = 1; i <= 5; ++i) {
        s.scalers.ScalerLabel[i] = QStringLiteral("S%1").arg(i);
        s.scalers.NumberOfCrystals[i] = 2;
        s.scalers.ScalerCrystals[i][1] = QStringLiteral("LIF");
        s.scalers.ScalerCrystals[i][2] = QStringLiteral("PET");
    }
    for (int m = 1; m <= 8; ++m) {
        s.motors.MotorLowLimit[m] = 0;
        s.motors.MotorHighLimit[m] = 60000;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcarn;
    if (size < 1) return 0;
    const QString text =
        DecodeCp1252(QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    fuzz::QuietOperator op;
    fuzz::QuietLoop loop;
    ConfigSession session(op, loop);
    Prepare(session);
    ItemReader reader(text, QStringLiteral("FUZZ.DAT"));
    switch (data[0] % 7) {
        case 0: (void)InitMotors(session, reader); break;
        case 1: (void)InitCrystals(session, reader); break;
        case 2: (void)InitElements(session, reader); break;
        case 3: (void)InitCharges(session, reader); break;
        case 4: (void)InitScalers(session, reader); break;
        case 5: (void)InitDetectors(session, reader); break;
        default: {
            // Mixed reads until the input ends or fails to read.
            try {
                for (int i = 0; i < 1000 && !reader.AtEnd(); ++i) {
                    switch (i % 4) {
                        case 0: (void)reader.ReadText(); break;
                        case 1: (void)reader.ReadWhole(); break;
                        case 2: (void)reader.ReadSingle(); break;
                        default: {
                            CalibrationRecord record;
                            WaveCalibrateReadWrite2(reader, record);
                        }
                    }
                }
            } catch (const RunTimeError&) {
            }
        }
    }
    return 0;
}
