/*
 * Mixes the input into a four-word state as little-endian eight-byte words, adds a last word
 * holding the leftover bytes and the length, and folds the state into 64 bits.
 */
#include "support/sip_hash.hpp"

#include <bit>
#include <cstddef>

namespace tamrix {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t sip_hash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Built byte by byte from the highest down, so neither the machine's byte order nor the
    // alignment of the input affects the hash.
    for (int j = 7; j >= 0; --j) m = (m << 8) | bytes[i + static_cast<std::size_t>(j)];
    s.compress(m);
  }
  // The length modulo 256 takes the top byte, leaving room for up to seven leftover bytes: for 11
  // bytes, bytes 8 to 10 fill bits 0 to 23.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t j = 0; whole + j < bytes.size(); ++j)
    last |= static_cast<std::uint64_t>(bytes[whole + j]) << (8 * j);
  s.compress(last);
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t sip_hash_1_3(std::string_view text) {
  return sip_hash_1_3(0, 0, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace tamrix
