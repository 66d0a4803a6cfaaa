// The reader, the writer and the typed description of every record, derived from its field table
// (records/fields.hpp, which explains how a table is written).
//
// write() gives an nlohmann::json, whose objects sort their keys; write_text() walks the field tables
// and keeps the declared order, so text that leaves the process should come from write_text().
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"
#include "support/json_reader.hpp"
#include "support/result.hpp"

namespace tamrix::records {

// ---- helpers shared by every reader (record.cpp) ----
namespace detail {
using Kind = json::Node::Kind;

enum class Mode : std::uint8_t {
  Value,    // a parsed nlohmann::json: no positions
  Text,     // read straight from text: positions, duplicate keys seen
  Content,  // inside a tagged union: held entries, no positions
};

// Joins texts by appending: GCC 12 at -O3 reports a false -Wrestrict on chained operator+.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// Rust-style debug quoting of a text inside failure messages.
std::string debug_quoted(std::string_view s);
std::string integer_text(std::uint64_t v);
std::string integer_text(std::int64_t v);
std::string float_text(double v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);
std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count);
// Failure texts of the record readers, built out of line so that each record's reader stays small.
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
std::string too_few_elements(std::size_t index, std::string_view record_name, std::size_t count);

// A field's keys, for finding the field that a member's key names.
struct FieldKeys {
  std::string_view key;
  std::string_view second;
};
// Index of the first field whose key or second spelling is `key`; `count` when none is.
std::size_t find_field(const FieldKeys* fields, std::size_t count, std::string_view key);

// Read access to a parsed value, the same for nlohmann::json and for the text tree. A view over a value
// the reader was handed over (an rvalue, or the tree read_text builds) moves texts out instead of
// copying them; each part of the value is taken at most once.
class ValueView {
 public:
  ValueView(const nlohmann::json& j, Mode mode, bool owned = false) : j_(&j), mode_(mode), owned_(owned) {}
  Kind kind() const {
    switch (j_->type()) {
      case nlohmann::json::value_t::boolean: return Kind::Bool;
      case nlohmann::json::value_t::number_unsigned: return Kind::Unsigned;
      case nlohmann::json::value_t::number_integer:
        return j_->get_ref<const nlohmann::json::number_integer_t&>() < 0 ? Kind::Signed : Kind::Unsigned;
      case nlohmann::json::value_t::number_float: return Kind::Float;
      case nlohmann::json::value_t::string: return Kind::String;
      case nlohmann::json::value_t::array: return Kind::Array;
      case nlohmann::json::value_t::object: return Kind::Object;
      default: return Kind::Null;
    }
  }
  bool boolean() const { return j_->get_ref<const bool&>(); }
  std::uint64_t unsigned_value() const {
    if (j_->is_number_integer() && !j_->is_number_unsigned()) {
      return static_cast<std::uint64_t>(j_->get_ref<const nlohmann::json::number_integer_t&>());
    }
    return j_->get_ref<const nlohmann::json::number_unsigned_t&>();
  }
  std::int64_t signed_value() const { return j_->get_ref<const nlohmann::json::number_integer_t&>(); }
  double float_value() const { return j_->get_ref<const double&>(); }
  const std::string& text() const { return j_->get_ref<const std::string&>(); }
  std::string take_text() const {
    if (owned_) return std::move(const_cast<std::string&>(text()));
    return text();
  }
  std::size_t size() const { return j_->size(); }
  ValueView item(std::size_t i) const { return ValueView((*j_)[i], mode_, owned_); }
  template <class F>
  Status members(F&& f) const {
    for (const auto& [key, value] : j_->get_ref<const nlohmann::json::object_t&>()) {
      if (auto st = f(std::string_view(key), ValueView(value, mode_, owned_), std::size_t{0}); !st) return st;
    }
    return {};
  }
  std::size_t member_count() const { return j_->size(); }
  // A parsed value is always whole.
  bool complete() const { return true; }
  std::string syntax_failure() const { return {}; }
  Status sequence_end(std::size_t) const { return {}; }
  std::string fail(std::string message, std::size_t) const { return message; }
  std::size_t begin() const { return 0; }
  std::size_t end() const { return 0; }
  std::size_t after_first_member() const { return 0; }
  Mode mode() const { return mode_; }
  ValueView as(Mode mode) const { return ValueView(*j_, mode, owned_); }
  nlohmann::json take_value() const {
    if (owned_) return std::move(const_cast<nlohmann::json&>(*j_));
    return *j_;
  }

