#include "platform/resolve/script_host.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tamrix::resolve {

bool script_host_installed(const ScriptHost& host) {
  std::error_code ec;
  return std::filesystem::is_regular_file(host.program, ec);
}

Result<ScriptRun> run_lua_script(const ScriptHost& host, const std::filesystem::path& script) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> timed_out{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // The process helper looks at the flag every 100 ms and kills the host once it is raised.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, host.time_limit, [&] { return done; })) {
      timed_out = true;
      cancel = true;
    }
  });
  auto output = process::run({host.program.string(), "-l", "lua", script.string()}, {}, {}, &cancel);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  if (!output && timed_out) return ScriptRun{{}, {}, {}, true};
  if (!output) return failure(std::move(output.error()));
  return ScriptRun{output->exit, std::move(output->stdout_text), std::move(output->stderr_text), false};
}

}  // namespace tamrix::resolve
