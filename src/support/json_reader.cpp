/*
 * Reads JSON text in one pass, into either a library value or a Node tree that keeps byte offsets,
 * and writes values back as text. Both readers share the Parser template, a recursive descent that
 * moves the index `i_` forward and stops at the first error with a code and a byte index. parse()
 * turns that pair into a line-and-column message, while parse_tree_into() hands the index on.
 * to_json() converts a tree under the same last-key-wins rule as parse(). The writers recurse
 * through append_json_at and replace malformed UTF-8, except dump_strict, which fails on it.
 */
#include "support/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "support/text.hpp"

namespace tamrix::json {
namespace {

// The Eof codes differ by what was due when the text ran out: "[1" gives EofList, but "[1," gives
// EofValue, because a comma promises another value.
enum class Code {
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicode,
  ControlChar,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimit,
};

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// code that lacks a text.
const char* message_of(Code code) {
  switch (code) {
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::EofValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedIdent: return "expected ident";
    case Code::ExpectedValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicode: return "invalid unicode code point";
    case Code::ControlChar: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimit: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when any of the eight bytes is '"', '\\' or below 0x20; also reports bytes >= 0x80.
inline bool word_needs_attention(std::uint64_t w, bool& non_ascii) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  non_ascii |= (w & highs) != 0;
  // XOR turns a matching byte into zero, so looking for a quote or a backslash becomes looking for
  // a zero byte.
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t slash = w ^ (ones * '\\');
  // Classic "has zero byte" / "has byte less than n" tests; only exact on bytes below 0x80, which is
  // all that matters because bytes >= 0x80 are never special.
  const std::uint64_t ascii = ~w & highs;
  const std::uint64_t zero_q = (quote - ones) & ~quote;
  const std::uint64_t zero_s = (slash - ones) & ~slash;
  // A subtraction borrows from the next byte only when the byte itself matched, so a wrongly
  // marked byte can appear only in a word that also holds a true match. The yes or no for the
  // whole word is therefore exact; which byte it was is left to the byte loop in string().
  const std::uint64_t below = (w - ones * 0x20) & ~w;
  return ((zero_q | zero_s | below) & ascii) != 0;
}

// Good for one text: a failure leaves the index and the depth count where they stood. `tree`
// selects at compile time between filling a Node and filling a library value, so the grammar and
// its errors are the same for both.
template <class Out>
class Parser {
  static constexpr bool tree = std::is_same_v<Out, Node>;

 public:
  explicit Parser(std::string_view text) : p_(text.data()), n_(text.size()) {}

  // Accepts exactly one value with whitespace around it; "1 2" fails with TrailingCharacters at
  // the 2.
  bool document(Out& out) {
    if (!value(out)) return false;
    if (skip_ws() != -1) return peek_fail(Code::TrailingCharacters);
    return true;
  }

  Code code = Code::ExpectedValue;
  std::size_t error_index = 0;

 private:
  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  // Starts one above the limit because an opening bracket decrements before it tests for zero:
  // max_depth nested levels pass, and the next one fails. Only a successful close gives the level
  // back.
  int remaining_depth_ = max_depth + 1;
  // Scratch space for library-value keys, shared by all nesting levels to reuse its capacity. Its
  // text must be copied into the map before value() runs, since a nested object overwrites it.
  std::string key_;

  // For errors noticed after the offending byte was consumed: `i_` already stands just past it.
  bool fail(Code c) {
    code = c;
    error_index = i_;
    return false;
  }
  // For errors noticed while the offending byte is only looked at. Counting it in makes the index
  // agree with fail(), and the cap keeps it inside the text at end of input.
  bool peek_fail(Code c) {
    code = c;
    error_index = std::min(n_, i_ + 1);
    return false;
  }

  // Returns the next significant byte without consuming it, or -1 at the end. Bytes come back as 0
  // to 255, so none can be mistaken for -1.
  int skip_ws() {
    while (i_ < n_) {
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        return c;
      }
    }
    return -1;
  }

  // Matches the rest of a literal whose first letter the caller consumed. "nul" ends as EofValue
  // and "nulx" as ExpectedIdent, with the wrong byte counted as consumed.
  bool ident(const char* rest, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) {
      if (i_ == n_) return fail(Code::EofValue);
      if (p_[i_++] != rest[k]) return fail(Code::ExpectedIdent);
    }
    return true;
  }