 private:
  const nlohmann::json* j_;
  Mode mode_;
  bool owned_;
};

// The text a tree was read from, and the syntax failure that ended reading early, if one did.
struct TextSource {
  std::string_view text;
  const json::SyntaxError* error = nullptr;
};

class NodeView {
 public:
  NodeView(const json::Node& n, const TextSource& source, Mode mode) : n_(&n), src_(&source), mode_(mode) {}
  Kind kind() const { return n_->kind; }
  bool boolean() const { return n_->boolean; }
  std::uint64_t unsigned_value() const { return n_->unsigned_value; }
  std::int64_t signed_value() const { return n_->signed_value; }
  double float_value() const { return n_->float_value; }
  const std::string& text() const { return n_->text; }
  std::string take_text() const { return std::move(const_cast<std::string&>(n_->text)); }
  std::size_t size() const { return n_->items.size(); }
  NodeView item(std::size_t i) const { return NodeView(n_->items[i], *src_, mode_); }
  // Members in document order. Where the text broke off, the members before the break are visited
  // and then the syntax failure is the result, as a reader walking the text would meet it.
  template <class F>
  Status members(F&& f) const {
    for (const auto& m : n_->members) {
      if (m.key_end == 0) return failure(syntax_failure());
      if (auto st = f(std::string_view(m.key), NodeView(m.value, *src_, mode_), m.key_end); !st) return st;
      if (!m.value.complete) return failure(syntax_failure());
    }
    if (!n_->complete) return failure(syntax_failure());
    return {};
  }
  std::size_t member_count() const { return n_->members.size(); }
  bool complete() const { return n_->complete; }
  std::string syntax_failure() const {
    if (src_->error == nullptr) return "EOF while parsing a value";  // not reached: a broken tree has an error
    return cat(src_->error->message, json::position_suffix(src_->text, src_->error->index));
  }
  std::string fail(std::string message, std::size_t index) const {
    if (mode_ == Mode::Text) message += json::position_suffix(src_->text, index);
    return message;
  }
  std::size_t begin() const { return n_->begin; }
  std::size_t end() const { return n_->end; }
  // Offset of the first non-blank byte after the first member's value.
  std::size_t after_first_member() const {
    return skip_blank(n_->members.empty() ? n_->begin + 1 : n_->members.front().value.end);
  }
  // Where an array read as a fixed number of elements must close, after element `used` - 1:
  // nothing when it closes there, else the failure a reader walking the text meets.
  Status sequence_end(std::size_t used) const {
    const std::string_view t = src_->text;
    std::size_t i = skip_blank(used == 0 ? n_->begin + 1 : n_->items[used - 1].end);
    auto at_peek = [&](const char* message, std::size_t index) {
      return failure(cat(message, json::position_suffix(t, std::min(t.size(), index + 1))));
    };
    if (i == t.size()) return at_peek("EOF while parsing a list", i);
    if (t[i] == ']') return {};
    if (t[i] == ',') {
      i = skip_blank(i + 1);
      if (i < t.size() && t[i] == ']') return at_peek("trailing comma", i);
    }
    return at_peek("trailing characters", i);
  }
  Mode mode() const { return mode_; }
  NodeView as(Mode mode) const { return NodeView(*n_, *src_, mode); }
  nlohmann::json take_value() const { return json::to_json(std::move(const_cast<json::Node&>(*n_))); }

 private:
  std::size_t skip_blank(std::size_t i) const {
    const std::string_view t = src_->text;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r')) ++i;
    return i;
  }

  const json::Node* n_;
  const TextSource* src_;
  Mode mode_;
};

template <class V>
std::string found(const V& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return cat("integer `", integer_text(v.unsigned_value()), "`");
    case Kind::Signed: return cat("integer `", integer_text(v.signed_value()), "`");
    case Kind::Float: return cat("floating point `", float_text(v.float_value()), "`");
    case Kind::String: return cat("string ", debug_quoted(v.text()));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// Where a failure about this value points: past a scalar, at the opening bracket of a container.
template <class V>
std::size_t found_at(const V& v) {
  return v.kind() == Kind::Array || v.kind() == Kind::Object ? v.begin() : v.end();
}

template <class V>
std::string invalid_type(const V& v, std::string_view expected) {
  std::string m = "invalid type: ";
  m += found(v);
  m += ", expected ";
  m += expected;
  return v.fail(std::move(m), found_at(v));
}

inline std::string elements_in_sequence(std::size_t count) {
  return count == 1 ? std::string("1 element in sequence") : cat(std::to_string(count), " elements in sequence");
}

template <class V>
std::string too_many_elements(const V& v, std::size_t used) {
  switch (v.mode()) {
    case Mode::Text: return v.fail("trailing characters", v.item(used).begin() + 1);
    case Mode::Content:
      return cat("invalid length ", std::to_string(v.size()), ", expected ", elements_in_sequence(used));
    case Mode::Value: break;
  }
  return cat("invalid length ", std::to_string(v.size()), ", expected fewer elements in array");
}

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class T>
constexpr bool is_integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

template <class Tuple>
constexpr std::size_t count_of = std::tuple_size_v<std::remove_cvref_t<Tuple>>;

template <class F>
constexpr bool field_is_optional = is_optional_v<typename F::Member>;
template <class F>
constexpr bool field_has_default =
    !std::is_same_v<typename F::Default, NoDefault> &&
    !(std::is_same_v<typename F::Default, AbsentDefault> && is_optional_v<typename F::Member>);
template <class F>
constexpr bool field_required = !field_is_optional<F> && !field_has_default<F>;

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::list)>>;
template <class T, std::size_t I>
constexpr const auto& field_at() {
  return std::get<I>(Fields<T>::list);
}

template <class T>
std::string struct_expectation() {
  return cat("struct ", Fields<T>::name);
}

// ---- reading ----
template <class T, class V>
Status read_into(const V& v, T& out);

template <class T, class V>
Status read_record_members(const V& v, T& out);
template <class T, class V>
Status read_record_positional(const V& v, T& out, std::size_t first);

template <class F, class T>
void apply_default(const F& f, T& out) {
  if constexpr (std::is_same_v<typename F::Default, NoDefault> || std::is_same_v<typename F::Default, Defaulted> ||
                std::is_same_v<typename F::Default, AbsentDefault>) {
    // The value-initialised record already holds the default (nothing, for an optional).
    (void)f;
    (void)out;
  } else {
    out.*(f.member) = typename F::Member(f.dflt.value);
  }
}

// Per field of T: whether it must be present (members form), whether it has a default (array form).
template <class T>
inline constexpr auto field_required_flags = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{field_required<std::remove_cvref_t<decltype(field_at<T, I>())>>...};
}
(std::make_index_sequence<field_count<T>>{});
template <class T>
inline constexpr auto field_default_flags = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{field_has_default<std::remove_cvref_t<decltype(field_at<T, I>())>>...};
}
(std::make_index_sequence<field_count<T>>{});
// The first index i whose flag says required and that `seen` does not hold; `count` when none.
std::size_t first_missing(const bool* seen, const bool* required, std::size_t count);
// The first index from `from` whose field has no default; `count` when none.
std::size_t first_without_default(std::size_t from, const bool* has_default, std::size_t count);

