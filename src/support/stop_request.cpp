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

void on_stop_signal(int signal) {
  // A child between its fork and its exec still has this handler; its signals are its own.
  if (::getpid() != stop_process) return;
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto written = ::write(stop_pipe_write, &number, 1);
  errno = saved;
}

}  // namespace

Status on_stop_request(std::function<void(std::string_view signal)> stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return failure(std::string("cannot watch for stop requests: ") + std::strerror(errno));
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
    for (const auto& [signal, name] : STOP_SIGNALS) ::signal(signal, SIG_DFL);
    for (const auto& [signal, name] : STOP_SIGNALS)
      if (signal == number) stop(name);
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const auto& [signal, name] : STOP_SIGNALS)
    if (::sigaction(signal, &action, nullptr) != 0)
      return failure(std::string("cannot watch for stop requests: ") + std::strerror(errno));
  return {};
}

}  // namespace tamrix::process
