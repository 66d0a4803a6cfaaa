#include "support/stop_request.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace tamrix::process {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 3> STOP_SIGNALS = {
    {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

int stop_pipe_write = -1;
pid_t stop_process = 0;
// The signals this handler was installed for; the ones inherited as ignored are not among them.
std::array<bool, STOP_SIGNALS.size()> caught{};

void on_stop_signal(int signal) {
  // A child between its fork and its exec still has this handler; its signals are its own.
  if (::getpid() != stop_process) return;
  const int saved = errno;
  // From now on a stop signal takes its default action, before this one is even read: a second one
  // ends a program whose exit hangs.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i)
    if (caught[i]) ::sigaction(STOP_SIGNALS[i].first, &fallback, nullptr);
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto written = ::write(stop_pipe_write, &number, 1);
  errno = saved;
}

Status cannot_watch() { return failure(std::string("cannot watch for stop requests: ") + std::strerror(errno)); }

}  // namespace

Status on_stop_request(std::function<void(std::string_view signal)> stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return cannot_watch();
  // Only the write end: the watching thread blocks on the read end, the handler never does.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    const Status failed = cannot_watch();
    ::close(fds[0]);
    ::close(fds[1]);
    return failed;
  }
  stop_pipe_write = fds[1];
  stop_process = ::getpid();
  std::thread([read_end = fds[0], stop = std::move(stop)] {
    pthread_setname_np(pthread_self(), "tamrix-stop");
    unsigned char number = 0;
    ssize_t got = 0;
    do {
      got = ::read(read_end, &number, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return;
    for (const auto& [signal, name] : STOP_SIGNALS)
      if (signal == number) stop(name);
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const auto& [signal, name] : STOP_SIGNALS) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < STOP_SIGNALS.size(); ++i) {
    const int signal = STOP_SIGNALS[i].first;
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) != 0) return cannot_watch();
    // Started ignoring it (nohup, a background job of a shell without job control): it stays ignored.
    if (inherited.sa_handler == SIG_IGN) continue;
    caught[i] = true;
    if (::sigaction(signal, &action, nullptr) != 0) return cannot_watch();
  }
  return {};
}

}  // namespace tamrix::process
