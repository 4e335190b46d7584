// The host as its own rlogin server (--serve), for trying the program without
// a system one: see main.cpp for what it does.
#pragma once

#include <string>

#include "model.h"
#include "shell.h"

namespace rlogin_host {

struct ServeOptions {
    int port = 0;          // 0: a free one
    std::string password;  // never empty
    std::string user;      // empty: any server user name
    Faults faults;         // every session starts with them
    int spectrometers = Instrument::kSpectrometers;
    bool barePrompt = false;  // the prompt without its line end from the start
};

// Listens on 127.0.0.1 and serves each connection on a thread of its own,
// until SIGTERM or SIGINT; the exit status.
int Serve(const ServeOptions& options, Instrument& instrument);

}  // namespace rlogin_host
