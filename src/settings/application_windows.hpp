// The two principal windows: the main window ("main", declared in the configuration) and the
// workspace selector ("workspace-selector", created here),
// and the admission of a workspace's folders to the shell's file-system and asset scopes. All
// operations look windows up by label and keep no state; callable from any thread (window work is
// carried out on the event loop).
#pragma once

#include <cstdint>
#include <string>

#include "platform/shell/app.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

struct MainWindowPlacement {
  double logical_width;
  double logical_height;
  std::uint32_t physical_width;
  std::uint32_t physical_height;
  std::int32_t x;
  std::int32_t y;
};

// 90 % of the work area with a floor of 1000 x 700 logical pixels, centred on the work area.
MainWindowPlacement main_window_placement(const shell::Monitor& monitor);
// A third of the work-area width with a floor of 960 logical pixels.
double workspace_selector_width(const shell::Monitor& monitor);

Status setup_main_window(shell::App& app);
Status hide_main_window(shell::App& app);
Status open_workspace_selector(shell::App& app);
Status allow_workspace_scope(shell::App& app, const std::string& workspace_dir);

}  // namespace tamrix::settings
