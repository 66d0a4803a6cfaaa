/*
 * Sizes, places and shows the main window, opens the workspace selector, and admits a workspace's
 * folders to the shell's scopes. Both windows take their geometry from the monitor that
 * choose_monitor finds; sizes are worked out in logical pixels, and the main window's position in
 * physical ones. Trouble with the theme or the startup resize is only logged, while a failure to
 * show or focus a window, or to admit a folder, is returned to the caller.
 */
#include "settings/application_windows.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "settings/window_labels.hpp"
#include "support/stale_files.hpp"

namespace tamrix::settings {

namespace {

constexpr std::string_view TARGET = "tamrix_lib";
constexpr double MAIN_FRACTION = 0.9;
constexpr double MAIN_MIN_WIDTH = 1000.0;
constexpr double MAIN_MIN_HEIGHT = 700.0;
constexpr double SELECTOR_FRACTION = 0.3333333333333333;
constexpr double SELECTOR_MIN_WIDTH = 960.0;
constexpr double SELECTOR_HEIGHT = 640.0;

// std::max would hand a NaN value back, because comparing with it is false. A work area of 0
// divided by a scale of 0 gives such a value; the result is then the floor.
double floor_of(double value, double floor) { return std::isnan(value) ? floor : std::max(value, floor); }

std::uint32_t to_physical(double logical, double scale) {
  double v = std::round(logical * scale);  // half away from zero
  // Written as a negation so that NaN, which fails every comparison, also becomes 1. Together with
  // the upper limit this keeps the cast in range; converting a double outside the target's range
  // is undefined.
  if (!(v >= 1.0)) v = 1.0;
  v = std::min(v, 4294967295.0);
  return static_cast<std::uint32_t>(v);
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The main window's own monitor, else the primary one. `primary_failed` tells that the primary
// monitor's query failed (and with which text).
struct MonitorChoice {
  std::optional<shell::Monitor> monitor;
  // Set only when the query for the primary monitor failed. With both members empty, the query
  // worked but named no monitor.
  std::optional<std::string> primary_error;
};

MonitorChoice choose_monitor(shell::App& app) {
  if (auto main = app.get_window(std::string(MAIN_LABEL))) {
    // A failed or empty answer here is not reported; the choice moves on to the primary monitor.
    if (auto m = main->current_monitor(); m && *m) return {**m, std::nullopt};
  }
  auto primary = app.primary_monitor();
  if (!primary) return {std::nullopt, primary.error()};
  return {*primary, std::nullopt};
}

}  // namespace

MainWindowPlacement main_window_placement(const shell::Monitor& m) {
  double scale = m.scale_factor;
  // A work area 1920 pixels wide at scale 2 is 960 logical pixels; 90 % of that is 864, which the
  // floor raises to 1000, or 2000 physical pixels.
  double lw = floor_of(static_cast<double>(m.work_area_size.width) / scale * MAIN_FRACTION, MAIN_MIN_WIDTH);
  double lh = floor_of(static_cast<double>(m.work_area_size.height) / scale * MAIN_FRACTION, MAIN_MIN_HEIGHT);
  std::uint32_t pw = to_physical(lw, scale);
  std::uint32_t ph = to_physical(lh, scale);
  // The floor can make the window larger than the work area, so the difference must be signed:
  // (1920 - 2000) / 2 = -40 lets it stick out by 40 pixels on each side. In unsigned 32-bit
  // arithmetic it would wrap to a huge number.
  std::int64_t x = std::int64_t{m.work_area_position.x} + (std::int64_t{m.work_area_size.width} - std::int64_t{pw}) / 2;
  std::int64_t y =
      std::int64_t{m.work_area_position.y} + (std::int64_t{m.work_area_size.height} - std::int64_t{ph}) / 2;
  return {lw, lh, pw, ph, clamp_i32(x), clamp_i32(y)};
}

double workspace_selector_width(const shell::Monitor& m) {
  // At scale 1, a work area 3840 wide gives about 1280, while one 1920 wide gives 640 and is
  // raised to 960.
  return floor_of(static_cast<double>(m.work_area_size.width) / m.scale_factor * SELECTOR_FRACTION, SELECTOR_MIN_WIDTH);
}

Status setup_main_window(shell::App& app) {
  auto main = app.get_window(std::string(MAIN_LABEL));
  if (!main) return failure("Main window not found");
  // Square corners are the window manager's business on Linux: an undecorated window has no
  // rounded frame to turn off, so there is nothing to do here.
  if (auto st = main->set_theme(shell::Theme::Dark); !st)
    log::warn(TARGET, "Failed to apply dark window title bar: " + st.error());

  if (auto again = app.get_window(std::string(MAIN_LABEL)); !again) {
    log::warn(TARGET, "Main window not found during startup resize");
  } else {
    MonitorChoice choice = choose_monitor(app);
    if (choice.primary_error) {
      log::warn(TARGET, "Failed to read primary monitor for startup resize: " + *choice.primary_error);
    } else if (!choice.monitor) {
      log::warn(TARGET, "No monitor available for startup resize");
    } else {
      MainWindowPlacement p = main_window_placement(*choice.monitor);
      // The size goes first because x and y are worked out for the new size. If resizing fails,
      // the window is not moved, as those coordinates would not centre it at its old size.
      if (auto st = again->set_size({p.logical_width, p.logical_height}); !st) {
        log::warn(TARGET, "Failed to resize main window on startup: " + st.error());
      } else if (auto pos = again->set_position({p.x, p.y}); !pos) {
        log::warn(TARGET, "Failed to center main window after resize: " + pos.error());
      } else {
        log::info(TARGET,
                  fmt::format("Main window resized to {:.0f}x{:.0f} logical pixels ({:.0f}% x {:.0f}% of work area)",
                              p.logical_width, p.logical_height, MAIN_FRACTION * 100, MAIN_FRACTION * 100));
      }
    }
  }
  // Comes after sizing and placing, so the window does not appear first and jump afterwards. It is
  // also reached when those steps failed, so the user still gets a window.
  if (auto st = main->show(); !st) return failure("Failed to show main window: " + st.error());
  if (auto st = main->set_focus(); !st) return failure("Failed to focus main window: " + st.error());
  return {};
}

Status hide_main_window(shell::App& app) {
  auto main = app.get_window(std::string(MAIN_LABEL));
  // A missing window has nothing to hide and counts as success.
  if (!main) return {};
  if (auto st = main->hide(); !st) return failure("Failed to hide main window: " + st.error());
  return {};
}

Status open_workspace_selector(shell::App& app) {
  // While a selector exists, another call succeeds without creating or focusing anything, which
  // keeps the label to one window.
  if (app.get_window(std::string(SELECTOR_LABEL))) return {};
  MonitorChoice choice = choose_monitor(app);
  // Unlike the startup resize, this cannot go on without a monitor, since the width depends on it.
  // The query's own error text goes to the log; the caller gets the same message in both cases.
  if (choice.primary_error) {
    log::warn(TARGET, "Failed to read primary monitor: " + *choice.primary_error);
    return failure("No monitor available for workspace selector");
  }
  if (!choice.monitor) return failure("No monitor available for workspace selector");
  double width = workspace_selector_width(*choice.monitor);
  shell::WindowOptions o;
  o.label = std::string(SELECTOR_LABEL);
  o.page = "workspace-selector.html";
  o.title = "Choose Workspace";
  o.size = {width, SELECTOR_HEIGHT};
  // Height is the same in both limits, so only the width could differ: 960 to 1280 when the window
  // opens 1280 wide. The width is never below SELECTOR_MIN_WIDTH, so the minimum cannot exceed the
  // maximum.
  o.min_size = shell::LogicalSize{SELECTOR_MIN_WIDTH, SELECTOR_HEIGHT};
  o.max_size = shell::LogicalSize{width, SELECTOR_HEIGHT};
  o.resizable = false;
  o.center = true;
  if (auto st = app.create_window(o); !st) return failure("Failed to create workspace selector window: " + st.error());
  auto selector = app.get_window(o.label);
  if (!selector) return failure("Failed to focus workspace selector window: window not found");
  if (auto st = selector->set_theme(shell::Theme::Dark); !st)
    log::warn(TARGET, "Failed to apply dark window title bar: " + st.error());
  if (auto st = selector->set_focus(); !st) return failure("Failed to focus workspace selector window: " + st.error());
  return {};
}

Status allow_workspace_scope(shell::App& app, const std::string& workspace_dir) {
  std::error_code ec;
  // Needs an existing path and resolves the links in it, so the scopes are given the real folder.
  auto canonical = std::filesystem::canonical(workspace_dir, ec);
  if (ec || !std::filesystem::is_directory(canonical))
    return failure("Failed to resolve workspace directory " + workspace_dir +
                   " for scope permissions: " + (ec ? ec.message() : "Not a directory"));
  // A project folder copied from elsewhere can carry a `.tamrix` link; granting it would open the
  // link's target to the interface, and the grant is persisted.
  auto data_dir = canonical / ".tamrix";
  // Looks at the entry itself without following it, so a link to a folder has the type symlink and
  // is refused. A folder that does not exist yet sets ec, which skips both this refusal and the
  // clean-up; its path is still granted below.
  auto status = std::filesystem::symlink_status(data_dir, ec);
  if (!ec && status.type() != std::filesystem::file_type::directory)
    return failure(i18n::tr("rust.workspace.error.data_folder_not_a_folder", {{"path", data_dir.string()}}));
  // A kill during an atomic write in the data folder (peaks, index files) leaves its temp file
  // behind; those of earlier runs go when the workspace opens.
  if (!ec) {
    for (const auto& file : fs::remove_temp_files_of_earlier_runs(data_dir, 4))
      log::info(TARGET, "Removed the unfinished write " + file.string());
  }
  // The grants are made one at a time and end at the first failure; those already made are not
  // taken back here.
  for (const auto& dir : {canonical, data_dir}) {
    if (auto st = app.fs_scope().allow_directory(dir, true); !st)
      return failure("Failed to allow directory " + dir.string() + " in fs scope: " + st.error());
    if (auto st = app.asset_scope().allow_directory(dir, true); !st)
      return failure("Failed to allow directory " + dir.string() + " in asset scope: " + st.error());
  }
  return {};
}

}  // namespace tamrix::settings