  bool value(Out& out) {
    const int c = skip_ws();
    // Taken after the whitespace, so [begin, end) covers the value's own bytes, quotes and
    // brackets included.
    if constexpr (tree) out.begin = i_;
    switch (c) {
      case -1: return peek_fail(Code::EofValue);
      case 'n':
        ++i_;
        if (!ident("ull", 3)) return false;
        if constexpr (tree) {
          out.kind = Node::Kind::Null;
        } else {
          out = nullptr;
        }
        break;
      case 't':
      case 'f': {
        ++i_;
        const bool b = c == 't';
        if (!(b ? ident("rue", 3) : ident("alse", 4))) return false;
        if constexpr (tree) {
          out.kind = Node::Kind::Bool;
          out.boolean = b;
        } else {
          out = b;
        }
        break;
      }
      case '-':
        ++i_;
        if (!number(false, out)) return false;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!number(true, out)) return false;
        break;
      case '"':
        ++i_;
        if constexpr (tree) {
          out.kind = Node::Kind::String;
          if (!string(out.text)) return false;
        } else {
          // The string is created empty inside the value and then decoded in place, which saves a
          // temporary and a move.
          out = nlohmann::json::value_t::string;
          if (!string(out.template get_ref<std::string&>())) return false;
        }
        break;
      case '[':
        if (--remaining_depth_ == 0) return peek_fail(Code::RecursionLimit);
        ++i_;
        if (!array(out)) return false;
        ++remaining_depth_;
        break;
      case '{':
        if (--remaining_depth_ == 0) return peek_fail(Code::RecursionLimit);
        ++i_;
        if (!object(out)) return false;
        ++remaining_depth_;
        break;
      default: return peek_fail(Code::ExpectedValue);
    }
    if constexpr (tree) {
      out.end = i_;
      // Reached only when the whole value was read. In a tree left by a failed parse, the
      // containers around the error therefore never get this mark.
      out.complete = true;
    }
    return true;
  }

  bool array(Out& out) {
    if constexpr (tree) {
      out.kind = Node::Kind::Array;
    } else {
      out = nlohmann::json::value_t::array;
    }
    auto& items = items_of(out);
    int c = skip_ws();
    if (c == -1) return peek_fail(Code::EofList);
    if (c == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      // The reference from back() stays valid during the recursion, because nested values append
      // to their own lists and not to this one.
      if (!value(items.back())) return false;
      c = skip_ws();
      if (c == -1) return peek_fail(Code::EofList);
      if (c == ']') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_fail(Code::ExpectedListCommaOrEnd);
      ++i_;
      // The byte after the comma is checked here so that "[1,]" reports a trailing comma; value()
      // would only say that it expected a value.
      c = skip_ws();
      if (c == ']') return peek_fail(Code::TrailingComma);
      if (c == -1) return peek_fail(Code::EofValue);
    }
  }

