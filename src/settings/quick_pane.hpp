// The quick pane (a small always-on-top entry window toggled by a system-wide shortcut), the
// registry of system-wide shortcuts by id, and the notification command. The command bodies take
// the running shell application as injected state. The registry is one process-wide map behind a
// lock held across the plug-in's unregister and register of one call.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/geometry.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view DEFAULT_QUICK_PANE_SHORTCUT = "Ctrl+Shift+.";
inline constexpr std::string_view QUICK_PANE_SHORTCUT_ID = "quick-pane.toggle";

using ShortcutHandler = std::function<Status(shell::App&)>;

Status validate_shortcut_id(std::string_view id);
Status register_global_shortcut(shell::App& app, const std::string& id, const std::string& accelerator,
                                ShortcutHandler handler);
Result<bool> unregister_global_shortcut(shell::App& app, const std::string& id);

// The quick pane's top-left corner that centres 500 x 72 logical pixels on the monitor.
shell::PhysicalPosition quick_pane_position(const shell::Monitor& monitor);

Status create_quick_pane_window(shell::App& app);
Status show_quick_pane(shell::App& app);
Status dismiss_quick_pane(shell::App& app);
Status toggle_quick_pane(shell::App& app);
Status quick_pane_shortcut_handler(shell::App& app);
std::string get_default_quick_pane_shortcut();
Status update_quick_pane_shortcut(shell::App& app, std::optional<std::string> shortcut);

Status send_native_notification(shell::App& app, const std::string& title, const std::optional<std::string>& body);

}  // namespace tamrix::settings
