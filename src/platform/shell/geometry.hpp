// Geometry of windows and monitors as the shell reports it. Physical values are device pixels;
// logical values are physical divided by the monitor's scale factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamrix::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct CursorPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // the monitor's whole area
  PhysicalSize size;
  PhysicalPosition work_area_position;  // the area less panels and task bars
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

enum class Theme { Light, Dark };

// Everything a window is created with. Sizes are logical pixels.
struct WindowOptions {
  std::string label;
  std::string page;  // path of an embedded page, e.g. "index.html"
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
};

}  // namespace tamrix::shell
