// The crash-reporter process's side: it listens on its socket, serves the one application that
// connects, and once that application is gone writes the crash it received (if any) as a dump into
// the crash folder and hands it to the client. A dump stays in the folder until the service has
// accepted it, so one that could not be sent goes out at the next start.
#pragma once

#include <filesystem>
#include <string>

#include "platform/crash/client.hpp"

namespace tamrix::crash {

// "<temporary folder>/com.norva.tamrix/Crashes", created (mode 0700) when missing.
std::filesystem::path crash_folder();

// Serves until the application is gone (or has not connected within ten seconds), sending the dumps
// earlier runs left meanwhile. False when the socket cannot be opened; the caller then goes on as the
// application.
bool serve_application(const std::string& socket_path, Client& client, const std::filesystem::path& crashes);

}  // namespace tamrix::crash
