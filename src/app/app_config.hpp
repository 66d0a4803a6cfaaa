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

inline constexpr std::string_view kIdentifier = "com.norva.tamrix";
inline constexpr std::string_view kProductName = "tamrix";
inline constexpr std::string_view kVersion = "2.7.2";
inline constexpr std::string_view kUrlScheme = "tamrix";
using settings::kMainLabel;
using settings::kQuickPaneLabel;
using settings::kSelectorLabel;
inline constexpr std::string_view kUpdateEndpoint = "https://download.norva.app/update/tamrix/latest.json";

// The compressed interface files compiled into the executable.
std::span<const shell::EmbeddedAsset> embedded_ui_assets();

shell::WindowOptions main_window_options();
// The update endpoint and the public key that downloaded updates must be signed with.
shell::UpdaterConfig updater_config();
shell::Acl command_permissions();
shell::AppContext build_app_context(std::span<const shell::EmbeddedAsset> assets);

}  // namespace tamrix::app
