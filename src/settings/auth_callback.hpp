// Sign-in callback link and the updater's installation-folder argument.
//
// `PendingAuthCallbackState` holds the newest "tamrix://auth/callback" link that reached the
// application (at first launch or from a second launch) until the web interface takes it with the
// command "take_pending_auth_callback_url". Store and take each hold the lock for one replace or one
// move, so a link is delivered at most once; a newer link overwrites one not yet taken.
//
// `updater_install_dir` turns the running executable's path into the "/D=<folder>" argument the
// updater hands to a downloaded installer, so an update installs over the current installation.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::settings {

class PendingAuthCallbackState {
 public:
  // Replaces any link still held. Fails with "Failed to persist pending auth callback URL" when the
  // lock cannot be taken; the link is then dropped.
  Status store(std::string url);
  // Moves the held link out, leaving the state empty. Fails with "Failed to access pending auth
  // callback state" when the lock cannot be taken; the held link then stays.
  Result<std::optional<std::string>> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> url_;
};

// Body of the command: the held link, or nothing when none is held.
Result<std::optional<std::string>> take_pending_auth_callback_url(PendingAuthCallbackState& state);

// "/D=" + the executable's folder, with an extended-length prefix "\\?\" removed and "\\?\UNC\"
// turned back into "\\". Both '\' and '/' separate folders, so Windows and Linux paths both work.
Result<std::string> updater_install_dir(std::string_view executable_path);

}  // namespace tamrix::settings
