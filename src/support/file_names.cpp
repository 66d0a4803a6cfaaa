#include "support/file_names.hpp"

#include <cstdio>

#include "support/sip_hash.hpp"

namespace tamrix::fs {
namespace {

constexpr std::size_t HASH_PART = 17;  // "-" and 16 hexadecimal digits

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string fitting_file_name(std::string_view base, std::string_view suffix, std::size_t reserve) {
  const std::size_t room = NAME_MAX_BYTES > reserve ? NAME_MAX_BYTES - reserve : 0;
  if (base.size() + suffix.size() <= room) return std::string(base) + std::string(suffix);
  std::size_t keep = room > suffix.size() + HASH_PART ? room - suffix.size() - HASH_PART : 0;
  // Never half a character: a name is still text after the cut. (The base is longer than `keep`.)
  while (keep > 0 && is_continuation(base[keep])) --keep;
  char hash[HASH_PART + 1];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(sip_hash_1_3(base)));
  return std::string(base.substr(0, keep)) + hash + std::string(suffix);
}

std::string partial_file_name(std::string_view base, std::string_view suffix) {
  return fitting_file_name(std::string(PARTIAL_FILE_PREFIX) + std::string(base), suffix, 0);
}

bool is_partial_file_name(std::string_view name) { return name.starts_with(PARTIAL_FILE_PREFIX); }

}  // namespace tamrix::fs
