// The per-user base folders of the XDG rules, resolved from the environment at each call so a change
// of the environment shows at once. A variable counts only when it holds an absolute path: the rules
// call a relative value invalid, and honouring it would make the folder depend on the current
// directory. Every layer that needs one of these folders asks here.
#pragma once

#include <filesystem>
#include <optional>

#include "support/result.hpp"

namespace tamrix::xdg {

// $HOME when set and not empty, else the home folder the user database gives the current user.
Result<std::filesystem::path> home_dir();

// $XDG_DATA_HOME, else ~/.local/share.
Result<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else ~/.config.
Result<std::filesystem::path> config_home();
// $XDG_CACHE_HOME, else ~/.cache.
Result<std::filesystem::path> cache_home();
// $XDG_RUNTIME_DIR; the rules give it no fallback, so that is the caller's.
std::optional<std::filesystem::path> runtime_dir();

}  // namespace tamrix::xdg