// Gives each absent field whose table states its default (`default_value(x)`) that value; the
// other defaults are what the value-initialised record already holds.
template <class F>
constexpr bool field_has_stated_default =
    !std::is_same_v<typename F::Default, NoDefault> && !std::is_same_v<typename F::Default, Defaulted> &&
    !std::is_same_v<typename F::Default, AbsentDefault>;
template <class T>
constexpr bool has_stated_defaults = []<std::size_t... I>(std::index_sequence<I...>) {
  return (false || ... || field_has_stated_default<std::remove_cvref_t<decltype(field_at<T, I>())>>);
}
(std::make_index_sequence<field_count<T>>{});

template <class T, class Absent>
void apply_stated_defaults(T& out, Absent&& absent) {
  if constexpr (has_stated_defaults<T>) [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if constexpr (field_has_stated_default<std::remove_cvref_t<decltype(field_at<T, I>())>>) {
              if (absent(I)) apply_default(field_at<T, I>(), out);
            }
          }(),
          ...);
    }
  (std::make_index_sequence<field_count<T>>{});
  (void)absent;
  (void)out;
}

template <class T>
inline constexpr auto field_keys = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<FieldKeys, sizeof...(I)>{FieldKeys{field_at<T, I>().key, field_at<T, I>().second}...};
}
(std::make_index_sequence<field_count<T>>{});

// Index of the field whose key (or second spelling) is `key`; the field count when none is.
template <class T>
std::size_t field_index(std::string_view key) {
  return find_field(field_keys<T>.data(), field_count<T>, key);
}

// One reader per field, so that a record's readers pick a field's by index instead of expanding
// every field at every place that reads one.
template <class T, std::size_t I, class V>
Status read_field(const V& v, T& out) {
  return read_into(v, out.*(field_at<T, I>().member));
}
template <class T, class V>
inline constexpr auto field_readers = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Status (*)(const V&, T&), sizeof...(I)>{&read_field<T, I, V>...};
}
(std::make_index_sequence<field_count<T>>{});

template <class T, class V>
Status read_record_members(const V& v, T& out) {
  constexpr std::size_t n = field_count<T>;
  std::array<bool, n> seen{};
  auto st = v.members([&](std::string_view key, const auto& child, std::size_t key_end) -> Status {
    const std::size_t index = field_index<T>(key);
    if (index == n) return {};  // unknown keys are skipped, whatever their value
    if (seen[index]) return failure(v.fail(duplicate_field(field_keys<T>[index].key), key_end));
    seen[index] = true;
    return field_readers<T, std::remove_cvref_t<decltype(child)>>[index](child, out);
  });
  if (!st) return st;
  if (const std::size_t missing = first_missing(seen.data(), field_required_flags<T>.data(), n); missing < n) {
    return failure(v.fail(missing_field(field_keys<T>[missing].key), v.end()));
  }
  apply_stated_defaults(out, [&](std::size_t i) { return !seen[i]; });
  return {};
}

template <class T, class V>
Status read_record_positional(const V& v, T& out, std::size_t first) {
  constexpr std::size_t n = field_count<T>;
  const std::size_t size = v.size() - first;
  for (std::size_t i = 0; i < std::min(size, n); ++i) {
    if (auto st = field_readers<T, V>[i](v.item(first + i), out); !st) return st;
  }
  if (size < n) {
    // The fields past the last element keep their defaults; the first one without a default fails.
    if (!v.complete()) return failure(v.syntax_failure());
    if (const std::size_t missing = first_without_default(size, field_default_flags<T>.data(), n); missing < n) {
      return failure(v.fail(too_few_elements(missing, Fields<T>::name, n), v.end()));
    }
    apply_stated_defaults(out, [&](std::size_t i) { return i >= size; });
  }
  if (v.mode() == Mode::Text) return v.sequence_end(std::min(size, n));
  if (size > n) {
    if (first > 0) {
      // Elements after a tag: counted without the tag.
      return failure(cat("invalid length ", std::to_string(size), ", expected ", elements_in_sequence(n)));
    }
    return failure(too_many_elements(v, n));
  }
  return {};
}

template <class E, class V>
Status read_enum(const V& v, E& out) {
  constexpr auto& values = EnumNames<E>::values;
  std::array<std::string_view, values.size()> names{};
  for (std::size_t i = 0; i < values.size(); ++i) names[i] = values[i].second;
  auto lookup = [&](std::string_view s, std::size_t at, const V& where) -> Status {
    for (const auto& [value, name] : values) {
      if (s == name) {
        out = value;
        return {};
      }
    }
    return failure(where.fail(unknown_variant(s, names.data(), names.size()), at));
  };
  switch (v.kind()) {
    case Kind::String: return lookup(v.text(), v.end(), v);
    case Kind::Object: {
      if (v.mode() == Mode::Text) {
        if (v.member_count() == 0) {
          if (!v.complete()) return failure(v.syntax_failure());
          return failure(v.fail("expected value", v.end()));
        }
      } else if (v.member_count() != 1) {
        return failure("invalid value: map, expected map with a single key");
      }
      Status result;
      bool first = true;
      auto st = v.members([&](std::string_view key, const auto& child, std::size_t key_end) -> Status {
        if (!first) return {};
        first = false;
        if (auto r = lookup(key, key_end, v); !r) return r;
        if (!child.complete()) return failure(child.syntax_failure());
        if (child.kind() != Kind::Null) return failure(invalid_type(child, "unit"));
        return {};
      });
      if (!st) return st;
      if (v.member_count() != 1) return failure(v.fail("expected value", v.after_first_member()));
      return result;
    }
    default:
      if (v.mode() == Mode::Text) return failure(v.fail("expected value", v.begin() + 1));
      return failure(invalid_type(v, "string or map"));
  }
}