  bool object(Out& out) {
    if constexpr (tree) {
      out.kind = Node::Kind::Object;
    } else {
      out = nlohmann::json::value_t::object;
    }
    bool first = true;
    for (;;) {
      int c = skip_ws();
      if (c == -1) return peek_fail(Code::EofObject);
      if (c == '}') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return peek_fail(Code::ExpectedObjectCommaOrEnd);
        ++i_;
        c = skip_ws();
        if (c == -1) return peek_fail(Code::EofValue);
        if (c == '}') return peek_fail(Code::TrailingComma);
      }
      first = false;
      if (c != '"') return peek_fail(Code::KeyMustBeString);
      ++i_;
      if constexpr (tree) {
        // The tree keeps repeated keys as separate members, in source order. The member is added
        // before its key is read, so a failed parse can end with a member that has only part of
        // its data.
        Member& m = out.members.emplace_back();
        if (!string(m.key)) return false;
        // One past the key's closing quote, as an offset into the text.
        m.key_end = i_;
        if (!colon()) return false;
        if (!value(m.value)) return false;
      } else {
        if (!string(key_)) return false;
        if (!colon()) return false;
        auto& obj = out.template get_ref<nlohmann::json::object_t&>();
        // try_emplace copies the key, which frees key_ for nested objects. With a repeated key the
        // existing entry is filled again, so {"a":1,"a":2} yields 2.
        auto [it, inserted] = obj.try_emplace(key_);
        if (!inserted) it->second = nullptr;
        if (!value(it->second)) return false;
      }
    }
  }

  bool colon() {
    const int c = skip_ws();
    if (c == -1) return peek_fail(Code::EofObject);
    if (c != ':') return peek_fail(Code::ExpectedColon);
    ++i_;
    return true;
  }

  // After the opening quote. Appends the decoded text to `out` (cleared first).
  bool string(std::string& out) {
    out.clear();
    std::size_t start = i_;
    // Gathered while scanning so that pure ASCII strings skip the UTF-8 check. The word test may
    // also see bytes beyond the closing quote, which at worst causes a check that was not needed.
    bool non_ascii = false;
    for (;;) {
      // Skips eight plain bytes at a time. memcpy makes the read legal at any alignment, and the
      // length test keeps it inside the text.
      while (n_ - i_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_ + i_, 8);
        if (word_needs_attention(w, non_ascii)) break;
        i_ += 8;
      }
      while (i_ < n_) {
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        non_ascii |= c >= 0x80;
        ++i_;
      }
      if (i_ == n_) return fail(Code::EofString);
      const char c = p_[i_];
      if (c == '"') {
        // Plain bytes are not copied one by one: the run since `start` goes out in a single
        // append, here or when an escape interrupts it.
        out.append(p_ + start, i_ - start);
        ++i_;
        // Checked on the decoded text as a whole, once, at the closing quote.
        if (non_ascii && !text::is_valid_utf8(out)) return fail(Code::InvalidUnicode);
        return true;
      }
      if (c == '\\') {
        out.append(p_ + start, i_ - start);
        ++i_;
        if (!escape(out)) return false;
        start = i_;
        continue;
      }
      ++i_;
      return fail(Code::ControlChar);
    }
  }

  bool escape(std::string& out) {
    if (i_ == n_) return fail(Code::EofString);
    switch (p_[i_++]) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': return unicode_escape(out);
      default: return fail(Code::InvalidEscape);
    }
  }

  // Reads all four digits before judging them, so a bad digit is reported past the whole group.
  // With fewer than four bytes left the error is end of input, even when one of them is the
  // closing quote.
  bool hex4(std::uint32_t& v) {
    if (n_ - i_ < 4) {
      i_ = n_;
      return fail(Code::EofString);
    }
    v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(static_cast<unsigned char>(p_[i_ + k]));
      ok &= h >= 0;
      // The mask keeps the -1 of a bad digit from filling the upper bits; the value is not used
      // then, because `ok` is false.
      v = (v << 4) | static_cast<std::uint32_t>(h & 0xF);
    }
    i_ += 4;
    return ok || fail(Code::InvalidEscape);
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t first;
    if (!hex4(first)) return false;
    // The second half of a surrogate pair cannot come first.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail(Code::LoneLeadingSurrogate);
    if (first < 0xD800 || first > 0xDBFF) {
      text::append_scalar(out, static_cast<char32_t>(first));
      return true;
    }
    if (i_ == n_) return fail(Code::EofString);
    if (p_[i_] != '\\') {
      ++i_;
      return fail(Code::UnexpectedEndOfHexEscape);
    }
    ++i_;
    if (i_ == n_) return fail(Code::EofString);
    if (p_[i_] != 'u') {
      ++i_;
      return fail(Code::UnexpectedEndOfHexEscape);
    }
    ++i_;
    std::uint32_t second;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail(Code::LoneLeadingSurrogate);
    text::append_scalar(out, static_cast<char32_t>((((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000));
    return true;
  }

  // `i_` is at the first digit (the '-' already consumed when negative).
  bool number(bool positive, Out& out) {
    // Steps back over the sign, so that the double conversion sees the number as written.
    const std::size_t start = positive ? i_ : i_ - 1;
    if (i_ == n_) return fail(Code::EofValue);
    const auto first = static_cast<unsigned char>(p_[i_++]);
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
      // A leading zero must stand alone before any fraction or exponent: "0.5" passes and "05"
      // does not.
      if (i_ < n_ && is_digit(static_cast<unsigned char>(p_[i_]))) return peek_fail(Code::InvalidNumber);
    } else if (is_digit(first)) {
      significand = first - '0';
      while (i_ < n_ && is_digit(static_cast<unsigned char>(p_[i_]))) {
        const auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
        // Tests before multiplying, so the sum cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives the largest 64-bit value; a 6 does not, and the number becomes a
        // double.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          is_float = true;  // too wide for 64 bits: read as a double, like every other reader does
          while (i_ < n_ && is_digit(static_cast<unsigned char>(p_[i_]))) ++i_;
          break;
        }
        significand = significand * 10 + digit;
        ++i_;
      }
    } else {
      return fail(Code::InvalidNumber);
    }
    if (i_ < n_ && p_[i_] == '.') {
      is_float = true;
      ++i_;
      const std::size_t digits = i_;
      while (i_ < n_ && is_digit(static_cast<unsigned char>(p_[i_]))) ++i_;
      // At least one digit must follow the point: "1." is end of input, "1.x" is an invalid
      // number.
      if (i_ == digits) return peek_fail(i_ < n_ ? Code::InvalidNumber : Code::EofValue);
    }
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
      if (i_ == n_) return fail(Code::EofValue);
      if (!is_digit(static_cast<unsigned char>(p_[i_++]))) return fail(Code::InvalidNumber);
      while (i_ < n_ && is_digit(static_cast<unsigned char>(p_[i_]))) ++i_;
    }
    if (!is_float) {
      if (positive) {
        set_unsigned(out, significand);
      } else if (significand <= (std::uint64_t{1} << 63)) {
        // 2^63 has no positive signed counterpart, so it is mapped to the minimum directly instead
        // of being cast and negated.
        set_signed(out, significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                : -static_cast<std::int64_t>(significand));
      } else {
        // Below the signed minimum, the value is kept as a rounded double instead of failing.
        set_float(out, -static_cast<double>(significand));
      }
      return true;
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(p_ + start, p_ + i_, d);
    // from_chars reports too large and too small alike and leaves `d` alone. "1e400" must fail,
    // while "1e-400" becomes zero with its sign kept.
    if (ec == std::errc::result_out_of_range) {
      if (magnitude_overflows(start)) return fail(Code::NumberOutOfRange);
      d = positive ? 0.0 : -0.0;
    } else if (ec != std::errc{} || ptr != p_ + i_) {
      return fail(Code::InvalidNumber);
    }
    set_float(out, d);
    return true;
  }

  // For a number the double conversion refused: true when it is too large (rather than too small).
  bool magnitude_overflows(std::size_t start) const {
    // Works out the decimal exponent from the written digits alone, since no converted value
    // exists. It relies on number() having checked the syntax of [start, i_).
    std::size_t k = start;
    if (p_[k] == '-') ++k;
    long long point = 0;  // decimal exponent of the first non-zero digit, before the written exponent
    bool seen_nonzero = false;
    long long int_digits = 0;
    while (k < i_ && is_digit(static_cast<unsigned char>(p_[k]))) {
      if (p_[k] != '0' || seen_nonzero) {
        seen_nonzero = true;
        ++int_digits;
      }
      ++k;
    }
    if (seen_nonzero) {
      // 1234 has its first digit at 10^3, so four digits give 3; leading zeros are not counted.
      point = int_digits - 1;
    } else if (k < i_ && p_[k] == '.') {
      long long zeros = 0;
      for (std::size_t j = k + 1; j < i_ && is_digit(static_cast<unsigned char>(p_[j])); ++j) {
        if (p_[j] != '0') break;
        ++zeros;
      }
      // 0.001 has two zeros after the point, which gives -3.
      point = -(zeros + 1);
    }
    while (k < i_ && p_[k] != 'e' && p_[k] != 'E') ++k;
    long long exponent = 0;
    if (k < i_) {
      ++k;
      bool negative = false;
      if (p_[k] == '+' || p_[k] == '-') negative = p_[k++] == '-';
      // The cap keeps an exponent with very many digits from overflowing while leaving it far
      // outside the range of a double.
      for (; k < i_; ++k) exponent = std::min<long long>(exponent * 10 + (p_[k] - '0'), 1LL << 40);
      if (negative) exponent = -exponent;
    }
    // Only the sign matters, because the number is already known to be far from 1: 0.001e400 gives
    // -3 + 400, too large; 1234e-400 gives 3 - 400, too small.
    return point + exponent > 0;
  }

  // The list an array's values are appended to.
  static auto& items_of(Out& out) {
    if constexpr (tree) {
      return out.items;
    } else {
      return out.template get_ref<nlohmann::json::array_t&>();
    }
  }
  static void set_unsigned(Out& out, std::uint64_t v) {
    if constexpr (tree) {
      out.kind = Node::Kind::Unsigned;
      out.unsigned_value = v;
    } else {
      out = v;
    }
  }
  static void set_signed(Out& out, std::int64_t v) {
    if constexpr (tree) {
      out.kind = Node::Kind::Signed;
      out.signed_value = v;
    } else {
      out = v;
    }
  }
  static void set_float(Out& out, double v) {
    if constexpr (tree) {
      out.kind = Node::Kind::Float;
      out.float_value = v;
    } else {
      out = v;
    }
  }
};

}  // namespace

