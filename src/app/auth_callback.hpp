// Sign-in callback links of the program's URL scheme ("tamrix://auth/callback...") arriving as
// command-line arguments: at start-up (kept for the interface) and from a second launch (kept,
// announced with "auth-callback-received", and the application's window brought forward).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"

namespace tamrix::app {

// The serialised form of the first argument that is such a link, or nothing. Pure.
std::optional<std::string> extract_auth_callback_url(const std::vector<std::string>& args);
void store_pending_auth_callback(shell::App& app, std::string url);
void emit_auth_callback(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tamrix::app
