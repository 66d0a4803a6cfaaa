/*
 * Decodes UTF-8 to scalars and back, and trims, strips or filters text by whole scalars, so a
 * multi-byte character is never cut in half. Forward loops let text::decode_scalar move the
 * position on, while loops from the end find the previous scalar with prev_start. The functions
 * that return a string_view return a slice of their argument, so its bytes must outlive the
 * result.
 */
#include "normalize/chars.hpp"

namespace tamrix::normalize {

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out += text::decode_scalar(utf8, pos);
  return out;
}

std::string to_utf8(std::u32string_view t) {
  std::string out;
  out.reserve(t.size() * 3);
  for (char32_t c : t) text::append_scalar(out, c);
  return out;
}

namespace {
// Byte offset of the scalar before `end`.
std::size_t prev_start(std::string_view s, std::size_t end) {
  // `end` must be above 0, or the subtraction wraps. Continuation bytes (10xxxxxx) are stepped
  // over, so from the end of the three-byte 。 it goes back to its first byte.
  std::size_t p = end - 1;
  while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
  return p;
}
}  // namespace

std::string_view strip_end_chars(std::string_view s, std::u32string_view set) {
  std::size_t end = s.size();
  while (end > 0) {
    // decode_scalar moves q, so p keeps the start of the scalar, which becomes the new end if it
    // is removed.
    std::size_t p = prev_start(s, end), q = p;
    char32_t c = text::decode_scalar(s, q);
    if (set.find(c) == std::u32string_view::npos) break;
    end = p;
  }
  return s.substr(0, end);
}

std::string_view strip_start_chars(std::string_view s, std::u32string_view set) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t q = pos;
    char32_t c = text::decode_scalar(s, q);
    if (set.find(c) == std::u32string_view::npos) break;
    pos = q;
  }
  return s.substr(pos);
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t q = pos;
    if (!text::is_white_space(text::decode_scalar(s, q))) break;
    pos = q;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t p = prev_start(s, end), q = p;
    if (!text::is_white_space(text::decode_scalar(s, q))) break;
    end = p;
  }
  return s.substr(0, end);
}

char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t pos = 0;
  return text::decode_scalar(s, pos);
}

char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t p = prev_start(s, s.size());
  return text::decode_scalar(s, p);
}

std::string remove_white_space(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t c = text::decode_scalar(s, pos);
    // Copies the original bytes instead of encoding the scalar again.
    if (!text::is_white_space(c)) out.append(s.substr(start, pos - start));
  }
  return out;
}

}  // namespace tamrix::normalize
