// A shell application on the headless front end, not run, for the window tests of every area:
// window operations act at once.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/shell/app.hpp"
#include "platform/shell/headless_frontend.hpp"

namespace tamrix::shell::testing {

// With `with_main`, the window "main" at its configured size.
inline std::unique_ptr<App> headless_app(bool with_main) {
  auto built = AppBuilder().build(AppContext{}, make_headless_frontend({}));
  EXPECT_TRUE(built) << built.error();
  if (with_main) {
    WindowOptions main;
    main.label = "main";
    main.page = "index.html";
    main.size = {1000, 700};
    main.min_size = LogicalSize{1000, 700};
    EXPECT_TRUE((*built)->create_window(main));
  }
  return std::move(*built);
}

}  // namespace tamrix::shell::testing