template <class U, std::size_t I = 0, class V>
Status read_alternative(std::size_t index, const V& v, U& out, std::size_t first) {
  if constexpr (I < std::variant_size_v<U>) {
    if (index != I) return read_alternative<U, I + 1>(index, v, out, first);
    using A = std::variant_alternative_t<I, U>;
    A alt{};
    Status st = v.kind() == Kind::Object ? read_record_members(v, alt) : read_record_positional(v, alt, first);
    if (!st) return st;
    out.template emplace<I>(std::move(alt));
    return {};
  } else {
    (void)index, (void)v, (void)out, (void)first;
    return failure("unknown variant");
  }
}

template <class U, class V>
Status read_union(const V& v, U& out) {
  constexpr auto& tags = Union<U>::tags;
  static_assert(tags.size() == std::variant_size_v<U>, "one tag per alternative");
  auto lookup = [&](const auto& tag_value, std::size_t& index) -> Status {
    if (!tag_value.complete()) return failure(tag_value.syntax_failure());
    if (tag_value.kind() != Kind::String) return failure(invalid_type(tag_value, "variant identifier"));
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tag_value.text() == tags[i]) {
        index = i;
        return {};
      }
    }
    return failure(tag_value.fail(unknown_variant(tag_value.text(), tags.data(), tags.size()), tag_value.end()));
  };
  std::size_t index = 0;
  if (v.kind() == Kind::Object) {
    bool seen = false;
    auto st = v.members([&](std::string_view key, const auto& child, std::size_t key_end) -> Status {
      if (key != "type") return {};
      if (seen) return failure(v.fail("duplicate field `type`", key_end));
      seen = true;
      return lookup(child, index);
    });
    if (!st) return st;
    if (!seen) return failure(v.fail("missing field `type`", v.end()));
    return read_alternative<U>(index, v.as(Mode::Content), out, 0);
  }
  if (v.kind() == Kind::Array) {
    if (v.size() == 0) {
      if (!v.complete()) return failure(v.syntax_failure());
      return failure(v.fail("missing field `type`", v.end()));
    }
    if (auto st = lookup(v.item(0), index); !st) return st;
    if (!v.complete()) return failure(v.syntax_failure());  // the variant's entries are held whole first
    return read_alternative<U>(index, v.as(Mode::Content), out, 1);
  }
  return failure(invalid_type(v, cat("internally tagged enum ", Union<U>::name)));
}

template <class T, class V>
Status read_value(const V& v, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (v.kind() != Kind::Bool) return failure(invalid_type(v, "a boolean"));
    out = v.boolean();
    return {};
  } else if constexpr (is_integer<T>) {
    constexpr std::string_view name = integer_name<T>();
    switch (v.kind()) {
      case Kind::Unsigned: {
        const std::uint64_t u = v.unsigned_value();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return failure(v.fail(cat("invalid value: integer `", integer_text(u), "`, expected ", name), v.end()));
        }
        out = static_cast<T>(u);
        return {};
      }
      case Kind::Signed: {
        const std::int64_t s = v.signed_value();
        if constexpr (std::is_unsigned_v<T>) {
          return failure(v.fail(cat("invalid value: integer `", integer_text(s), "`, expected ", name), v.end()));
        } else {
          if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
            return failure(v.fail(cat("invalid value: integer `", integer_text(s), "`, expected ", name), v.end()));
          }
          out = static_cast<T>(s);
          return {};
        }
      }
      default: return failure(invalid_type(v, name));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (v.kind()) {
      case Kind::Unsigned: out = static_cast<T>(v.unsigned_value()); return {};
      case Kind::Signed: out = static_cast<T>(v.signed_value()); return {};
      case Kind::Float: {
        const double d = v.float_value();
        if constexpr (sizeof(T) < sizeof(double)) {
          // Narrowing a double beyond the float range is undefined; it reads as infinity.
          if (d > std::numeric_limits<T>::max()) {
            out = std::numeric_limits<T>::infinity();
            return {};
          }
          if (d < std::numeric_limits<T>::lowest()) {
            out = -std::numeric_limits<T>::infinity();
            return {};
          }
        }
        out = static_cast<T>(d);
        return {};
      }
      default: return failure(invalid_type(v, sizeof(T) == 4 ? "f32" : "f64"));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind() != Kind::String) return failure(invalid_type(v, "a string"));
    out = v.take_text();
    return {};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = v.take_value();
    return {};
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    if (v.kind() != Kind::Null) return failure(invalid_type(v, "unit"));
    return {};
  } else if constexpr (is_optional_v<T>) {
    if (v.kind() == Kind::Null) {
      out = std::nullopt;
      return {};
    }
    typename T::value_type inner{};
    if (auto st = read_into(v, inner); !st) return st;
    out = std::move(inner);
    return {};
  } else if constexpr (is_vector<T>::value) {
    if (v.kind() != Kind::Array) return failure(invalid_type(v, "a sequence"));
    T items;
    items.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto st = read_into(v.item(i), items[i]); !st) return st;
    }
    out = std::move(items);
    return {};
  } else if constexpr (is_string_map<T>::value) {
    if (v.kind() != Kind::Object) return failure(invalid_type(v, "a map"));
    T entries;
    auto st = v.members([&](std::string_view key, const auto& child, std::size_t) -> Status {
      typename T::mapped_type value{};
      if (auto r = read_into(child, value); !r) return r;
      entries.insert_or_assign(std::string(key), std::move(value));
      return {};
    });
    if (!st) return st;
    out = std::move(entries);
    return {};
  } else if constexpr (is_pair<T>::value) {
    if (v.kind() != Kind::Array) return failure(invalid_type(v, "a tuple of size 2"));
    if (v.size() >= 1) {
      if (auto st = read_into(v.item(0), out.first); !st) return st;
    }
    if (v.size() >= 2) {
      if (auto st = read_into(v.item(1), out.second); !st) return st;
    }
    if (v.size() < 2) {
      if (!v.complete()) return failure(v.syntax_failure());
      return failure(v.fail(cat("invalid length ", std::to_string(v.size()), ", expected a tuple of size 2"), v.end()));
    }
    if (v.mode() == Mode::Text) return v.sequence_end(2);
    if (v.size() > 2) return failure(too_many_elements(v, 2));
    return {};
  } else if constexpr (NamedEnum<T>) {
    return read_enum(v, out);
  } else if constexpr (TaggedUnion<T>) {
    return read_union(v, out);
  } else if constexpr (Record<T>) {
    if (v.kind() == Kind::Object) return read_record_members(v, out);
    if (v.kind() == Kind::Array) return read_record_positional(v, out, 0);
    return failure(invalid_type(v, struct_expectation<T>()));
  } else {
    static_assert(sizeof(T) == 0, "type has no reader: declare Fields<T>, EnumNames<T> or Union<T>");
  }
}

