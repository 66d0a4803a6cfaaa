// Where the libraries under the kit may write. Standard output is the speech worker's protocol channel,
// so whisper.cpp and ggml are routed to standard error, and only their warnings and errors are kept.
#pragma once

#include <string_view>

namespace tamrix::speechkit {

// Idempotent; every kit entry point that can reach whisper or ggml calls it first.
void route_library_logs();

// Writes "[speechkit] " + message to standard error once per process for each distinct `key`.
void note_once(std::string_view key, std::string_view message);

}  // namespace tamrix::speechkit
