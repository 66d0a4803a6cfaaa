#include "support/fs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrix::fs {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status atomic_write(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  const auto fail = [&](const std::string& why) { return failure("Failed to write " + target.string() + ": " + why); };
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Built by appending: GCC 12 at -O3 reports a false -Wrestrict for "." + std::string.
  std::string temp_name = ".";
  temp_name += target.filename().string();
  temp_name += ".tmp-XXXXXX";
  std::string templ = (dir / temp_name).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(errno_text(errno));
  const std::string tmp(name.data());
  auto cleanup = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(why);
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return cleanup(errno_text(errno));
  if (auto st = write_all(fd, bytes); !st) return cleanup(st.error());
  if (::fsync(fd) != 0) return cleanup(errno_text(errno));
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  // The rename itself must survive a power cut too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("Failed to read " + path.string() + ": " + errno_text(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return failure("Failed to read " + path.string() + ": read error");
  return std::move(ss).str();
}

std::filesystem::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix, const std::filesystem::path& parent) {
  std::filesystem::path base = parent.empty() ? temp_root() : parent;
  std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(name.data()) == nullptr)
    return failure("Failed to create temporary folder in " + base.string() + ": " + errno_text(errno));
  return PrivateTempDir(std::filesystem::path(name.data()));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path PrivateTempDir::release() {
  auto p = std::move(path_);
  path_.clear();
  return p;
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  std::error_code ec;
  auto r = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) return false;
  auto c = std::filesystem::absolute(candidate, ec).lexically_normal();
  if (ec) return false;
  auto strip = [](std::filesystem::path p) {
    auto s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return std::filesystem::path(s);
  };
  r = strip(r);
  c = strip(c);
  auto ri = r.begin(), ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci) {
    if (ci == c.end() || *ri != *ci) return false;
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (text::is_valid_utf8(native)) return native;
  return text::utf16_to_utf8(text::utf8_to_utf16(native));
}

}  // namespace tamrix::fs
