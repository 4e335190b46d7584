// The host's command shell, on a terminal of either kind: the pseudo-terminal
// a real rlogin server gives a login shell, or a connection of our own server
// (serve.h). It reads request lines, answers them from the instrument model
// and misbehaves on request (the Faults).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model.h"

namespace rlogin_host {

// Thrown to end the session: the client hung up, or the host drops it.
struct Hangup {
    int status = 0;
};

class Terminal {
  public:
    virtual ~Terminal() = default;
    // Like read(2): the bytes had, 0 at the end, below 0 on an error.
    virtual long Read(char* into, std::size_t size) = 0;
    // Throws Hangup when the other end is gone.
    virtual void Put(const std::string& text) = 0;
    // How a line ends on the way out.
    virtual std::string End() const = 0;
    // True when nothing echoes the input but the shell.
    virtual bool ShellEchoes() const = 0;
    // Passes ^S/^Q through (raw) or not (cooked, as at the start).
    virtual void SetRaw(bool raw) = 0;
    // Writes a line and throws it away again before the client reads it.
    virtual void Flush() = 0;
    // Waits; throws Hangup when the server is ending meanwhile.
    virtual void Pause(double seconds) = 0;
};

// Lines from a terminal: ended by "\r" or "\n", at most kMaxLine long.
class Input {
  public:
    static constexpr std::size_t kMaxLine = 4096;
    enum class Got { Line, TooLong, End };

    explicit Input(Terminal& terminal) : terminal_(terminal) {}
    // The next line (the empty one after a "\r\n" too), a line too long to
    // take (the rest of it up to its end is dropped), or the end of input.
    Got Next(std::string& line);

  private:
    Terminal& terminal_;
    std::string pending_;
    bool skipping_ = false;
};

// How the host misbehaves; "sim clear" ends all of it.
struct Faults {
    double slowSeconds = 0;  // every reply waits that long
    bool splitNext = false;  // the next reply line in two writes
    int splitBytes = 0;      // 1: the next reply line one byte per write, 2: every one
    int late = 0;            // 1: the next xm_command reply comes lateSeconds after its
                             // request, after the prompt; 2: every one does
    double lateSeconds = 0;
    bool afterPrompt = false;    // every xm_command reply comes after the prompt
    int eightBit = 0;            // 1: the next reply line ends in 8-bit text, 2: every one
    bool otherSpecNext = false;  // the next spectrometer reply names another
    bool silent = false;         // requests get neither a reply nor a prompt
    int dropAfter = -1;          // requests still answered before the host hangs up; -1: never
    int garble = 0;              // 1: the next xm_command reply announces more data than it has,
                                 // 2: every one does
    int error = 0;               // not 0: every xm_command reply is this error code
    int errorLine = 0;           // 1: the next eos_cmd reply is an ERROR line, 2: every one is
};

// A reply line as it goes out: its bytes (line end included) and how.
struct Out {
    std::string text;
    bool bytewise = false;  // one byte per write
    bool inTwo = false;     // two writes, 0.3 s apart
};

class Shell {
  public:
    using Clock = std::chrono::steady_clock;

    Shell(Instrument& instrument, Terminal& terminal, const Faults& faults, int spectrometers,
          bool barePrompt = false);
    // Replies still waiting to go out are dropped with the session.
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Greets, prompts and answers until the client hangs up or logs out, or
    // the host drops it; the exit status.
    int Run(Input& input);

  private:
    void Take(const std::string& line);
    std::string Answer(const std::vector<std::string>& w);
    std::string XmCommand(const std::vector<std::string>& w);
    std::string EosCmd(const std::vector<std::string>& w);
    std::string Sim(const std::vector<std::string>& w);
    // A reply line as the faults make it (one of them used up).
    Out Shape(const std::string& line);
    void Reply(const std::string& line);
    void Prompt();
    // Everything the shell writes goes through here, one writer at a time.
    void Write(const Out& out);
    // The xm_command replies that come after the prompt: written in the
    // order of their requests by a thread of their own, each not before its
    // time, while the shell goes on taking lines.
    void Later(Clock::time_point due, Out out);
    void WriteLater();

    Instrument& instrument_;
    Terminal& terminal_;
    Faults faults_;
    int specs_;
    bool barePrompt_ = false;
    bool raw_ = false;

    std::mutex writing_;  // one write (or split line) at a time
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<std::pair<Clock::time_point, Out>> later_;
    bool laterBusy_ = false;  // a reply of the queue is being written
    bool ending_ = false;
    bool gone_ = false;  // the writer found the client gone
    std::thread laterWriter_;
};

std::vector<std::string> Words(const std::string& line);
// The whole word as a finite number.
bool ToNumber(const std::string& word, double& value);
bool ToInt(const std::string& word, int& value);

}  // namespace rlogin_host