// A value the text broke off inside fails with the syntax failure, but only once the reader reaches
// it: a container's finished parts are read first, so that their own failures come first.
template <class T, class V>
Status read_into(const V& v, T& out) {
  if (!v.complete() && v.kind() != Kind::Array && v.kind() != Kind::Object) return failure(v.syntax_failure());
  Status st = read_value(v, out);
  if (st && !v.complete()) return failure(v.syntax_failure());
  return st;
}

// ---- writing ----
template <class T>
nlohmann::json to_value(const T& value);
template <class T>
void append_text(std::string& out, const T& value);

void set_member(nlohmann::json& obj, std::string_view key, nlohmann::json value);

template <class T>
void write_record_members(nlohmann::json& obj, const T& value) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(f)>;
              const auto& member = value.*(f.member);
              if constexpr (field_is_optional<F>) {
                if (f.may_be_absent && !member.has_value()) return;
              }
              set_member(obj, f.key, to_value(member));
            }(),
            ...);
      },
      Fields<T>::list);
}

template <class I>
char* write_integer(char* first, I value) {
  return std::to_chars(first, first + 24, value).ptr;
}

// `,"key":` of field I of T, spelled once at compile time; a text member's literal also carries its
// opening quote.
template <class T, std::size_t I>
struct KeyText {
  using F = std::remove_cvref_t<decltype(std::get<I>(Fields<T>::list))>;
  static constexpr std::string_view key = std::get<I>(Fields<T>::list).key;
  static constexpr bool quoted = std::is_same_v<typename F::Member, std::string>;
  static constexpr std::array<char, key.size() + 4 + quoted> chars = [] {
    std::array<char, key.size() + 4 + quoted> a{};
    a[0] = ',';
    a[1] = '"';
    for (std::size_t i = 0; i < key.size(); ++i) a[2 + i] = key[i];
    a[key.size() + 2] = '"';
    a[key.size() + 3] = ':';
    if constexpr (quoted) a[key.size() + 4] = '"';
    return a;
  }();
};

// A member that is a number (or an optional number) is written with its key in one append when present.
template <class M>
constexpr bool is_number_member = [] {
  if constexpr (is_optional_v<M>) {
    return is_integer<typename M::value_type> || std::is_floating_point_v<typename M::value_type>;
  } else {
    return is_integer<M> || std::is_floating_point_v<M>;
  }
}();

template <class M>
char* write_number(char* first, M value) {
  if constexpr (is_integer<M>) {
    return write_integer(first, value);
  } else if constexpr (std::is_same_v<M, float>) {
    return json::write_float(first, value);
  } else {
    return json::write_double(first, static_cast<double>(value));
  }
}

template <class T, std::size_t I, class M>
void append_member(std::string& out, const M& member, bool& first) {
  const auto& key = KeyText<T, I>::chars;
  const std::size_t skip = first ? 1 : 0;
  first = false;
  if constexpr (is_number_member<M>) {
    bool present = true;
    if constexpr (is_optional_v<M>) present = member.has_value();
    if (present) {
      char buf[key.size() + json::number_text_capacity];
      std::copy(key.begin(), key.end(), buf);
      char* end = nullptr;
      if constexpr (is_optional_v<M>) {
        end = write_number(buf + key.size(), *member);
      } else {
        end = write_number(buf + key.size(), member);
      }
      out.append(buf + skip, static_cast<std::size_t>(end - buf) - skip);
      return;
    }
  }
  out.append(key.data() + skip, key.size() - skip);
  if constexpr (KeyText<T, I>::quoted) {
    json::append_string_body(out, member);
    out.push_back('"');
  } else {
    append_text(out, member);
  }
}

