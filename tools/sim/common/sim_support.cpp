/*
 * Shared helpers for the simulated libraries: splitting text into commands and words,
 * locale-independent number parsing and printing, stderr messages, and a simulator-labelled
 * wrapper around the common atomic file write. WatchedFile::Poll checks the file's status on every
 * call and rereads it only when the device, inode, size or modification time moved. It then
 * returns the new text as commands through SplitCommands. SetPath clears everything remembered, so
 * the next Poll treats the file as new.
 */
#include "common/sim_support.h"

#include "../../common/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velcarn_sim {

namespace {

constexpr const char* kBlanks = " \t\r\n";

// Strips blanks from both ends; an all-blank string gives an empty one, e.g. " a b \n" gives "a
// b".
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// A faults file larger than this is not a list of commands.
constexpr off_t kMaxCommandFile = 1 << 20;

}  // namespace

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::vector<Command> SplitCommands(const std::string& text, const char* separators) {
    std::vector<Command> out;
    std::size_t start = 0;
    // Using <= visits the piece after the last separator too, so "a;b" yields "a" and "b", and an
    // empty text yields one blank piece that is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        Command c;
        c.text = Trim(text.substr(start, end - start));
        // Moved past the separator before the blank/comment skip, so the continue cannot loop
        // forever.
        start = end + 1;
        if (c.text.empty() || c.text[0] == '#') continue;
        std::size_t pos = 0;
        while (pos < c.text.size()) {
            const auto b = c.text.find_first_not_of(kBlanks, pos);
            if (b == std::string::npos) break;
            auto e = c.text.find_first_of(kBlanks, b);
            if (e == std::string::npos) e = c.text.size();
            c.words.push_back(c.text.substr(b, e - b));
            pos = e;
        }
        // rest keeps inner blanks, so "dump /tmp/my file" gives rest "/tmp/my file"; a one-word
        // command leaves rest empty.
        const auto afterFirst = c.text.find_first_of(kBlanks);
        if (afterFirst != std::string::npos) c.rest = Trim(c.text.substr(afterFirst));
        out.push_back(std::move(c));
    }
    return out;
}

bool ParseInt(const std::string& word, long low, long high, long& value) {
    long v = 0;
    const char* begin = word.data();
    const char* end = begin + word.size();
    // std::from_chars does not accept a leading '+', so it is stepped over here; a lone "+" then
    // fails on begin == end.
    if (begin != end && *begin == '+') ++begin;
    const auto r = std::from_chars(begin, end, v);
    // r.ptr != end rejects trailing text such as "12x"; a value too big for long fails through
    // r.ec.
    if (r.ec != std::errc() || r.ptr != end || begin == end) return false;
    if (v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseDouble(const std::string& word, double low, double high, double& value) {
    double v = 0;
    const char* begin = word.data();
    const char* end = begin + word.size();
    if (begin != end && *begin == '+') ++begin;
    const auto r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end || begin == end) return false;
    // std::from_chars reads "inf" and "nan", which isfinite turns away.
    if (!std::isfinite(v) || v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseSwitch(const std::string& word, bool& value) {
    if (word == "on" || word == "1") {
        value = true;
        return true;
    }
    if (word == "off" || word == "0") {
        value = false;
        return true;
    }
    return false;
}

std::string Num(double value) {
    char buf[64];
    // to_chars with no format gives the shortest text that reads back to the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    if (r.ec != std::errc()) return "nan";
    return std::string(buf, r.ptr);
}

void Say(const char* library, const std::string& message) {
    std::fprintf(stderr, "%s (simulated): %s\n", library, message.c_str());
}

bool WriteFileAtomically(const std::string& path, const std::string& text, const char* library) {
    const std::string who = std::string(library) + " (simulated)";
    return sim_common::WriteFileAtomically(path, text, who.c_str());
}

void WatchedFile::SetPath(const std::string& path) {
    *this = WatchedFile();
    path_ = path;
}

bool WatchedFile::Poll(std::vector<Command>& lines) {
    if (path_.empty()) return false;
    struct stat st {};
    // A missing or non-regular file counts as holding nothing: one change is reported, and only if
    // the last contents were non-empty.
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (!present_) return false;
        present_ = false;
        const bool had = !contents_.empty();
        contents_.clear();
        lines.clear();
        return had;
    }
    const std::int64_t mtime =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Same device, inode, size and nanosecond mtime as last time means the file is not read again.
    if (present_ && st.st_dev == dev_ && st.st_ino == ino_ && st.st_size == size_ &&
        mtime == mtimeNs_)
        return false;
    present_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtimeNs_ = mtime;
    std::string text;
    // An oversized file is taken as empty text; the read loop also stops once more than the limit
    // has been appended.
    if (st.st_size <= kMaxCommandFile) {
        if (std::FILE* f = std::fopen(path_.c_str(), "r")) {
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 &&
                   text.size() <= static_cast<std::size_t>(kMaxCommandFile))
                text.append(buf, n);
            std::fclose(f);
        }
    }
    // A changed status with the same text, e.g. after touch, reports no change.
    if (text == contents_) return false;
    contents_ = std::move(text);
    lines = SplitCommands(contents_, "\n");
    return true;
}

}  // namespace velcarn_sim
