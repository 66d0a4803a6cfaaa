// The application's command surface: the table with every group bound, the handler the desktop
// shell installs, and the signatures the bindings module is generated from.
//
// `command_table()` is built on first use and constant afterwards; everything here is thread-safe.
#pragma once

#include <vector>

#include "ipc/command_table.hpp"

namespace tamrix::commands {

const ipc::CommandTable& command_table();

// The one handler of the application's commands (see ipc::invoke_handler).
bool invoke_handler(ipc::Call&& call);

// The signatures of all 150 commands in the order of the bindings module; registers every named
// record they mention in `types`.
std::vector<ipc::CommandSignature> export_command_bindings(records::TypeCollection& types);

}  // namespace tamrix::commands
