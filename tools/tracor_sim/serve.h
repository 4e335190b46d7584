// The controller's side of the line: requests in, replies out (when due, and
// as the faults spoil them). See main.cpp for the requests and the faults.
#pragma once

#include <string>
#include <vector>

#include "model.h"
#include "packet.h"

namespace tracor_sim {

// How the controller misbehaves.
struct Faults {
    double slowSeconds = 0;     // every reply waits that long
    bool silent = false;        // requests are neither carried out nor answered
    bool garble = false;        // a reply's first byte is 0x55
    int badCount = -1;          // >= 0: a reply's count byte is this (0 or 33)
    bool truncate = false;      // only the first part of a reply goes out
    bool wrongCommand = false;  // a reply names command 45
    int status = 0;             // not 0: every variable and move reply has this status
    bool noRemote = false;      // command 2 is answered, the remote state stays
    double lateSeconds = 0;     // a reply waits that long, and later ones wait for it
    double splitSeconds = 0;    // above 0: a reply goes a byte at a time, this far apart
};

// Adds the fault named by `words` ("slow 2", "status 131") to `faults`; an
// error message, empty when it was understood.
std::string AddFault(const std::vector<std::string>& words, Faults& faults);
// The same for several faults one after the other ("late 0.5 split 0.01").
std::string AddFaults(const std::vector<std::string>& words, Faults& faults);

// The fault names and how many values each takes (-1: one, optional).
struct FaultName {
    const char* name;
    int values;
};
extern const FaultName kFaultNames[13];

struct ServeOptions {
    std::string device;
    Faults faults;           // those of the command line
    std::string faultsFile;  // empty: none
    bool verbose = false;
};

// Serves the opened line until SIGTERM or SIGINT; the exit status.
int Serve(int fd, const ServeOptions& options, Instrument& instrument);

bool ToNumber(const std::string& text, double& value);
bool ToInt(const std::string& text, int& value);

}  // namespace tracor_sim
