// A monitor whose work area is the whole monitor, for the window placement tests of every area.
#pragma once

#include <cstdint>

#include "platform/shell/geometry.hpp"

namespace tamrix::shell::testing {

inline Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  m.work_area_position = {x, y};
  m.work_area_size = {w, h};
  m.scale_factor = scale;
  return m;
}

}  // namespace tamrix::shell::testing
