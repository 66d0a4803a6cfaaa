// The crash-reporter process: a second process of the executable, started with
// "--crash-reporter-server=<socket path>", that the application connects to over a Unix socket and
// that ends (status 0) once the application is gone. The socket lives in the system's temporary
// folder under the name "temp-socket-" and a random identifier.
#pragma once

#include <string>

namespace tamrix::app {

// Serves the application that connects to `socket_path` until it is gone. False when the socket
// cannot be opened (the caller then goes on as the application).
bool serve_crash_reporter(const std::string& socket_path);

// Starts the crash-reporter process and connects to it; false when either fails (no native crash
// capture then). The connection stays open for the life of the process.
bool start_crash_reporter();

}  // namespace tamrix::app
