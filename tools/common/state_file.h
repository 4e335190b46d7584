// The simulators' state file: the model as "key value" lines, written to a
// temporary file and renamed over the old one, so that a reader never sees
// half of it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim_common {

// Writes text to path; a failure is said on stderr under the program's name.
inline void WriteStateFile(const std::string& path, const std::string& text, const char* program) {
    if (path.empty()) return;
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the state file %s: %s\n", program, path.c_str(),
                     std::strerror(errno));
        std::remove(temp.c_str());
    }
}

}  // namespace sim_common
