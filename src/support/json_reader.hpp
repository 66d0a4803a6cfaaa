// Our JSON text reader. Everything the program reads from outside (worker lines, stored documents,
// service replies) comes through here, so it must stay safe on hostile input: nesting is bounded,
// numbers that do not fit a double are refused, and strings must be well-formed UTF-8. Failures carry
// the same texts and positions everywhere, because callers pass them on to the user unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tamrix::json {

// Arrays and objects may be nested this deep; the next level is refused.
inline constexpr int max_depth = 127;

// Parses exactly one JSON value (whitespace around it allowed). Objects keep one entry per key, the
// last one written; integers stay unsigned when not negative, signed when negative, and numbers with a
// fraction or an exponent (or too large for 64 bits) become doubles. The failure text ends with
// " at line {line} column {column}".
Result<nlohmann::json> parse(std::string_view text);

// A syntax failure without its position suffix, for callers that report positions themselves.
struct SyntaxError {
  std::string message;
  std::size_t index = 0;  // byte offset the position is computed from
};

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};
// Line counted from 1; column is the number of bytes of that line before `index`, so that the
// character ending at `index` has that column.
Position position_of(std::string_view text, std::size_t index);
// " at line {line} column {column}".
std::string position_suffix(std::string_view text, std::size_t index);

// The parsed form that keeps what nlohmann::json loses: object members in document order with
// repeated keys kept, and the byte range of every value. Record readers work on it when they read
// directly from text, so that duplicate keys are refused and failures get positions.
struct Member;
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<Member> members;
  std::size_t begin = 0;  // offset of the value's first byte
  std::size_t end = 0;    // offset just past its last byte
  bool complete = false;  // false for a value the text broke off inside (see parse_tree_into)
};
struct Member {
  std::string key;
  std::size_t key_end = 0;  // offset just past the key's closing quote; 0 while the key is unfinished
  Node value;
};

std::expected<Node, SyntaxError> parse_tree(std::string_view text);
// Like parse_tree, but on a syntax failure `out` keeps what was read before it: the values finished
// before the failure are complete, the ones it broke off are not. A reader that walks the text in
// document order can so report an earlier failure of its own before the syntax failure.
std::optional<SyntaxError> parse_tree_into(std::string_view text, Node& out);
// The tree as a value; of repeated keys the last one wins, as in parse().
nlohmann::json to_json(const Node& node);
nlohmann::json to_json(Node&& node);

// Writes a JSON string literal (quotes included) the way nlohmann::json::dump does; bytes that are not
// well-formed UTF-8 become U+FFFD instead of failing.
void append_string_literal(std::string& out, std::string_view text);
// The same without the quotes.
void append_string_body(std::string& out, std::string_view text);
// Shortest text that reads back as the same double; integral values keep a ".0" ("1700000000000.0",
// "-0.0"); exponent form only outside 1e-5 <= |x| < 1e16 ("1e16", "1.5e-7"); non-finite is "null".
void append_double(std::string& out, double value);
// The same for a float, with its own shortest digits (0.1f is "0.1"); exponent form outside
// 1e-6 <= |x| < 1e13.
void append_float(std::string& out, float value);
// append_double and append_float into a buffer of number_text_capacity chars; the end of the text.
inline constexpr std::size_t number_text_capacity = 32;
char* write_double(char* first, double value);
char* write_float(char* first, float value);
// The one way to write a free value (one that is not a record: records::write_text writes those):
// compact JSON text, or indented by `indent` blanks per level when indent >= 0 (the layout of
// nlohmann::json::dump), with numbers written by append_double and strings by append_string_literal,
// so that it never throws: bytes that are not well-formed UTF-8 become U+FFFD. An ordered_json keeps
// its members in insertion order.
std::string dump(const nlohmann::json& value, int indent = -1);
std::string dump(const nlohmann::ordered_json& value, int indent = -1);
void append_json(std::string& out, const nlohmann::json& value, int indent = -1);
// Like dump, but text that is not well-formed UTF-8 fails with nlohmann's message instead of being
// replaced.
Result<std::string> dump_strict(const nlohmann::json& value, int indent = -1);

}  // namespace tamrix::json
