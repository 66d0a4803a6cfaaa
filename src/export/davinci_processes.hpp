// The running processes of the DaVinci Resolve workflow plug-in, and ending them.
//
// A plug-in process is one whose executable is named "electron" (or "electron.exe") and whose
// command line names the installed plug-in's own "main.js": the exact plug-in root of this machine
// followed by the plug-in's folder (release or development identifier) and "/main.js", followed by
// the end, white space or a quotation mark. A copy of the plug-in elsewhere is not ours to end.
// Everything such a process started is ended with it, whatever its name: the tree grows from the
// plug-in processes to the rows whose parent is in it, never to this program's own process, and only
// to a child whose start time is not before its parent's, so a process id the system reused for an
// older process never pulls that process in.
//
// On this machine the process list is read from /proc, and a process is ended with SIGKILL through
// a pidfd: the pidfd is opened first, the executable, command line and start time are read again,
// and only a process that is still the one listed is signalled, so a reused id is never hit.
//
// Thread-safety: no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tamrix::davinci {

// One row of the process list. `start_ticks` is the start time in clock ticks since boot.
struct PluginProcess {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  std::string executable;
  std::string command_line;
  std::uint64_t start_ticks = 0;
  bool operator==(const PluginProcess&) const = default;
};

// Same id, executable, command line and start time (the parent may have changed).
bool same_process(const PluginProcess& a, const PluginProcess& b);
bool is_plugin_process(const PluginProcess& process, const std::filesystem::path& plugin_root);
// The plug-in processes and their descendants, in listing order of discovery.
std::vector<std::uint32_t> collect_plugin_process_tree(const std::vector<PluginProcess>& listing,
                                                       const std::filesystem::path& plugin_root, std::uint32_t own_pid);
// Every process this program can see; the executable and command line are empty where the system
// does not tell (another user's process, a zombie).
Result<std::vector<PluginProcess>> list_processes();

struct CloseOptions {
  std::filesystem::path plugin_root;
  std::uint32_t own_pid = 0;
};

// Ends the plug-in's processes, parents first, and waits (at most 20 times 50 ms) until none is left.
// Returns how many were ended.
Result<std::uint32_t> close_plugin_processes(const CloseOptions& options);

// Bodies of the interface commands.
Result<std::uint32_t> close_davinci_plugin_processes();

}  // namespace tamrix::davinci
