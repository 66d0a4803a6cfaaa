// Requests from outside to end this program: SIGTERM (a logout, a service manager, `kill`), SIGINT
// (Ctrl+C in its terminal) and SIGHUP (its terminal going away). Their default action ends the
// process on the spot, so a program asked to end that way would skip its normal exit and whatever
// that exit finishes (its clean-up, the files it removes).
//
// `on_stop_request` turns the first such signal into one call of `stop` on a thread of its own, where
// it may do anything: the signal handler itself only puts the default actions back and writes the
// signal's number to a pipe that never blocks it, so a second one ends a program whose normal exit
// hangs. A signal the program was started ignoring (`nohup`, a background job of a shell without job
// control) stays ignored: whoever started it asked that this signal not end it.
// Called once per process; a child started afterwards runs with the default actions (exec resets a
// caught signal).
#pragma once

#include <functional>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::process {

// `stop` gets the signal's name ("SIGTERM").
Status on_stop_request(std::function<void(std::string_view signal)> stop);

}  // namespace tamrix::process
