// The part every simulated library runs the same way: its settings (the
// model's set-up and its faults) from the environment, the control function
// and a faults file, its state file and its dump. The library gives its own
// commands and its state as text:
//
//   Result Apply(const Command&, Config&, bool fire)  a setting into Config;
//       fire: also carry out a one-off command (false when the faults file's
//       commands are put on top again because other settings changed)
//   void ResetState()                                  the model back to its start
//   std::string StateText()                            the dump
//
// Commands handled here: reset, dump PATH, state-file [PATH], faults-file
// [PATH] (see the libraries' own sources for what they do).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_support.h"

namespace velcarn_sim {

enum class Result { Unknown, Bad, Done };

template <typename Config>
class Engine {
  public:
    using ApplyFn = Result (*)(const Command&, Config&, bool fire);
    using ResetFn = void (*)();
    using TextFn = std::string (*)();

    Engine(const char* library, const char* environment, ApplyFn apply, ResetFn reset, TextFn text)
        : library_(library), environment_(environment), apply_(apply), reset_(reset), text_(text) {}

    std::mutex& Mutex() { return mutex_; }
    const char* Library() const { return library_; }
    // The settings in force: the others with the faults file's on top.
    const Config& Settings() const { return cfg_; }
    Clock::time_point Now() const { return now_; }

    // Before every call, under Mutex(): the environment once, the faults
    // file if it has changed.
    void Prepare() {
        now_ = Clock::now();
        if (!started_) {
            started_ = true;
            if (const char* env = std::getenv(environment_))
                for (const Command& c : SplitCommands(env, ";"))
                    if (!Execute(c))
                        Say(library_, std::string(environment_) + ": not understood: " + c.text);
        }
        if (faultsFile_.Poll(fileLines_)) Rebuild(true);
    }

    // The control function, under Mutex() after Prepare().
    int Control(const char* command, const char* function) {
        if (!command) {
            Say(library_, std::string(function) + ": no command");
            return -1;
        }
        const auto commands = SplitCommands(command, ";");
        if (commands.empty()) {
            Say(library_, std::string(function) + ": no command");
            return -1;
        }
        for (const Command& c : commands) {
            if (!Execute(c)) {
                Say(library_, std::string(function) + ": not understood: " + c.text);
                return -1;
            }
        }
        return 0;
    }

    // After a change of the model: the state file, if there is one.
    void Changed() {
        if (!stateFile_.empty()) WriteFileAtomically(stateFile_, text_(), library_);
    }

  private:
    static bool IsAction(const std::string& k) {
        return k == "reset" || k == "dump" || k == "state-file" || k == "faults-file";
    }

    bool Execute(const Command& c) {
        const std::string& k = c.words[0];
        if (k == "reset") {
            if (c.words.size() != 1) return false;
            base_ = Config{};
            cfg_ = Config{};
            fileLines_.clear();
            faultsFile_.SetPath("");
            stateFile_.clear();
            reset_();
            return true;
        }
        if (k == "dump") return !c.rest.empty() && WriteFileAtomically(c.rest, text_(), library_);
        if (k == "state-file") {
            stateFile_ = c.rest;
            Changed();
            return true;
        }
        if (k == "faults-file") {
            faultsFile_.SetPath(c.rest);
            fileLines_.clear();
            faultsFile_.Poll(fileLines_);
            Rebuild(true);
            return true;
        }
        if (apply_(c, base_, true) != Result::Done) return false;
        Rebuild(false);
        return true;
    }

    void Rebuild(bool fresh) {
        cfg_ = base_;
        for (const Command& c : fileLines_) {
            if (IsAction(c.words[0])) {
                if (fresh) Say(library_, faultsFile_.Path() + ": ignored there: " + c.text);
                continue;
            }
            if (apply_(c, cfg_, fresh) != Result::Done && fresh)
                Say(library_, faultsFile_.Path() + ": not understood: " + c.text);
        }
    }

    const char* library_;
    const char* environment_;
    ApplyFn apply_;
    ResetFn reset_;
    TextFn text_;
    std::mutex mutex_;
    bool started_ = false;
    Config base_{}, cfg_{};
    std::vector<Command> fileLines_;
    WatchedFile faultsFile_;
    std::string stateFile_;
    Clock::time_point now_{};
};

// An optional trailing "off" after count words: on = true without it.
inline bool OnOff(const std::vector<std::string>& w, std::size_t count, bool& on) {
    if (w.size() == count) {
        on = true;
        return true;
    }
    if (w.size() == count + 1 && w[count] == "off") {
        on = false;
        return true;
    }
    return false;
}

// "KEY N" with N in [low, high], or "KEY off" (value 0).
inline bool NumberOrOff(const std::vector<std::string>& w, long low, long high, int& value) {
    if (w.size() != 2) return false;
    if (w[1] == "off") {
        value = 0;
        return true;
    }
    long n = 0;
    if (!ParseInt(w[1], low, high, n)) return false;
    value = static_cast<int>(n);
    return true;
}

// Closes a device of a board library's table: 0 for a handle not open,
// else 1, or the close-error fault's number.
template <typename Devices, typename Config>
int32_t CloseDevice(Devices& devices, int32_t handle, Engine<Config>& engine) {
    if (devices.erase(handle) == 0) return 0;
    engine.Changed();
    const int e = engine.Settings().closeError;
    return e != 0 ? e : 1;
}

}  // namespace velcarn_sim
