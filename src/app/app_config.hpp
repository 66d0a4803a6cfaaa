// The application configuration and the generated application context: identity, the declared
// main window, the asset-protocol scope, the deep-link scheme, the updater's endpoint and key,
// the embedded interface assets and the permission table of the shell's plug-in operations.
// Everything is a constant of the program; building the context cannot fail.
#pragma once

#include <span>
#include <string_view>

#include "platform/shell/app.hpp"
#include "settings/window_labels.hpp"

namespace tamrix::app {

inline constexpr std::string_view IDENTIFIER = "com.norva.tamrix";
inline constexpr std::string_view PRODUCT_NAME = "tamrix";
inline constexpr std::string_view VERSION = "2.7.2";
inline constexpr std::string_view URL_SCHEME = "tamrix";
using settings::MAIN_LABEL;
using settings::QUICK_PANE_LABEL;
using settings::SELECTOR_LABEL;
inline constexpr std::string_view UPDATE_ENDPOINT = "https://download.norva.app/update/tamrix/latest.json";

// The compressed interface files compiled into the executable.
std::span<const shell::EmbeddedAsset> embedded_ui_assets();

shell::WindowOptions main_window_options();
// The update endpoint and the public key that downloaded updates must be signed with.
shell::UpdaterConfig updater_config();
shell::Acl command_permissions();
shell::AppContext build_app_context(std::span<const shell::EmbeddedAsset> assets);

}  // namespace tamrix::app
