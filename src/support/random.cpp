#include "support/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "support/fatal.hpp"

namespace tamrix {

namespace {

std::vector<unsigned char> random_bytes(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fatal("the kernel supplied no random bytes");
    got += static_cast<std::size_t>(n);
  }
  return buf;
}

constexpr char HEX[] = "0123456789abcdef";

}  // namespace

std::string random_uuid_v4() {
  auto bytes = random_bytes(16);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(HEX[bytes[i] >> 4]);
    out.push_back(HEX[bytes[i] & 0x0F]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  const auto buf = random_bytes(bytes);
  static constexpr const char* hex = HEX;
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string random_uuid_v4() {
  std::string hex = random_hex(16);
  hex[12] = '4';  // the version
  static constexpr char VARIANT[] = "89ab";
  const char c = hex[16];
  hex[16] = VARIANT[(c >= 'a' ? c - 'a' + 10 : c - '0') & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace tamrix
