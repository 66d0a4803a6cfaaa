// Crash reporting of the application: the process-wide client configured from the data source name,
// and the crash-reporter process, a second process of the executable started with
// "--crash-reporter-server=<socket path>" that receives the application's crashes over a Unix socket
// ("temp-socket-" and a random identifier, in the system's temporary folder), writes each as a dump
// into the user's own folder "Crashes" (crash::crash_folder) and hands it to its own client; it ends
// (status 0) once the application is gone.
#pragma once

#include <memory>
#include <string>

#include "platform/crash/client.hpp"

namespace tamrix::app {

// "tamrix@2.7.2", built once per process.
const std::string& crash_release();

// The process-wide client, installed for breadcrumbs and the native capture. An empty name gives a
// disabled client; so does an invalid one, with one warning that does not repeat the name. The
// application's run opens its health record; the crash-reporter process has none of its own.
std::shared_ptr<crash::Client> set_up_crash_reporting(const std::string& dsn, bool opens_a_run);

// Serves the application that connects to `socket_path` until it is gone. False when the socket
// cannot be opened (the caller then goes on as the application).
bool serve_crash_reporter(const std::string& socket_path, crash::Client& client);

// Starts the crash-reporter process and connects to it; false when either fails (no native crash
// capture then). The connection stays open for the life of the process.
bool start_crash_reporter(const crash::Client& client);

// The run ends normally, or a second launch has handed over to the running instance: the reporter
// closes the health record as exited, or, without a reporter, the client does.
void end_crash_reporting_run(crash::Client& client);

}  // namespace tamrix::app