// Lines count from 1. The column is the number of bytes between the line start and `index`; as
// error indexes include the offending byte, it reads as that byte's 1-based column. Bytes are
// counted, not characters.
Position position_of(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view before = text.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  Position p;
  // Counts up to and including the last newline before the index; the rest of the line holds none.
  p.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start_of_line, '\n'));
  p.column = index - start_of_line;
  return p;
}

std::string position_suffix(std::string_view text, std::size_t index) {
  const Position p = position_of(text, index);
  // Appended, not concatenated: GCC 12 at -O3 reports a false -Wrestrict on chained operator+.
  std::string out = " at line ";
  out.append(std::to_string(p.line)).append(" column ").append(std::to_string(p.column));
  return out;
}

Result<nlohmann::json> parse(std::string_view text) {
  Parser<nlohmann::json> parser(text);
  nlohmann::json out;
  if (!parser.document(out)) {
    std::string message = message_of(parser.code);
    return failure(message.append(position_suffix(text, parser.error_index)));
  }
  return out;
}

// Drops the partial tree on failure; call parse_tree_into() to keep it.
std::expected<Node, SyntaxError> parse_tree(std::string_view text) {
  Node out;
  if (auto error = parse_tree_into(text, out)) return std::unexpected(std::move(*error));
  return out;
}

