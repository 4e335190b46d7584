// The controller's command interpreter: one command line in (its "\r"
// taken off), at most one reply out, from the instrument model. The faults
// that change what a reply says are applied here too; how a reply is sent
// (slowly, or not at all) is up to the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model.h"

namespace sesame_sim {

// How the controller misbehaves.
struct Faults {
    double slowSeconds = 0;          // every reply waits that long
    bool silent = false;             // inquiries get no reply
    bool garble = false;             // a reply is "#?garbled"
    bool truncate = false;           // a reply loses its second half
    bool tooLong = false;            // a reply is 40 characters
    bool empty = false;              // a reply is a bare "\r"
    bool highByte = false;           // a reply has a byte 0xB5 in its middle
    bool nul = false;                // a reply has a NUL byte in its middle
    std::optional<int> statusError;  // every STATUS reply is this code
    double lateSeconds = 0;          // a reply waits that long (one reply)
    bool lineFeed = false;           // a reply opens with a line feed
    double splitSeconds = 0;         // above 0: replies go a byte at a time, this far apart
    std::string trailing;            // not empty: every reply has a blank and this after it
    bool words = false;              // INQ AUTOBL is answered YES or NO

    // Those of the faults above that spoil one reply (the command line's
    // come once: the first reply, or the one after --after N good ones).
    bool SpoilsReplies() const {
        return garble || truncate || tooLong || empty || highByte || nul || lateSeconds > 0 ||
               lineFeed;
    }
    void ClearReplySpoils() {
        garble = truncate = tooLong = empty = highByte = nul = lineFeed = false;
        lateSeconds = 0;
    }
    void Add(const Faults& other);
};

// Reads one fault, as a switch without its dashes ("slow 2", "error -3",
// "garble") from words[at], taking its value from the word after. Returns
// the words used (0: not a fault, or a bad value; `why` says which).
int ParseFault(const std::vector<std::string>& words, std::size_t at, Faults& into,
               std::string& why);
// The reply as the reply faults of `f` make it (the "\r" is not part of it).
std::string Spoil(std::string reply, const Faults& f);

class Controller {
  public:
    struct Outcome {
        std::optional<std::string> reply;  // without its "\r"
        std::string note;                  // what was not understood, or not as expected
    };

    // labels: the spectrometers' (as many as the instrument has), then the
    // stage's X, Y and Z.
    Controller(Instrument& instrument, std::vector<std::string> labels);

    Outcome Take(const std::string& line, const Faults& faults);

  private:
    bool Global(const std::string& line, const Faults& faults, Outcome& out);
    bool Labelled(const std::string& line, Outcome& out);
    bool SpectroCommand(int unit, const std::string& rest, Outcome& out);
    bool Pha(int unit, const std::string& text, Outcome& out);
    std::string StageReply(int motor) const;

    Instrument& instrument_;
    std::vector<std::string> labels_;
    std::vector<std::size_t> byLength_;  // label indexes, the longest label first
};

}  // namespace sesame_sim
