// Fuzz target: any bytes as one of the definition files, read by its loader
// against the demo installation's other tables. The first byte chooses the
// loader; the rest is the file. The seeds are the demo's own files.
#include <cstddef>
#include <cstdint>

#include "config/item_reader.h"
#include "config/loaders.h"
#include "fuzz/fuzz_common.h"
#include "util/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcarn;
    if (size < 1) return 0;
    const QString text =
        DecodeCp1252(QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    fuzz::DemoConfig demo;
    ConfigSession& session = demo.s;
    ItemReader reader(text, QStringLiteral("FUZZ.DAT"));
    switch (data[0] % 7) {
        case 0:
            (void)InitMotors(session, reader);
            break;
        case 1:
            (void)InitCrystals(session, reader);
            break;
        case 2:
            (void)InitElements(session, reader);
            break;
        case 3:
            (void)InitCharges(session, reader);
            break;
        case 4:
            (void)InitScalers(session, reader);
            break;
        case 5:
            (void)InitDetectors(session, reader);
            break;
        default: {
            // Mixed reads until the input ends or fails to read.
            try {
                for (int i = 0; i < 1000 && !reader.AtEnd(); ++i) {
                    switch (i % 4) {
                        case 0:
                            (void)reader.ReadText();
                            break;
                        case 1:
                            (void)reader.ReadWhole();
                            break;
                        case 2:
                            (void)reader.ReadSingle();
                            break;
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