// Clears `out` first, then fills it in place, so after an error it still holds what was read up to
// that point. The error carries a byte index, which position_of() can turn into a line and column.
std::optional<SyntaxError> parse_tree_into(std::string_view text, Node& out) {
  Parser<Node> parser(text);
  out = Node{};
  if (!parser.document(out)) return SyntaxError{message_of(parser.code), parser.error_index};
  return std::nullopt;
}

namespace {
// Hands a child on the way its parent came: read-only from a const node, movable from one being
// given up.
template <class N>
decltype(auto) pass_on(N& part) {
  if constexpr (std::is_const_v<N>) {
    return static_cast<const Node&>(part);
  } else {
    return std::move(part);
  }
}

// One body serves both to_json() overloads. A movable node gives away its string values; object
// keys are copied in either case.
template <class N>
nlohmann::json convert(N&& node) {
  switch (node.kind) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Bool: return node.boolean;
    case Node::Kind::Unsigned: return node.unsigned_value;
    case Node::Kind::Signed: return node.signed_value;
    case Node::Kind::Float: return node.float_value;
    case Node::Kind::String: return std::forward<N>(node).text;
    case Node::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(node.items.size());
      for (auto& item : node.items) items.push_back(convert(pass_on<std::remove_reference_t<N>>(item)));
      return out;
    }
    case Node::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      // insert_or_assign lets a later duplicate replace an earlier one, which matches what parse()
      // does with the same text.
      for (auto& m : node.members) obj.insert_or_assign(m.key, convert(pass_on<std::remove_reference_t<N>>(m.value)));
      return out;
    }
  }
  return nullptr;
}
}  // namespace

