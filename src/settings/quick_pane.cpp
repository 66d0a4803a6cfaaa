/*
 * Keeps system-wide shortcuts by id and uses one of them to show and hide a small entry window.
 * update_quick_pane_shortcut binds the key combination; a press then runs through the callback
 * made in register_global_shortcut to the handler, to toggle_quick_pane, and on to show or
 * dismiss. create_quick_pane_window must have made the window before it can be shown; the other
 * functions find it by its label. Changes to the registry take one lock, while the window
 * functions keep no state and ask the shell each time.
 */
#include "settings/quick_pane.hpp"

#include <fmt/format.h>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "platform/shell/plugins.hpp"
#include "settings/logging.hpp"
#include "settings/window_labels.hpp"
#include "support/text.hpp"

namespace tamrix::settings {
namespace {

constexpr std::string_view PANE_TARGET = "tamrix_lib::commands::quick_pane";
constexpr std::string_view SHORTCUT_TARGET = "tamrix_lib::shortcut";
constexpr std::string_view NOTIFY_TARGET = "tamrix_lib::commands::notifications";
// Logical pixels, used both to create the window and to centre it; a size changed in only one of
// those places would put the pane off centre.
constexpr double PANE_WIDTH = 500.0;
constexpr double PANE_HEIGHT = 72.0;

struct RegisteredShortcut {
  std::string id;
  std::string accelerator;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, RegisteredShortcut>& shortcut_registry() {
  static std::map<std::string, RegisteredShortcut> r;
  return r;
}

// Casting a double to int32 is undefined for NaN and for values out of range, so those are handled
// first: NaN gives 0, 3e9 gives 2147483647, and 12.9 becomes 12.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);  // truncation toward zero
}

shell::GlobalShortcutPlugin* shortcut_plugin(shell::App& app) { return app.plugin<shell::GlobalShortcutPlugin>(); }

// Parses the recorded text again, as the registry stores text and not the parsed form. It leaves
// the map alone, so the caller decides what happens to the record; the registry lock is held
// during the call.
Status release_shortcut(shell::GlobalShortcutPlugin* plugin, const RegisteredShortcut& record) {
  auto parsed = shell::parse_accelerator(record.accelerator);
  if (!parsed) return failure("Failed to parse shortcut '" + record.accelerator + "': " + parsed.error());
  if (!plugin)
    return failure("Failed to unregister shortcut '" + record.accelerator +
                   "': the global shortcut plug-in is not registered");
  if (auto st = plugin->unregister_shortcut(*parsed); !st)
    return failure("Failed to unregister shortcut '" + record.accelerator + "': " + st.error());
  return {};
}

}  // namespace

Status validate_shortcut_id(std::string_view id) {
  std::string_view t = text::trim(id);
  if (t.empty()) return failure("Shortcut id cannot be empty");
  // The byte is unsigned because isalnum is undefined for most negative values, and the test
  // against 0x80 keeps out letters that a wider C locale would accept.
  for (unsigned char c : t)
    if (!(std::isalnum(c) && c < 0x80) && c != '.' && c != '_' && c != '-')
      return failure("Shortcut id may only contain letters, numbers, dots, underscores, and dashes");
  return {};
}

Status register_global_shortcut(shell::App& app, const std::string& id, const std::string& accelerator,
                                ShortcutHandler handler) {
  if (auto st = validate_shortcut_id(id); !st) return st;
  std::string trimmed(text::trim(accelerator));
  if (trimmed.empty()) return failure("Shortcut accelerator cannot be empty");
  // Parsing comes before the lock and the release, so a mistyped combination leaves the old one
  // registered.
  auto parsed = shell::parse_accelerator(trimmed);
  if (!parsed) return failure("Invalid shortcut accelerator '" + trimmed + "': " + parsed.error());
  std::lock_guard lock(registry_mutex());
  auto* plugin = shortcut_plugin(app);
  auto& map = shortcut_registry();
  // The old combination is released first, since the new one may be the same keys. If the release
  // fails, the record stays and nothing new is registered.
  if (auto it = map.find(id); it != map.end())
    if (auto st = release_shortcut(plugin, it->second); !st) return st;
  if (!plugin)
    return failure("Failed to register shortcut '" + accelerator + "': the global shortcut plug-in is not registered");
  shell::App* app_ptr = &app;
  // The callback holds a pointer to the app, which must therefore outlive the registration; id and
  // handler are copied. Only the press counts: acting on the key release as well would toggle the
  // pane twice for one keystroke.
  auto st = plugin->register_shortcut(*parsed, [app_ptr, id, handler](shell::ShortcutState state) {
    if (state != shell::ShortcutState::Pressed) return;
    if (auto r = handler(*app_ptr); !r)
      log::error(SHORTCUT_TARGET, "Shortcut handler failed for " + id + ": " + r.error());
  });
  if (!st) {
    // The old combination was released above; its record would only make a later re-bind try to
    // release it again and fail, so it goes too.
    map.erase(id);
    return failure("Failed to register shortcut '" + accelerator + "': " + st.error());
  }
  map[id] = RegisteredShortcut{id, accelerator};
  return {};
}

Result<bool> unregister_global_shortcut(shell::App& app, const std::string& id) {
  if (auto st = validate_shortcut_id(id); !st) return failure(st.error());
  std::lock_guard lock(registry_mutex());
  auto& map = shortcut_registry();
  auto it = map.find(id);
  // An unknown id is not a failure: false tells the caller that there was nothing to release.
  if (it == map.end()) return false;
  // Copied because erase destroys the element, and the release still needs its text.
  RegisteredShortcut record = it->second;
  map.erase(it);
  if (auto st = release_shortcut(shortcut_plugin(app), record); !st) return failure(st.error());
  return true;
}

// Works in physical pixels, so the pane size is scaled first. A 2560 x 1440 monitor at (1920, 0)
// with scale 1.5 gives a pane of 750 x 108, so x = 1920 + 1810 / 2 = 2825 and y = 1332 / 2 = 666.
// On a monitor smaller than the pane the offset turns negative and the pane overhangs both sides
// evenly.
shell::PhysicalPosition quick_pane_position(const shell::Monitor& m) {
  std::int32_t w = saturate(PANE_WIDTH * m.scale_factor);
  std::int32_t h = saturate(PANE_HEIGHT * m.scale_factor);
  std::int32_t x = m.position.x + static_cast<std::int32_t>(static_cast<std::int32_t>(m.size.width) - w) / 2;
  std::int32_t y = m.position.y + static_cast<std::int32_t>(static_cast<std::int32_t>(m.size.height) - h) / 2;
  return {x, y};
}

Status create_quick_pane_window(shell::App& app) {
  log::debug(PANE_TARGET, "Creating quick pane as standard window");
  shell::WindowOptions o;
  o.label = std::string(QUICK_PANE_LABEL);
  o.page = "quick-pane.html";
  o.title = "Quick Entry";
  o.size = {PANE_WIDTH, PANE_HEIGHT};
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.center = true;
  // Hidden and without focus until show_quick_pane has placed it, so creating it does not take the
  // keyboard from another window.
  o.visible = false;
  o.focus = false;
  if (auto st = app.create_window(o); !st) return failure("Failed to create quick pane window: " + st.error());
  log::info(PANE_TARGET, "Quick pane window created (hidden)");
  return {};
}

// Placing the pane is best effort: when the cursor, the monitor or the move fails, the pane still
// opens where it last was. Only a missing window, a failed show or a failed focus is returned as a
// failure.
Status show_quick_pane(shell::App& app) {
  log::info(PANE_TARGET, "Showing quick pane window");
  auto cursor = app.cursor_position();
  if (!cursor) {
    log::warn(PANE_TARGET, "Failed to get cursor position: " + cursor.error());
  } else {
    log::debug(PANE_TARGET, fmt::format("Cursor position: ({}, {})", cursor->x, cursor->y));
    std::optional<shell::Monitor> monitor;
    // Two layers: the outer result fails when the query itself fails, the inner value is empty
    // when no monitor lies at that point. Both cases leave monitor unset and lead to the primary
    // monitor below.
    auto at = app.monitor_from_point(cursor->x, cursor->y);
    if (!at) log::warn(PANE_TARGET, "Failed to get monitor from point: " + at.error());
    else if (!*at) log::warn(PANE_TARGET, "No monitor found at cursor position, trying primary monitor");
    else monitor = **at;
    if (!monitor)
      if (auto primary = app.primary_monitor(); primary && *primary) monitor = **primary;
    if (monitor) {
      log::debug(PANE_TARGET,
                 fmt::format("Monitor: pos=({}, {}), size={}x{}, scale={}", monitor->position.x, monitor->position.y,
                             monitor->size.width, monitor->size.height, monitor->scale_factor));
      auto pos = quick_pane_position(*monitor);
      log::debug(PANE_TARGET, fmt::format("Calculated position: ({}, {})", pos.x, pos.y));
      // Moved before it is shown, so the pane does not appear in its old place and then jump.
      if (auto pane = app.get_window(std::string(QUICK_PANE_LABEL)))
        if (auto st = pane->set_position(pos); !st)
          log::warn(PANE_TARGET, "Failed to set window position: " + st.error());
    }
  }
  auto pane = app.get_window(std::string(QUICK_PANE_LABEL));
  if (!pane) return failure("Quick pane window not found - was init_quick_pane called at startup?");
  if (auto st = pane->show(); !st) return failure("Failed to show window: " + st.error());
  if (auto st = pane->set_focus(); !st) return failure("Failed to focus window: " + st.error());
  log::debug(PANE_TARGET, "Quick pane window shown");
  return {};
}

Status dismiss_quick_pane(shell::App& app) {
  auto pane = app.get_window(std::string(QUICK_PANE_LABEL));
  if (!pane) return {};
  auto visible = pane->is_visible();
  // A visibility query that fails counts as hidden, so dismissing twice, or without a window, is a
  // success that does nothing.
  if (!visible || !*visible) {
    log::debug(PANE_TARGET, "Quick pane already hidden, skipping");
    return {};
  }
  log::info(PANE_TARGET, "Dismissing quick pane window");
  if (auto st = pane->hide(); !st) return failure("Failed to hide window: " + st.error());
  log::debug(PANE_TARGET, "Quick pane window hidden");
  return {};
}

Status toggle_quick_pane(shell::App& app) {
  log::info(PANE_TARGET, "Toggling quick pane window");
  // With no window or an unknown visibility the call goes on to show_quick_pane, which reports a
  // missing window as a failure.
  if (auto pane = app.get_window(std::string(QUICK_PANE_LABEL)))
    if (auto visible = pane->is_visible(); visible && *visible) return dismiss_quick_pane(app);
  return show_quick_pane(app);
}

Status quick_pane_shortcut_handler(shell::App& app) {
  log::info(PANE_TARGET, "Quick pane shortcut triggered");
  return toggle_quick_pane(app);
}

std::string get_default_quick_pane_shortcut() { return std::string(DEFAULT_QUICK_PANE_SHORTCUT); }

Status update_quick_pane_shortcut(shell::App& app, std::optional<std::string> shortcut) {
  // Only an absent value selects the default. An empty text is passed on and refused by
  // register_global_shortcut, with the old binding left in place. This changes the live
  // registration and stores nothing on disk.
  std::string accelerator = shortcut.value_or(std::string(DEFAULT_QUICK_PANE_SHORTCUT));
  log::info(PANE_TARGET, "Updating quick pane shortcut to: " + accelerator);
  if (auto st =
          register_global_shortcut(app, std::string(QUICK_PANE_SHORTCUT_ID), accelerator, quick_pane_shortcut_handler);
      !st)
    return st;
  log::info(PANE_TARGET, "Quick pane shortcut updated successfully");
  return {};
}

Status send_native_notification(shell::App& app, const std::string& title, const std::optional<std::string>& body) {
  log::info(NOTIFY_TARGET, "Sending native notification: " + title);
  auto* plugin = app.plugin<shell::NotificationPlugin>();
  // A missing plug-in is turned into a failed status, so it takes the same logging and error path
  // as a notification that could not be shown.
  Status st = plugin ? plugin->show({title, body}) : Status(failure("the notification plug-in is not registered"));
  if (!st) {
    log::error(NOTIFY_TARGET, "Failed to send native notification: " + st.error());
    return failure("Failed to send notification: " + st.error());
  }
  log::info(NOTIFY_TARGET, "Native notification sent successfully");
  return {};
}

}  // namespace tamrix::settings