template <class T, std::size_t... I>
void append_record_members(std::string& out, const T& value, bool& first, std::index_sequence<I...>) {
  (
      [&] {
        const auto& f = std::get<I>(Fields<T>::list);
        using F = std::remove_cvref_t<decltype(f)>;
        const auto& member = value.*(f.member);
        if constexpr (field_is_optional<F>) {
          if (f.may_be_absent && !member.has_value()) return;
        }
        append_member<T, I>(out, member, first);
      }(),
      ...);
}

template <class T>
void append_record_members(std::string& out, const T& value, bool& first) {
  append_record_members(out, value, first,
                        std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::list)>>>{});
}

// An enumeration value missing from its table is a broken invariant: it ends the process.
[[noreturn]] void enum_value_missing(std::string_view enum_name, long long value);

template <class E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : EnumNames<E>::values) {
    if (v == value) return name;
  }
  enum_value_missing(EnumNames<E>::name, static_cast<long long>(value));
}

template <class T>
nlohmann::json to_value(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, nlohmann::json>) {
    return value;
  } else if constexpr (is_integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<std::int64_t>(value);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    return nullptr;
  } else if constexpr (is_optional_v<T>) {
    return value ? to_value(*value) : nlohmann::json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    nlohmann::json out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(to_value(item));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, item] : value) out[k] = to_value(item);
    return out;
  } else if constexpr (is_pair<T>::value) {
    return nlohmann::json::array({to_value(value.first), to_value(value.second)});
  } else if constexpr (NamedEnum<T>) {
    return std::string(enum_name(value));
  } else if constexpr (TaggedUnion<T>) {
    nlohmann::json out = nlohmann::json::object();
    out["type"] = std::string(Union<T>::tags[value.index()]);
    std::visit([&](const auto& alt) { write_record_members(out, alt); }, value);
    return out;
  } else if constexpr (Record<T>) {
    nlohmann::json out = nlohmann::json::object();
    write_record_members(out, value);
    return out;
  } else {
    static_assert(sizeof(T) == 0, "type has no writer: declare Fields<T>, EnumNames<T> or Union<T>");
  }
}

template <class I>
void append_integer(std::string& out, I value) {
  char buf[24];
  out.append(buf, static_cast<std::size_t>(write_integer(buf, value) - buf));
}

template <class T>
void append_text(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string_literal(out, value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    json::append_json(out, value);
  } else if constexpr (is_integer<T>) {
    append_integer(out, value);
  } else if constexpr (std::is_same_v<T, float>) {
    json::append_float(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    json::append_double(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    out.append("null");
  } else if constexpr (is_optional_v<T>) {
    if (value) {
      append_text(out, *value);
    } else {
      out.append("null");
    }
  } else if constexpr (is_vector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      append_text(out, item);
    }
    out.push_back(']');
  } else if constexpr (is_string_map<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, item] : value) {
      if (!first) out.push_back(',');
      first = false;
      json::append_string_literal(out, k);
      out.push_back(':');
      append_text(out, item);
    }
    out.push_back('}');
  } else if constexpr (is_pair<T>::value) {
    out.push_back('[');
    append_text(out, value.first);
    out.push_back(',');
    append_text(out, value.second);
    out.push_back(']');
  } else if constexpr (NamedEnum<T>) {
    json::append_string_literal(out, enum_name(value));
  } else if constexpr (TaggedUnion<T>) {
    out.append("{\"type\":");
    json::append_string_literal(out, Union<T>::tags[value.index()]);
    bool first = false;
    std::visit([&](const auto& alt) { append_record_members(out, alt, first); }, value);
    out.push_back('}');
  } else if constexpr (Record<T>) {
    out.push_back('{');
    bool first = true;
    append_record_members(out, value, first);
    out.push_back('}');
  } else {
    static_assert(sizeof(T) == 0, "type has no writer: declare Fields<T>, EnumNames<T> or Union<T>");
  }
}

}  // namespace detail

// ---- public reading and writing ----

// Reads a value of T from a parsed JSON value; the failure is the first the rules meet.
template <class T>
Result<T> read(const nlohmann::json& value) {
  T out{};
  if (auto st = detail::read_into(detail::ValueView(value, detail::Mode::Value), out); !st) {
    return failure(std::move(st).error());
  }
  return out;
}

// The same, taking the value over: its texts move into the record instead of being copied.
template <class T>
Result<T> read(nlohmann::json&& value) {
  T out{};
  if (auto st = detail::read_into(detail::ValueView(value, detail::Mode::Value, true), out); !st) {
    return failure(std::move(st).error());
  }
  return out;
}

// Reads a value of T straight from JSON text, in document order: the first failure met is the result,
// whether it is a syntax failure or one of the record's own. Unlike parse-then-read, a key given twice
// is refused and failures carry " at line {line} column {column}" (except inside a tagged union's
// variant, whose entries are held whole before they are read).
template <class T>
Result<T> read_text(std::string_view text) {
  json::Node tree;
  const std::optional<json::SyntaxError> error = json::parse_tree_into(text, tree);
  const detail::TextSource source{text, error ? &*error : nullptr};
  T out{};
  if (auto st = detail::read_into(detail::NodeView(tree, source, detail::Mode::Text), out); !st) {
    return failure(std::move(st).error());
  }
  // Read whole, but followed by more than white space.
  if (error) return failure(detail::cat(error->message, json::position_suffix(text, error->index)));
  return out;
}

