// The crash-reporter process's side: it listens on its socket, serves the one application that
// connects, and once that application is gone writes the crash it received (if any) as a dump into
// the crash folder and hands it to the client. A dump stays in the folder until the service has
// accepted it, so one that could not be sent goes out at the next start; one that cannot be written
// is sent all the same.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/crash/client.hpp"
#include "support/result.hpp"

namespace tamrix::crash {

// "<temporary folder>/com.norva.tamrix-<user id>/Crashes", created (mode 0700) when missing. The
// temporary folder is shared by every user of the machine: a folder of that name that is not this
// user's own and private (made first by someone else, or a link) is refused, so nobody can read
// this user's dumps or plant dumps to be sent as theirs. The failure says why.
Result<std::filesystem::path> crash_folder();

// Where the reporter says what it could not do; the crash layer has no logger of its own.
using ReporterLog = std::function<void(std::string_view message)>;

// Serves until the application is gone (or has not connected within ten seconds), sending the dumps
// earlier runs left meanwhile. Without a crash folder a crash is still sent (event and closed health
// record), only not kept for a later retry, and `warn` is told. False when the socket cannot be
// opened; the caller then goes on as the application.
bool serve_application(const std::string& socket_path, Client& client, const Result<std::filesystem::path>& crashes,
                       const ReporterLog& warn);

}  // namespace tamrix::crash
