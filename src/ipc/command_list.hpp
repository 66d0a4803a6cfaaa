// The command list: the 149 names the interface may invoke, in the order of the bindings module.
//
// This is the fixed surface of the back end. Each entry says whether the command runs inline on the
// thread that delivers the call or as a task on the shared pool, which source group binds its body
// (src/commands/<group>.cpp), and its doc comment. Argument and result types are not here: they come
// from the C++ signature bound in the group file, so they are written exactly once.
//
// The list is constant data; every function here is thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tamrix::ipc {

enum class CommandMode { Inline, Task };

struct CommandInfo {
  std::string_view name;  // snake_case, unique
  CommandMode mode;
  std::string_view group;  // the file in src/commands that binds it
  // Lines separated by "\n"; every non-empty line begins with the blank that followed the comment marker.
  std::string_view doc;
};

// All commands, grouped by source group, in table order within each group.
std::span<const CommandInfo> command_list();

// Exact, case-sensitive match of the whole name; null when it is not a command.
const CommandInfo* find_command(std::string_view name);

// `media_file_path` -> `mediaFilePath`: each "_" dropped, the letter after it upper-cased.
std::string camel_case(std::string_view snake_name);

}  // namespace tamrix::ipc
