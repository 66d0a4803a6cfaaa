// SipHash-1-3 (one compression round, three finalisation rounds): the stable 64-bit hash behind
// database initialisation keys, derived file names and speaker codes. Those callers only need the
// hash to be the same on every run and machine, so they pass zero keys. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tamrix {

std::uint64_t sip_hash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> bytes);

// The bytes of `text` with both keys zero.
std::uint64_t sip_hash_1_3(std::string_view text);

}  // namespace tamrix
