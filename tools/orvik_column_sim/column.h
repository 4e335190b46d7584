// The column controller's model and command interpreter: one command in
// (its framing taken off), the reply out as the faults make it. How a reply
// is sent (late, or not at all) is up to the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvik_sim {

// How the controller misbehaves.
struct Faults {
    std::optional<char> status;  // every reply is "!" and this digit alone
    bool noBang = false;         // a reply lacks its "!"
    bool tooLong = false;        // a reply is 40 characters and has no "\r"
    bool empty = false;          // a reply is a bare "\r"
    bool silent = false;         // no reply (commands still act)
    double slowSeconds = 0;      // every reply waits that long
    bool garble = false;         // a reply's text has its high bits set
    bool stuckCommand = false;   // "ACCS ON" leaves the high voltage off
    double lateSeconds = 0;      // a reply waits that long (once on the command line)
    double splitSeconds = 0;     // above 0: a reply goes a byte at a time, this far apart
    double kvChangeSeconds = 0;  // a high-voltage change is answered once done, this late
};

// Reads faults from words ("slow 2", "status 5", "garble", or several one
// after the other: "late 1 split 0.01"); false with the reason in why when
// the words are not faults.
bool ParseFault(const std::vector<std::string>& words, Faults& into, std::string& why);

// Whether command changes the high voltage (ACC KV, HT N, ACCS ON).
bool ChangesHighVoltage(const std::string& command);

class Column {
  public:
    // The high voltage's state as ACCS tells it.
    enum class Accs { On, OffCommand, OffVac, OffSwitch };
    // "on", "off-command", "off-vac", "off-switch".
    static std::optional<Accs> AccsNamed(const std::string& name);

    explicit Column(Accs accs) : accs_(accs) {}

    // The reply to a command, "\r" included (none: no reply).
    std::optional<std::string> Take(const std::string& command, const Faults& faults);
    // The state file's "key value" lines.
    std::string StateText() const;

  private:
    // The reply's text after "!" and its status digit; the status in status.
    std::string Answer(const std::string& command, const Faults& faults, char& status);

    Accs accs_;
    double kilovolts_ = 15;
    int ht_ = 30, cl_ = 0, cf_ = 0, ol_ = 0, of_ = 0, pd_ = 0, mlod_ = 0;
    long commands_ = 0;
};

}  // namespace orvik_sim
