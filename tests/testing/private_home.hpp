// A program run inside this process (a window test, the window benchmark) gets a home of its own:
// HOME and the XDG runtime, data and configuration folders all below `root`, each created, for the
// rest of the process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tamrix::testing {

inline void use_private_home(const std::filesystem::path& root) {
  for (const auto& [name, sub] : {std::pair{"HOME", "home"},
                                  {"XDG_RUNTIME_DIR", "run"},
                                  {"XDG_DATA_HOME", "data"},
                                  {"XDG_CONFIG_HOME", "config"}}) {
    std::filesystem::create_directories(root / sub);
    ::setenv(name, (root / sub).c_str(), 1);
  }
}

}  // namespace tamrix::testing
