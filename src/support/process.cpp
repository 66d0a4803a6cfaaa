#include "support/process.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamrix::process {
namespace {

constexpr int STDOUT_PIPE_BYTES = 1 << 20;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Exit decode_status(int status) {
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// Appends what can be read from `fd` to `buf`; false at end of file or error.
bool read_some(int fd, std::string& buf) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buf.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void emit_lines(std::string& buf, const std::function<void(std::string_view)>& cb) {
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = buf.find('\n', start);
    if (nl == std::string::npos) break;
    if (cb) cb(std::string_view(buf).substr(start, nl - start));
    start = nl + 1;
  }
  buf.erase(0, start);
}

// Linux ties PR_SET_PDEATHSIG to the thread that forks, not to the process: a child forked by a
// short-lived task thread would be killed as soon as that thread ends (an engine server between two
// chunks, a sidecar between two requests). Every child is therefore forked by one thread that lives
// as long as the process, so children die with the process and only with it.
class ForkingThread {
 public:
  ForkingThread() {
    std::thread([this] { serve(); }).detach();
  }

  // Runs `work` on the forking thread and waits for it.
  void run(const std::function<void()>& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({&work, &done});
    }
    wake_.notify_one();
    finished.wait();
  }

 private:
  struct Job {
    const std::function<void()>* work;
    std::promise<void>* done;
  };
  [[noreturn]] void serve() {
    for (;;) {
      Job job{};
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        jobs_.pop_front();
      }
      (*job.work)();
      job.done->set_value();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
};

std::mutex forking_guard;
ForkingThread* forking = nullptr;
pid_t forking_owner = 0;

ForkingThread& forking_thread() {
  // Never destroyed: its thread serves until the process ends. A process forked without exec has
  // none of its parent's threads, so it starts its own.
  std::lock_guard lock(forking_guard);
  if (forking == nullptr || forking_owner != ::getpid()) {
    forking = new ForkingThread;
    forking_owner = ::getpid();
  }
  return *forking;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

Result<Child> Child::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // A child that dies before reading its input must not take this process down with SIGPIPE.
  static const bool sigpipe_ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;
  if (argv.empty()) return failure("Failed to start process: empty argument vector");
  auto program = find_program(argv[0]);
  if (!program) return failure("Failed to start " + argv[0] + ": program not found");

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view kv(*e);
    std::string_view key = kv.substr(0, kv.find('='));
    bool drop = false;
    for (const auto& u : options.unset_env) drop = drop || key == u;
    for (const auto& [k, v] : options.env) drop = drop || key == k;
    if (!drop) env_strings.emplace_back(kv);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  std::string prog = program->string();
  std::string cwd = options.working_dir ? options.working_dir->string() : std::string();

  int in[2], out[2], err[2], report[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return failure("Failed to start " + argv[0] + ": " + std::strerror(errno));
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
    return failure("Failed to start " + argv[0] + ": " + std::strerror(errno));
  // A larger output pipe lets a child that streams bulk data (decoded video frames) run several
  // writes ahead of a parent busy with the previous one; the kernel may refuse, which only costs speed.
  (void)::fcntl(out[0], F_SETPIPE_SZ, STDOUT_PIPE_BYTES);
  const pid_t parent = ::getpid();
  pid_t pid = -1;
  int fork_errno = 0;
  forking_thread().run([&] {
    pid = ::fork();
    fork_errno = errno;
    if (pid != 0) return;
    // Child: only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      int e = errno;
      [[maybe_unused]] auto w = ::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(prog.c_str(), args.data(), envp.data());
    int e = errno;
    [[maybe_unused]] auto w = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  });
  if (pid < 0) return failure("Failed to start " + argv[0] + ": " + std::strerror(fork_errno));
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do got = ::read(report[0], &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return failure("Failed to start " + argv[0] + ": " + std::strerror(child_errno));
  }
  Child c;
  c.pid_ = pid;
  c.in_ = in[1];
  c.out_ = out[0];
  c.err_ = err[0];
  return c;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      out_buf_(std::move(o.out_buf_)),
      err_buf_(std::move(o.err_buf_)),
      exit_(o.exit_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    new (this) Child(std::move(o));
  }
  return *this;
}

Child::~Child() {
  close_fds();
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void Child::close_fds() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

Status Child::write_stdin(std::string_view bytes) {
  if (in_ < 0) return failure("standard input is closed");
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void Child::close_stdin() { close_fd(in_); }

bool Child::drain_lines(const std::function<void(std::string_view)>& on_stdout,
                        const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel) {
  return drain(on_stdout, on_stderr, cancel, true);
}

bool Child::drain_chunks(const std::function<void(std::string_view)>& on_stdout,
                         const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel) {
  return drain(on_stdout, on_stderr, cancel, false);
}

bool Child::drain(const std::function<void(std::string_view)>& on_stdout,
                  const std::function<void(std::string_view)>& on_stderr, const std::atomic<bool>* cancel,
                  bool by_line) {
  const auto hand_over = [by_line](std::string& buf, const std::function<void(std::string_view)>& cb) {
    if (by_line) {
      emit_lines(buf, cb);
      return;
    }
    if (cb && !buf.empty()) cb(buf);
    buf.clear();
  };
  while (out_ >= 0 || err_ >= 0) {
    if (cancel != nullptr && cancel->load()) {
      kill();
      close_fd(out_);
      close_fd(err_);
      return false;
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int r = ::poll(fds, 2, 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (fds[0].revents != 0) {
      if (!read_some(out_, out_buf_)) close_fd(out_);
      hand_over(out_buf_, on_stdout);
    }
    if (fds[1].revents != 0) {
      if (!read_some(err_, err_buf_)) close_fd(err_);
      hand_over(err_buf_, on_stderr);
    }
  }
  if (!out_buf_.empty() && on_stdout) on_stdout(out_buf_);
  if (!err_buf_.empty() && on_stderr) on_stderr(err_buf_);
  out_buf_.clear();
  err_buf_.clear();
  return true;
}

std::optional<std::string> Child::read_stdout_line(std::string* stderr_sink, const std::atomic<bool>* cancel) {
  for (;;) {
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    if (auto nl = out_buf_.find('\n'); nl != std::string::npos) {
      std::string line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) {
      if (out_buf_.empty()) return std::nullopt;
      return std::exchange(out_buf_, {});
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int r = ::poll(fds, err_ >= 0 ? 2 : 1, cancel != nullptr ? 100 : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      close_fd(out_);
      continue;
    }
    if (r == 0) continue;
    if (fds[0].revents != 0 && !read_some(out_, out_buf_)) close_fd(out_);
    if (err_ >= 0 && fds[1].revents != 0) {
      if (!read_some(err_, err_buf_)) close_fd(err_);
      if (stderr_sink != nullptr) stderr_sink->append(err_buf_);
      err_buf_.clear();
    }
  }
}

Exit Child::wait() {
  if (exit_) return *exit_;
  if (pid_ <= 0) return {};
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  exit_ = decode_status(status);
  return *exit_;
}

Result<std::optional<Exit>> Child::try_wait() {
  if (exit_) return std::optional<Exit>(*exit_);
  if (pid_ <= 0) return failure("no child process");
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return failure(std::string(std::strerror(errno)));
  if (got == 0) return std::optional<Exit>();
  exit_ = decode_status(status);
  return std::optional<Exit>(*exit_);
}

void Child::kill(int signal) {
  if (pid_ > 0 && !exit_) ::kill(pid_, signal);
}

Result<Output> run(const std::vector<std::string>& argv, std::string_view input, const SpawnOptions& options,
                   const std::atomic<bool>* cancel) {
  auto child = Child::spawn(argv, options);
  if (!child) return failure(child.error());
  Output out;
  // Input goes through its own thread so that a child writing a lot before reading cannot deadlock us.
  std::thread feeder;
  if (!input.empty()) {
    feeder = std::thread([&] {
      (void)child->write_stdin(input);
      child->close_stdin();
    });
  } else {
    child->close_stdin();
  }
  bool finished = child->drain_lines([&](std::string_view l) { out.stdout_text.append(l).push_back('\n'); },
                                     [&](std::string_view l) { out.stderr_text.append(l).push_back('\n'); }, cancel);
  if (feeder.joinable()) {
    if (!finished) child->kill();
    feeder.join();
  }
  out.exit = child->wait();
  if (!finished) return failure("Cancelled");
  return out;
}

}  // namespace tamrix::process
