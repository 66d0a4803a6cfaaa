#include "app/crash_reporter.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/random.hpp"

extern char** environ;

namespace tamrix::app {
namespace {

// How long the reporter waits for its application to connect.
constexpr int CONNECT_WAIT_MS = 10000;

bool make_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

std::string random_id() { return random_hex(8); }

}  // namespace

bool serve_crash_reporter(const std::string& socket_path) {
  sockaddr_un addr;
  if (!make_address(addr, socket_path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, CONNECT_WAIT_MS) == 1) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      // The application never writes; the connection closes when it is gone, however it ends.
      char buf[256];
      while (true) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      ::close(client);
    }
  }
  ::close(fd);
  ::unlink(socket_path.c_str());
  return true;
}

bool start_crash_reporter() {
  std::string path = (fs::temp_root() / ("temp-socket-" + random_id())).string();
  std::string exe = process::current_executable().string();
  std::string arg = "--crash-reporter-server=" + path;
  char* argv[] = {exe.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // Not a managed child: it must outlive a crash of this process to report it.
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  sockaddr_un addr;
  if (!make_address(addr, path)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;  // kept open
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tamrix::app
