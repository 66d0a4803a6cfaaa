#include "support/net_address.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace tamrix::net {
namespace {

std::string bare_address(std::string_view text) {
  std::string ip(text);
  if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  if (auto zone = ip.find('%'); zone != std::string::npos) ip.resize(zone);
  return ip;
}

}  // namespace

bool is_internal_address(std::string_view text) {
  const std::string ip = bare_address(text);
  unsigned char b[16];
  auto v4_internal = [](const unsigned char* a) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 100 && (a[1] & 0xC0) == 64) || a[0] >= 224;
  };
  if (::inet_pton(AF_INET, ip.c_str(), b) == 1) return v4_internal(b);
  if (::inet_pton(AF_INET6, ip.c_str(), b) != 1) return false;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, mapped, 12) == 0) return v4_internal(b + 12);
  bool zero_head = true;
  for (int i = 0; i < 15; ++i) zero_head = zero_head && b[i] == 0;
  if (zero_head && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  return (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC || b[0] == 0xFF;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  const std::string ip = bare_address(host);
  unsigned char b[16];
  if (::inet_pton(AF_INET, ip.c_str(), b) == 1) return b[0] == 127;
  if (::inet_pton(AF_INET6, ip.c_str(), b) != 1) return false;
  bool zero_head = true;
  for (int i = 0; i < 15; ++i) zero_head = zero_head && b[i] == 0;
  return zero_head && b[15] == 1;
}

}  // namespace tamrix::net
