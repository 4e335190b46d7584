// Pieces shared by the simulated vendor libraries: splitting command strings
// into words, reading numbers the same way whatever the program's locale,
// watching a faults file, and writing a state file so that a reader never
// sees half of it. Plain C++ and POSIX; everything here is internal to each
// library (built with hidden visibility).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#define VELCARN_SIM_EXPORT __attribute__((visibility("default")))

namespace velcarn_sim {

using Clock = std::chrono::steady_clock;

// Seconds from a to b.
double Seconds(Clock::time_point a, Clock::time_point b);

// One command: its words, and the text after the first word (trimmed), for
// commands whose argument is a path that may hold blanks.
struct Command {
    std::vector<std::string> words;
    std::string rest;
    std::string text;  // the whole command, trimmed, for messages
};

// Splits text at any of separators; blank pieces and pieces starting with
// '#' are left out.
std::vector<Command> SplitCommands(const std::string& text, const char* separators);

// Whole-word numbers, locale independent. False when the word is not a
// number, not finite, or outside [low, high].
bool ParseInt(const std::string& word, long low, long high, long& value);
bool ParseDouble(const std::string& word, double low, double high, double& value);
// "on"/"1" -> true, "off"/"0" -> false.
bool ParseSwitch(const std::string& word, bool& value);

// A number as text, locale independent and as short as it can be while
// reading back to the same value.
std::string Num(double value);

// A message on stderr under the library's name.
void Say(const char* library, const std::string& message);

// Writes text to path through a temporary file in the same directory and a
// rename. False (and a message) on failure.
bool WriteFileAtomically(const std::string& path, const std::string& text, const char* library);

// A file of commands, one a line, looked at before every call: only its
// status is read unless it has changed.
class WatchedFile {
  public:
    void SetPath(const std::string& path);
    const std::string& Path() const { return path_; }
    // True when what the file holds changed since the last look (a missing
    // file holds nothing); lines then gets the commands it now holds.
    bool Poll(std::vector<Command>& lines);

  private:
    std::string path_;
    bool present_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t size_ = 0;
    std::int64_t mtimeNs_ = 0;
    std::string contents_;
};

}  // namespace velcarn_sim
