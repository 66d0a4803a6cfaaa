// DaVinci Resolve's script host, the program that runs a Lua script against the running Resolve.
//
// Resolve is not part of this system: the script host is a program at a fixed place of a Resolve
// installation, never searched for anywhere else. This layer knows that place, tells whether the
// host is there, and runs one script with it ("-l lua <script>"), capturing both output channels.
// A script reports failure by raising a Lua error, which the host prints and which reaches the
// caller in the captured output.
//
// A run has a time limit: a host that hangs (Resolve busy in a modal dialog, say) is killed when it
// passes and the run reports that it timed out, so an export never waits forever.
//
// Thread-safety: no state; concurrent runs are separate processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "support/result.hpp"

namespace tamrix::resolve {

// Where a Resolve installation keeps its script host on this platform.
inline constexpr std::string_view SCRIPT_HOST_PATH = "/opt/resolve/bin/fuscript";
// Long enough for Resolve to import and export a long timeline on a slow disk.
inline constexpr std::chrono::seconds SCRIPT_TIME_LIMIT{300};

struct ScriptHost {
  std::filesystem::path program{SCRIPT_HOST_PATH};
  std::chrono::milliseconds time_limit = SCRIPT_TIME_LIMIT;
};

struct ScriptRun {
  process::Exit exit;
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;
};

// True when the host's program is an existing regular file.
bool script_host_installed(const ScriptHost& host);

// Runs `script` and waits for the host to end or the time limit to pass (the host is then killed).
// Fails only when the host could not be started: "Failed to start <program>: <reason>".
Result<ScriptRun> run_lua_script(const ScriptHost& host, const std::filesystem::path& script);

}  // namespace tamrix::resolve
