#include "export/davinci_plugin_secret.hpp"

#include <cerrno>
#include <cstring>

#include "support/fs.hpp"
#include "support/random.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrix::davinci {
namespace {

constexpr std::size_t SECRET_HEX_LENGTH = PLUGIN_SECRET_BYTES * 2;

bool well_formed(std::string_view text) {
  if (text.size() != SECRET_HEX_LENGTH) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Result<std::string> create_plugin_secret(const std::filesystem::path& plugin_dir) {
  std::string secret = random_hex(PLUGIN_SECRET_BYTES);
  if (auto st = fs::write_new_private_file(plugin_dir / PLUGIN_SECRET_FILE_NAME, secret); !st)
    return failure(st.error());
  return secret;
}

Result<std::string> read_plugin_secret(const std::filesystem::path& plugin_dir) {
  const std::filesystem::path path = plugin_dir / PLUGIN_SECRET_FILE_NAME;
  const auto fail = [&](std::string_view why) {
    return failure("Failed to read " + fs::path_text(path) + ": " + std::string(why));
  };
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  // One byte more than a secret with a line break, so an oversized file is noticed without reading it all.
  char buf[SECRET_HEX_LENGTH + 2];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string_view text(buf, got);
  // A line break added by an editor or a packer is not part of the secret.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!well_formed(text)) return fail("not a valid plug-in secret");
  return std::string(text);
}

bool secrets_equal(std::string_view offered, std::string_view expected) {
  // Every byte of `expected` is visited whatever `offered` holds; the length difference joins the result
  // instead of returning early.
  unsigned char diff = offered.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char a = i < offered.size() ? static_cast<unsigned char>(offered[i]) : 0;
    diff |= static_cast<unsigned char>(a ^ static_cast<unsigned char>(expected[i]));
  }
  // Keep the optimiser from turning the loop into an early-exit comparison.
  volatile unsigned char sink = diff;
  return sink == 0 && !expected.empty();
}

}  // namespace tamrix::davinci
