// The message of the fatal error that is ending the process, kept for the crash handler that runs in
// its abort. Empty until `fatal` is called; reading it is async-signal-safe (a static buffer).
#pragma once

namespace tamrix {

const char* fatal_message();

}  // namespace tamrix