// The value as JSON (nlohmann::json objects keep their keys sorted).
template <class T>
nlohmann::json write(const T& value) {
  return detail::to_value(value);
}

// The value as compact JSON text with the fields in declared order, for everything that leaves the
// process as text (replies to the interface, stored documents, worker requests).
template <class T>
std::string write_text(const T& value) {
  std::string out;
  detail::append_text(out, value);
  return out;
}

// Reads each field of T on its own from an object, for stored values that are read member by member
// and never refused whole: a field whose key is missing, or whose value does not read as the field,
// keeps what T's member initializer gives; a value that is not an object gives T{}.
template <Record T>
T read_each_field(const nlohmann::json& value) {
  T out{};
  if (!value.is_object()) return out;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = typename std::remove_cvref_t<decltype(f)>::Member;
              auto it = value.find(f.key);
              if (it == value.end() && !f.second.empty()) it = value.find(f.second);
              if (it == value.end()) return;
              if (auto r = read<M>(*it)) out.*(f.member) = std::move(*r);
            }(),
            ...);
      },
      Fields<T>::list);
  return out;
}

// "Name { key: value, ... }" with each value as compact JSON, in declared order, for log lines.
template <Record T>
std::string debug_text(const T& value) {
  std::string out(Fields<T>::name);
  out += " {";
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((out += first ? " " : ", ", first = false,
          out.append(f.key).append(": ") += json::dump(detail::to_value(value.*(f.member)))),
         ...);
      },
      Fields<T>::list);
  out += " }";
  return out;
}

// Reads one command argument from the command's argument object. An optional argument may be missing
// or null; every failure is worded as the interface expects it.
template <class T>
Result<T> read_argument(const nlohmann::json& args, std::string_view command, std::string_view key) {
  auto prefix = [&] { return detail::cat("invalid args `", key, "` for command `", command, "`: "); };
  const nlohmann::json* value = nullptr;
  if (args.is_object()) {
    const auto& obj = args.get_ref<const nlohmann::json::object_t&>();
    if (auto it = obj.find(key); it != obj.end()) value = &it->second;
  }
  if (value == nullptr) {
    if constexpr (is_optional_v<T>) {
      return T{};
    } else {
      return failure(detail::cat(prefix(), "command ", command, " missing required key ", key));
    }
  }
  auto r = read<T>(*value);
  if (!r) return failure(detail::cat(prefix(), r.error()));
  return r;
}

// ---- typed descriptions ----

// The named types reached from command signatures, each held once under its identity. Descriptions
// are JSON:
//   {"kind":"primitive","type":"int32"|"uint32"|"float32"|"float64"|"boolean"|"text"|"int64"|...}
//   {"kind":"optional","of":D}  {"kind":"list","of":D}  {"kind":"map","key":D,"value":D}
//   {"kind":"tuple","elements":[D...]}  (the empty tuple is the "nothing" result)
//   {"kind":"reference","name":"WorkspaceRecord","identity":N}
// and a named type is {"name","docs","deprecated":null,"identity","location","generics":[],"definition"}
// whose definition is {"kind":"record","name","fields":[{"key","docs","mayBeAbsent","type"}]} or
// {"kind":"enum","name","representation":"external"|"internal"|"untagged","tag"?,"variants":[...]}.
class TypeCollection {
 public:
  // True when the identity is present, complete or still being built.
  bool contains(std::uint64_t identity) const;
  // The complete named type, or null (absent or still a placeholder).
  const nlohmann::json* find(std::uint64_t identity) const;
  const nlohmann::json* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  // Every complete named type, in registration order.
  nlohmann::json to_json() const;

  // Writes the default value of a named type and reads the text back: nothing when the same text
  // comes back, else what went wrong. Each named type keeps its own, so one walk over a collection
  // checks every record a command table or an event list reaches.
  using RoundTrip = std::optional<std::string> (*)();
  // The round trip of every named type that has one (all but JsonValue), by name, in registration order.
  std::vector<std::pair<std::string, RoundTrip>> round_trips() const;

  // Registration steps, used by describe<T>: a placeholder first, then the complete type. A second
  // C++ type claiming an identity that another one holds is a broken invariant and ends the process.
  void reserve(std::uint64_t identity, std::type_index type, std::string_view name, RoundTrip round_trip = nullptr);
  void complete(std::uint64_t identity, nlohmann::json named_type);

 private:
  struct Entry {
    std::type_index type;
    std::string name;
    std::optional<nlohmann::json> named;
    RoundTrip round_trip = nullptr;
  };
  std::map<std::uint64_t, Entry> entries_;
  std::vector<std::uint64_t> order_;
};

// The identity of a named type: a 64-bit FNV-1a hash of its name, stable across builds.
std::uint64_t type_identity(std::string_view name);

