// The main of a build step that writes one generated file of the interface:
//   <tool> <output folder>
// The folder is made when missing and the file replaced atomically, so concurrent builds never see
// half of it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fs.hpp"

namespace tamrix::tools {

inline int write_generated_file(int argc, char** argv, std::string_view file_name, const std::string& text) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (auto written = tamrix::fs::atomic_write(folder / file_name, text); !written) {
    std::fprintf(stderr, "%s: %s\n", argv[0], written.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tamrix::tools