nlohmann::json to_json(const Node& node) { return convert(node); }
nlohmann::json to_json(Node&& node) { return convert(std::move(node)); }

namespace {
// The bytes a string's text is checked at: those escaped, and those that start or continue a
// multi-byte sequence (kept only when well-formed). Every other byte is copied as it is.
constexpr std::array<bool, 256> stops_run = [] {
  std::array<bool, 256> stops{};
  for (std::size_t c = 0; c < stops.size(); ++c) stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return stops;
}();
}  // namespace

void append_string_body(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  // Bytes before `written` are out; the rest of the run up to `i` needs no change and goes in one append.
  std::size_t written = 0;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && !stops_run[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t at = i;
      // decode_scalar moves `i` past what it read, so `at` is kept to mark where the sequence
      // began.
      const char32_t scalar = text::decode_scalar(s, i);
      // U+FFFD can be the mark of a bad sequence or a character really present in the text. The
      // latter is exactly the three bytes EF BF BD and stays in the run; otherwise the bad bytes
      // are cut out and replaced.
      if (scalar != U'\uFFFD' || (i - at == 3 && s.compare(at, 3, "\xEF\xBF\xBD") == 0)) continue;
      out.append(s.data() + written, at - written);
      out.append("\xEF\xBF\xBD");
      written = i;
      continue;
    }
    // Flushes the run before the special byte, then moves `written` past it, so the raw byte
    // itself is never copied.
    out.append(s.data() + written, i - written);
    ++i;
    written = i;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(s.data() + written, s.size() - written);
}

void append_string_literal(std::string& out, std::string_view s) {
  out.push_back('"');
  append_string_body(out, s);
  out.push_back('"');
}

namespace {
// The shortest round-trip digits laid out as the interface's JSON writer lays them out: plain decimal
// (a whole number keeps ".0") while the magnitude is in [10^min_exp, 10^max_exp), otherwise exponent
// form without "+" or leading zeros ("1e16", "1.5e-7").
template <class F>
char* write_floating(char* first, F value, int min_exp, int max_exp) {
  // JSON has no notation for infinities or NaN, so they become null. The result is not
  // null-terminated; the returned pointer marks its end.
  if (!std::isfinite(value)) return std::copy_n("null", 4, first);
  char* p = first;
  if (std::signbit(value)) *p++ = '-';
  // Handled after the sign, so negative zero comes out as "-0.0".
  if (value == 0) return std::copy_n("0.0", 3, p);
  const F magnitude = std::fabs(value);
  char sci[40];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific).ptr;
  const char* const sci_begin = sci;
  const char* const e_at = std::find(sci_begin + 1, sci_end, 'e');
  // "d" or "d.ddd" (at most 17 digits), then the exponent, always signed: "e+16", "e-07".
  char digits[20];
  digits[0] = sci[0];
  // Leaves out the point: "1.25e-03" gives the digits 125, and "1e+16", which has no point, gives
  // just 1.
  char* const digits_end = e_at > sci_begin + 1 ? std::copy(sci_begin + 2, e_at, digits + 1) : digits + 1;
  const int length = static_cast<int>(digits_end - digits);
  int exponent = 0;
  // Starts past the exponent's sign; leading zeros vanish in the sum.
  for (const char* q = e_at + 2; q < sci_end; ++q) exponent = exponent * 10 + (*q - '0');
  if (e_at[1] == '-') exponent = -exponent;
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // For doubles the bounds are -5 and 16: 1e-5 has kk = -4 and prints as 0.00001, 1e-6 has kk = -5
  // and prints as 1e-6. At the top, 1e15 is still plain and 1e16 is not.
  if (kk > min_exp && kk <= max_exp) {
    // All digits lie before the point: 1500 has digits 15 and kk = 4, so two zeros are added,
    // giving 1500.0.
    if (kk >= length) {
      p = std::copy(digits, digits_end, p);
      p = std::fill_n(p, kk - length, '0');
      return std::copy_n(".0", 2, p);
    }
    // The point falls among the digits: 12.5 has digits 125 and kk = 2.
    if (kk > 0) {
      p = std::copy(digits, digits + kk, p);
      *p++ = '.';
      return std::copy(digits + kk, digits_end, p);
    }
    // The point comes before the digits: 0.00125 has kk = -2, so two zeros follow "0.".
    p = std::copy_n("0.", 2, p);
    p = std::fill_n(p, -kk, '0');
    return std::copy(digits, digits_end, p);
  }
  *p++ = digits[0];
  if (length > 1) {
    *p++ = '.';
    p = std::copy(digits + 1, digits_end, p);
  }
  *p++ = 'e';
  return std::to_chars(p, first + number_text_capacity, kk - 1).ptr;
}
}  // namespace

