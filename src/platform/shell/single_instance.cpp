// Single instance over a Unix socket in the user's runtime folder (mode 0700, so only this user
// can reach it). The first instance listens; a later launch connects, sends one JSON line with its
// arguments and working folder, waits for "ok" and ends with status 0 before any window exists.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"

namespace tamrix::shell {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

constexpr std::string_view INSTANCE_LOG_TARGET = "tamrix_shell::single_instance";

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return true;
}

// -1 when nobody listens (errno set).
int connect_to(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(addr, path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_line(int fd, std::size_t limit) {
  std::string out;
  char c;
  while (out.size() < limit) {
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    out.push_back(c);
  }
  return out;
}

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(SecondLaunchCallback callback, std::function<void()> handed_over)
      : callback_(std::move(callback)), handed_over_(std::move(handed_over)) {}
  ~SingleInstancePlugin() override {
    if (listen_fd_ >= 0) {
      ::shutdown(listen_fd_, SHUT_RDWR);
      ::close(listen_fd_);
    }
    if (thread_.joinable()) thread_.join();
    if (!socket_.empty()) {
      std::error_code ec;
      std::filesystem::remove(socket_, ec);
    }
  }
  std::vector<std::string> kinds() const override { return {"single-instance"}; }

  Status init(App& app) override {
    auto dir = app.path().runtime_dir();
    if (!dir) return failure("Failed to find the runtime folder: " + dir.error());
    if (auto st = fs::ensure_private_dir(*dir); !st) return st;
    std::filesystem::path path = *dir / "single-instance.sock";
    char cwd_buf[4096];
    std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (hand_over_to_running_instance(path, process_arguments(), cwd)) {
        if (handed_over_) handed_over_();
        std::fflush(nullptr);
        std::_Exit(0);
      }
      auto st = listen_on(path);
      if (st) break;
      if (errno != EADDRINUSE || attempt == 1) return st;
    }
    app_ = &app;
    thread_ = std::thread([this] { serve(); });
    return {};
  }

 private:
  Status listen_on(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // nobody answered on it: a leftover of a crashed run
    sockaddr_un addr;
    if (!fill_address(addr, path)) return failure("the single-instance socket path is too long: " + path.string());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("Failed to create the single-instance socket: ") + std::strerror(errno));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return failure(std::string("Failed to listen on ") + path.string() + ": " + std::strerror(e));
    }
    ::chmod(path.c_str(), 0600);
    listen_fd_ = fd;
    socket_ = path;
    return {};
  }

  void serve() {
    while (true) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // closed
      }
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string line = read_line(fd, 1 << 20);
      // Any local process can write here: the message is read with the depth-limited reader and
      // checked field by field, so a wrong type is refused instead of ending the program.
      auto parsed = json::parse(line);
      const bool well_formed = parsed && parsed->is_object() && parsed->contains("args") &&
                               (*parsed)["args"].is_array() &&
                               (!parsed->contains("cwd") || (*parsed)["cwd"].is_string());
      if (well_formed) {
        const nlohmann::json& msg = *parsed;
        std::vector<std::string> args;
        for (const auto& a : msg["args"])
          if (a.is_string()) args.push_back(a.get<std::string>());
        std::string cwd = msg.contains("cwd") ? msg["cwd"].get<std::string>() : std::string();
        App* app = app_;
        auto cb = callback_;
        app->frontend().post([app, cb, args = std::move(args), cwd]() mutable {
          if (cb) cb(*app, std::move(args), std::move(cwd));
        });
        write_all(fd, "ok\n");
      } else {
        log_warn(INSTANCE_LOG_TARGET,
                 "Ignoring a malformed message from a second launch: " +
                     (parsed ? std::string("expected {\"args\": [text, ...], \"cwd\": text}") : parsed.error()));
      }
      ::close(fd);
    }
  }

  SecondLaunchCallback callback_;
  std::function<void()> handed_over_;
  App* app_ = nullptr;
  int listen_fd_ = -1;
  std::filesystem::path socket_;
  std::thread thread_;
};

}  // namespace

Status hand_over_to_running_instance(const std::filesystem::path& socket, const std::vector<std::string>& args,
                                     const std::string& cwd) {
  int fd = connect_to(socket);
  if (fd < 0) return failure(std::string("no running instance: ") + std::strerror(errno));
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  nlohmann::json msg = {{"args", args}, {"cwd", cwd}};
  bool ok = write_all(fd, json::dump(msg) + "\n") && read_line(fd, 16) == "ok";
  ::close(fd);
  if (!ok) return failure("the running instance did not answer");
  return {};
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondLaunchCallback callback, std::function<void()> handed_over) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback), std::move(handed_over));
}

}  // namespace tamrix::shell
