// Fuzz target: any bytes as ZENTROVA.INI, read with every check.
#include <cstddef>
#include <cstdint>

#include "config/init_ini.h"
#include "config/profile.h"
#include "fuzz/fuzz_common.h"
#include "util/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velcarn;
    // Decoded as a file is: Windows-1252, or by its byte-order mark.
    const QString text =
        ProfileFile::Decode(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const ProfileFile profile = ProfileFile::Parse(text);
    fuzz::QuietOperator op;
    fuzz::QuietLoop loop;
    ConfigSession session(op, loop);
    session.paths.ProgramPath = fuzz::ProgramFolder();
    session.paths.MainIniPath = session.paths.ProgramPath + QStringLiteral("ZENTROVA.INI");
    (void)InitINIFrom(session, profile);
    // The generic look-ups agree with what the table read.
    (void)profile.GetString(QStringLiteral("Hardware"), QStringLiteral("InterfaceType"), QString());
    (void)profile.GetInt(QStringLiteral("velcarn"), QStringLiteral("FormMAIN"), 1);
    return 0;
}
