// Build step: writes the interface's bindings module from the command table.
//   generate_bindings <output.js>
// The file is replaced atomically, so concurrent builds and a page loading it never see half a module.
#include <cstdio>
#include <filesystem>

#include "commands/commands.hpp"
#include "ipc/bindings_module.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.js>\n", argv[0]);
    return 2;
  }
  tamrix::records::TypeCollection types;
  const auto signatures = tamrix::commands::export_command_bindings(types);
  const std::filesystem::path output = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(output.parent_path(), ec);
  if (auto written = tamrix::fs::atomic_write(output, tamrix::ipc::render_bindings_module(signatures)); !written) {
    std::fprintf(stderr, "generate_bindings: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
