/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked, and writes it as
 * hexadecimal; the UUID is sixteen such bytes with two digits overwritten.
 */
#include "support/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "support/fatal.hpp"

namespace tamrix {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fatal("the kernel supplied no random bytes");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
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
  // Keeps the two low bits of the random digit and picks from 8, 9, a and b: 'e' is 14, 14 & 3 is
  // 2, which gives 'a'.
  hex[16] = VARIANT[(c >= 'a' ? c - 'a' + 10 : c - '0') & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace tamrix
