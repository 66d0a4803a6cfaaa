// Child processes: started from an argument vector (never a shell), standard output and error
// drained together so neither pipe can fill and stall the child, and the child killed when this
// process ends (PR_SET_PDEATHSIG, set by one forking thread that lives as long as the process, so a
// child outlives the thread that asked for it). A Child is owned by one thread at a time.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/result.hpp"

namespace tamrix::process {

struct SpawnOptions {
  std::optional<std::filesystem::path> working_dir;
  // Set in the child's environment on top of the parent's.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the child's environment.
  std::vector<std::string> unset_env;
};

struct Exit {
  int code = -1;   // exit status when the child exited normally
  int signal = 0;  // terminating signal, or 0
  bool success() const { return signal == 0 && code == 0; }
};

// A running child with pipes on its standard input, output and error.
class Child {
 public:
  // argv[0] is looked up in PATH when it has no slash.
  static Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child still running.
  ~Child();

  pid_t pid() const { return pid_; }

  Status write_stdin(std::string_view bytes);
  void close_stdin();

  // Reads both pipes until both close, handing complete lines (without "\n") to the callbacks; the
  // last unterminated piece is handed over at the end. Returns false when `cancel` was raised (the
  // flag is looked at every 100 ms); the child is then killed.
  bool drain_lines(const std::function<void(std::string_view)>& on_stdout,
                   const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel = nullptr);

  // Like drain_lines, but hands over the bytes as they arrive, unsplit, for binary output.
  bool drain_chunks(const std::function<void(std::string_view)>& on_stdout,
                    const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel = nullptr);

  // Reads one line of standard output, collecting standard error meanwhile into `stderr_sink` when
  // given. Nothing at end of file, or once `cancel` (looked at every 100 ms) was raised.
  std::optional<std::string> read_stdout_line(std::string* stderr_sink = nullptr,
                                              const std::atomic<bool>* cancel = nullptr);

  Exit wait();
  // The exit when the child has ended, nothing while it runs; fails when the system cannot tell.
  // Safe beside a thread draining the pipes: only the owner waits and kills.
  Result<std::optional<Exit>> try_wait();
  void kill(int signal = 9);

 private:
  Child() = default;
  void close_fds();
  bool drain(const std::function<void(std::string_view)>& on_stdout,
             const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel, bool by_line);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
  std::optional<Exit> exit_;
};

struct Output {
  Exit exit;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs a child to completion, feeding `input` to its standard input. Fails only when the child
// could not be started ("Failed to start <program>: <reason>") or was cancelled ("Cancelled").
Result<Output> run(const std::vector<std::string>& argv, std::string_view input = {}, const SpawnOptions& options = {},
                   const std::atomic<bool>* cancel = nullptr);

// Full path of a program found in PATH, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Path of the running executable.
std::filesystem::path current_executable();

}  // namespace tamrix::process
