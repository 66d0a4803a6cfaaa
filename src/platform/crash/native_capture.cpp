/*
 * Links the application to its reporter process and, on a fatal signal, passes on what can only be
 * read inside the dying process. connect_to_reporter yields a socket and attach_native_capture
 * publishes it in connection_fd, which breadcrumbs, the normal end and the signal handler read;
 * until then they find -1 and send nothing. At a crash the handler sends the memory map in pieces,
 * then one record, and lets the signal end the process. The static buffers it fills are guarded by
 * the handling flag.
 */
#include "platform/crash/native_capture.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/fatal_message.hpp"
#include "support/time.hpp"

namespace tamrix::crash {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t MAX_BREADCRUMB_MESSAGE = 4000;

std::atomic<int> connection_fd{-1};
// Set by the first fatal signal and not cleared again, so the static buffers below have a single
// writer.
std::atomic<bool> handling{false};

// Static, so that the handler neither allocates nor needs much stack.
alignas(16) unsigned char alternate_stack[64 * 1024];
// One byte for the kind, then up to 4096 bytes of the map.
char maps_piece[1 + 4096];
CrashRecord record;
void* frames[MAX_FRAMES];

// Zero means the address is not known on this architecture; the handler then keeps the whole
// stack, its own frames included.
std::uint64_t interrupted_pc(void* context) {
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

// A packet goes out whole or not at all, so only an interrupted call is repeated. Other errors,
// such as the send timeout or a reporter that is gone, drop the message; MSG_NOSIGNAL keeps the
// latter from raising SIGPIPE.
void send_message(int fd, const void* data, std::size_t size) {
  while (::send(fd, data, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  // A second thread that faults while the first reports waits for the end the first brings.
  if (handling.exchange(true)) {
    while (true) ::pause();
  }
  const int saved_errno = errno;
  if (const int fd = connection_fd.load(); fd >= 0) {
    if (const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); maps >= 0) {
      maps_piece[0] = 'M';
      for (ssize_t n; (n = ::read(maps, maps_piece + 1, sizeof maps_piece - 1)) != 0;) {
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        send_message(fd, maps_piece, static_cast<std::size_t>(n) + 1);
      }
      ::close(maps);
    }
    record.signal = signal;
    record.code = info != nullptr ? info->si_code : 0;
    record.fault_address = info != nullptr ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
    record.pid = ::getpid();
    record.thread_id = ::syscall(SYS_gettid);
    ::prctl(PR_GET_NAME, record.thread_name, 0, 0, 0);
    const int n = ::backtrace(frames, static_cast<int>(MAX_FRAMES));
    // The handler's own frames and the kernel's trampoline come first; the stack proper begins at the
    // interrupted instruction.
    int first = 0;
    // With n = 10 and the interrupted instruction at frames[3], frames 3 to 9 are stored and
    // frame_count becomes 7. Without a match first stays 0 and all ten are kept.
    if (const std::uint64_t pc = interrupted_pc(context); pc != 0) {
      for (int i = 0; i < n; ++i) {
        if (reinterpret_cast<std::uint64_t>(frames[i]) == pc) {
          first = i;
          break;
        }
      }
    }
    record.frame_count = 0;
    for (int i = first; i < n; ++i) record.frames[record.frame_count++] = reinterpret_cast<std::uint64_t>(frames[i]);
    const char* fatal = fatal_message();
    std::size_t kept = 0;
    // Stops one short of the array, so a long text is cut to 511 bytes and the terminator still
    // fits.
    for (; kept + 1 < sizeof record.fatal_message && fatal[kept] != '\0'; ++kept)
      record.fatal_message[kept] = fatal[kept];
    record.fatal_message[kept] = '\0';
    send_message(fd, &record, sizeof record);
  }
  // The default action ends the process with the same signal: raised again for a signal sent from
  // outside, met again on return for a fault.
  struct sigaction fallback {};
  // The signal is blocked while its handler runs, so the one raised below stays pending and meets
  // the default action on return.
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
  errno = saved_errno;
}

}  // namespace

int connect_to_reporter(const std::string& socket_path, int reporter) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than sun_path, so that the zeroed address keeps a
  // terminating NUL.
  if (socket_path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // waitpid gives 0 while the child still runs; its pid (which also reaps it) or an error ends
    // the attempt.
    if (int status = 0; ::waitpid(reporter, &status, WNOHANG) != 0) return -1;  // it ended without serving
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // A reporter that stops reading must not hold a crashing process forever.
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      return fd;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

void attach_native_capture(int connection, const std::optional<Session>& session) {
  if (session) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - session->started_at).count();
    // Sent before connection_fd is published, so no breadcrumb can overtake it.
    const std::string hello =
        "H" + nlohmann::json{{"sid", session->sid}, {"started", session->started}, {"elapsed", elapsed}}.dump();
    send_message(connection, hello.data(), hello.size());
  }
  // The first call loads the unwinder (and allocates); the handler's call must not.
  void* warm[2];
  (void)::backtrace(warm, 2);
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  // Published before the handlers go in, so a crash right after their installation finds the
  // socket.
  connection_fd.store(connection);
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // SA_ONSTACK moves the handler to the alternate stack, so that a stack overflow on the attaching
  // thread can still be reported.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (const int s : FATAL_SIGNALS) ::sigaction(s, &action, nullptr);
}

void forward_breadcrumb(std::string_view level, std::string_view category, std::string_view message) {
  const int fd = connection_fd.load();
  if (fd < 0) return;
  // The cut counts bytes and may split a UTF-8 character; the replace handler writes a substitute
  // character for the broken rest, where the default would throw.
  const std::string text = "B" + nlohmann::json{{"timestamp", time::rfc3339_utc(time::now())},
                                                {"level", level},
                                                {"category", category},
                                                {"message", message.substr(0, MAX_BREADCRUMB_MESSAGE)}}
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  send_message(fd, text.data(), text.size());
}

// The connection stays open here; the reporter notes the mark and goes on reading until the socket
// closes.
bool announce_normal_end() {
  const int fd = connection_fd.load();
  if (fd < 0) return false;
  send_message(fd, "E", 1);
  return true;
}

}  // namespace tamrix::crash
