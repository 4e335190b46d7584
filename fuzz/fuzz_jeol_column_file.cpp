// Fuzz target: a column condition file (".PCC") as the JEOL rlogin driver
// reads it. A file is taken only when it holds a line per parameter, and a
// record read from one is written and read back unchanged (unless a value
// holds what the file cannot: a quote or a line end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drivers/jeol_rlogin/jeol_rlogin_commands.h"

using namespace velcarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    int lines = -1;
    const std::optional<JeolColumnRecord> read = JeolReadColumnFile(text, &lines);
    if (lines < 0) std::abort();
    if (read.has_value() != (lines >= kJeolColumnParameters)) std::abort();
    if (!read) return 0;
    for (const QString& value : *read)
        if (value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n')) return 0;
    if (JeolReadColumnFile(JeolColumnFileText(*read)) != read) std::abort();
    return 0;
}