namespace detail {
template <class T>
nlohmann::json describe_type(TypeCollection& types);

// The pieces of a description, built out of line so that each described type adds little code.
nlohmann::json primitive(std::string_view word);
nlohmann::json unit_description();
nlohmann::json optional_of(nlohmann::json of);
nlohmann::json list_of(nlohmann::json of);
nlohmann::json text_map_of(nlohmann::json value);
nlohmann::json pair_of(nlohmann::json first, nlohmann::json second);
void add_field_description(nlohmann::json& fields, std::string_view key, std::string_view docs, bool may_be_absent,
                           nlohmann::json type);
nlohmann::json record_definition(std::string_view name, nlohmann::json fields);
nlohmann::json enum_definition(std::string_view name, const std::string_view* variants, std::size_t count);
void add_union_variant(nlohmann::json& variants, std::string_view tag, std::string_view docs, nlohmann::json fields);
nlohmann::json union_definition(std::string_view name, nlohmann::json variants);

template <class T>
std::string_view docs_of() {
  if constexpr (requires { T::docs; }) {
    return T::docs;
  } else {
    return {};
  }
}
template <class T>
std::string_view variant_docs_of([[maybe_unused]] std::size_t index) {
  if constexpr (requires { T::variant_docs; }) {
    static_assert(T::variant_docs.size() == T::tags.size(), "one doc text per variant");
    return T::variant_docs[index];
  } else {
    return {};
  }
}
// The doc comment form: every line begins with one blank; no text stays empty.
std::string doc_comment(std::string_view text);
template <class T>
std::string_view location_of() {
  if constexpr (requires { T::location; }) {
    return T::location;
  } else {
    return {};
  }
}

template <class T>
nlohmann::json describe_fields(TypeCollection& types) {
  nlohmann::json fields = nlohmann::json::array();
  std::apply(
      [&](const auto&... f) {
        (add_field_description(fields, f.key, f.docs, f.may_be_absent,
                               describe_type<typename std::remove_cvref_t<decltype(f)>::Member>(types)),
         ...);
      },
      Fields<T>::list);
  return fields;
}

nlohmann::json reference(std::string_view name, std::uint64_t identity);
nlohmann::json named_type(std::string_view name, std::string_view docs, std::string_view location,
                          std::uint64_t identity, nlohmann::json definition);
// Registers the facility's own JsonValue type (untagged: null, boolean, number, text, list, map).
nlohmann::json describe_json_value(TypeCollection& types);

template <class T>
std::optional<std::string> default_round_trip() {
  const std::string text = write_text(T{});
  auto back = read_text<T>(text);
  if (!back) return cat(text, " does not read back: ", back.error());
  if (std::string again = write_text(*back); again != text) return cat(text, " reads back as ", again);
  return std::nullopt;
}

template <class T, class Def>
nlohmann::json register_named(TypeCollection& types, std::string_view name, std::string_view docs,
                              std::string_view location, Def&& build_definition) {
  const std::uint64_t identity = type_identity(name);
  if (!types.contains(identity)) {
    TypeCollection::RoundTrip round_trip = nullptr;
    if constexpr (Record<T> || NamedEnum<T> || TaggedUnion<T>) round_trip = &default_round_trip<T>;
    types.reserve(identity, std::type_index(typeid(T)), name, round_trip);
    nlohmann::json definition = build_definition();
    types.complete(identity, named_type(name, docs, location, identity, std::move(definition)));
  } else {
    types.reserve(identity, std::type_index(typeid(T)), name);  // checks that the identity is ours
  }
  return reference(name, identity);
}

template <class T>
nlohmann::json describe_type(TypeCollection& types) {
  if constexpr (std::is_same_v<T, bool>) {
    return primitive("boolean");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return primitive("text");
  } else if constexpr (is_integer<T>) {
    constexpr std::string_view short_name = integer_name<T>();
    std::string word = short_name[0] == 'i' ? "int" : "uint";
    word += short_name.substr(1);
    return primitive(word);
  } else if constexpr (std::is_same_v<T, float>) {
    return primitive("float32");
  } else if constexpr (std::is_same_v<T, double>) {
    return primitive("float64");
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    return unit_description();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return describe_json_value(types);
  } else if constexpr (is_optional_v<T>) {
    return optional_of(describe_type<typename T::value_type>(types));
  } else if constexpr (is_vector<T>::value) {
    return list_of(describe_type<typename T::value_type>(types));
  } else if constexpr (is_string_map<T>::value) {
    return text_map_of(describe_type<typename T::mapped_type>(types));
  } else if constexpr (is_pair<T>::value) {
    nlohmann::json first = describe_type<typename T::first_type>(types);
    nlohmann::json second = describe_type<typename T::second_type>(types);
    return pair_of(std::move(first), std::move(second));
  } else if constexpr (NamedEnum<T>) {
    using N = EnumNames<T>;
    return register_named<T>(types, N::name, docs_of<N>(), location_of<N>(), [&] {
      constexpr auto& values = N::values;
      std::array<std::string_view, values.size()> names{};
      for (std::size_t i = 0; i < values.size(); ++i) names[i] = values[i].second;
      return enum_definition(N::name, names.data(), names.size());
    });
  } else if constexpr (TaggedUnion<T>) {
    using U = Union<T>;
    return register_named<T>(types, U::name, docs_of<U>(), location_of<U>(), [&] {
      nlohmann::json variants = nlohmann::json::array();
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (add_union_variant(variants, U::tags[I], variant_docs_of<U>(I),
                           describe_fields<std::variant_alternative_t<I, T>>(types)),
         ...);
      }
      (std::make_index_sequence<std::variant_size_v<T>>{});
      return union_definition(U::name, std::move(variants));
    });
  } else if constexpr (Record<T>) {
    using R = Fields<T>;
    return register_named<T>(types, R::name, docs_of<R>(), location_of<R>(),
                             [&] { return record_definition(R::name, describe_fields<T>(types)); });
  } else {
    static_assert(sizeof(T) == 0, "type has no description: declare Fields<T>, EnumNames<T> or Union<T>");
  }
}
}  // namespace detail

// The description of T; a named type is registered (once) and referred to by its identity.
template <class T>
nlohmann::json describe(TypeCollection& types) {
  return detail::describe_type<T>(types);
}

}  // namespace tamrix::records
