// The simulators' state file: the model as "key value" lines, written to a
// temporary file and renamed over the old one, so that a reader never sees
// half of it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim_common {

// Writes text to path through a temporary file beside it (unique within
// the process, so threads may write at once); a failure is said on stderr
// under who's name, and the old file stays.
inline bool WriteFileAtomically(const std::string& path, const std::string& text, const char* who) {
    if (path.empty()) return false;
    static std::atomic<unsigned> serial{0};
    const std::string temp =
        path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
    std::FILE* f = std::fopen(temp.c_str(), "w");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", who, path.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
    }
    return ok;
}

// The state file of a simulator program (none when path is empty).
inline void WriteStateFile(const std::string& path, const std::string& text, const char* program) {
    (void)WriteFileAtomically(path, text, program);
}

}  // namespace sim_common