// `first` must have room for number_text_capacity bytes.
char* write_double(char* first, double value) { return write_floating(first, value, -5, 16); }
// Works on the float itself, so 0.1f prints as 0.1; widened to double first, it would print as
// 0.10000000149011612. Plain decimals run from 1e-6 to just under 1e13.
char* write_float(char* first, float value) { return write_floating(first, value, -6, 13); }
void append_double(std::string& out, double value) {
  char buf[number_text_capacity];
  out.append(buf, static_cast<std::size_t>(write_double(buf, value) - buf));
}
void append_float(std::string& out, float value) {
  char buf[number_text_capacity];
  out.append(buf, static_cast<std::size_t>(write_float(buf, value) - buf));
}

namespace {
// A template because json and ordered_json are distinct types. Each nested container takes one
// level of recursion.
template <class Json>
void append_json_at(std::string& out, const Json& value, int indent, int level) {
  using Type = nlohmann::json::value_t;
  // A negative indent means compact output with no line breaks; zero still breaks lines but adds
  // no spaces.
  const auto newline = [&](int depth) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
  };
  // The longest 64-bit integers take 20 characters, sign included, so the conversions below cannot
  // run out of room.
  char buf[24];
  switch (value.type()) {
    case Type::null: out.append("null"); return;
    case Type::boolean: out.append(value.template get<bool>() ? "true" : "false"); return;
    case Type::number_integer: {
      const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value.template get<std::int64_t>());
      out.append(buf, ptr);
      return;
    }
    case Type::number_unsigned: {
      const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value.template get<std::uint64_t>());
      out.append(buf, ptr);
      return;
    }
    case Type::number_float: append_double(out, value.template get<double>()); return;
    case Type::string: append_string_literal(out, value.template get_ref<const std::string&>()); return;
    case Type::array: {
      // Empty containers stay on one line, even in indented output.
      if (value.empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        newline(level + 1);
        append_json_at(out, item, indent, level + 1);
      }
      newline(level);
      out.push_back(']');
      return;
    }
    case Type::object: {
      if (value.empty()) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      // Members come in the container's own order: sorted by key for json, as inserted for
      // ordered_json.
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(level + 1);
        append_string_literal(out, key);
        out.append(indent < 0 ? ":" : ": ");
        append_json_at(out, item, indent, level + 1);
      }
      newline(level);
      out.push_back('}');
      return;
    }
    // Kinds with no JSON form of their own, such as binary, are left to the library's writer.
    default: out.append(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); return;
  }
}

template <class Json>
std::string dump_value(const Json& value, int indent) {
  std::string out;
  append_json_at(out, value, indent, 0);
  return out;
}
}  // namespace

void append_json(std::string& out, const nlohmann::json& value, int indent) { append_json_at(out, value, indent, 0); }

std::string dump(const nlohmann::json& value, int indent) { return dump_value(value, indent); }
std::string dump(const nlohmann::ordered_json& value, int indent) { return dump_value(value, indent); }

// dump() would quietly replace malformed UTF-8, so the library's strict writer runs first and
// throws on it. Its output is discarded, which means the value is serialized twice.
Result<std::string> dump_strict(const nlohmann::json& value, int indent) {
  try {
    (void)value.dump();  // only for its UTF-8 check and message
  } catch (const nlohmann::json::exception& e) {
    return failure(e.what());
  }
  return dump(value, indent);
}

}  // namespace tamrix::json
