// Field tables without the JSON library: what a record header needs to declare its table.
//
// A record header includes only this file, so including a record costs a few standard headers. The
// reader, the writer and the typed description that the tables drive live in records/record.hpp,
// which only the files that read or write records include.
//
// Records: a plain struct plus one field table. From the table come the reader (from a parsed value
// or from text), the writer and the typed description used for the interface's bindings, so a record's
// keys, their order and their presence rules are written down exactly once.
//
//   struct PauseSettings { std::int32_t min_duration_ms = 500; std::optional<std::string> note; };
//   template <> struct tamrix::records::Fields<PauseSettings> {   // at global scope, once per record
//     using T = PauseSettings;
//     static constexpr std::string_view name = "PauseSettings";
//     static constexpr auto list = std::tuple{
//         field("minDurationMs", &T::min_duration_ms, defaulted),
//         field("note", &T::note, may_be_absent),
//     };
//   };
//
// Field kinds follow from the member type and the options:
//   - a std::optional member is optional: a missing key and null both give nothing;
//   - `defaulted` (or `may_be_absent` on a non-optional member) makes a missing key keep the value the
//     struct's default member initializer gives; `default_value(x)` states the default in the table;
//   - anything else is required;
//   - `may_be_absent` also leaves an empty optional out of the written object instead of writing null;
//   - `second_spelling("k")` accepts another key for the same field on reading.
// In the array form every field needs its element except those with a default (an optional field is
// not defaulted there; null stands for its absence).
// Enumerations declare `EnumNames<E>` (name + table of {value, "text"}); tagged unions are std::variant
// of records, declared by `Union<V>` (name + one tag per alternative, tag key "type"). Each of the three
// may add `docs` and `location` (string_view) for its typed description, and a Union
// `variant_docs` (one text per tag). Docs are written as plain lines joined by "\n"; the description
// gives each line the leading blank of a doc comment. A field takes its docs as the option `docs("...")`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/type_traits.hpp"

// Where a record's field table is declared, as "file:line:column", for its typed description.
#define TAMRIX_RECORD_STRINGIFY_(x) #x
#define TAMRIX_RECORD_STRINGIFY(x) TAMRIX_RECORD_STRINGIFY_(x)
#define TAMRIX_DECLARED_AT(file) file ":" TAMRIX_RECORD_STRINGIFY(__LINE__) ":1"

namespace tamrix::records {

template <class T>
struct Fields;  // specialised once per record
template <class E>
struct EnumNames;  // static constexpr std::string_view name; static constexpr std::array values{std::pair{E::x, "x"},
                   // ...}
template <class V>
struct Union;  // static constexpr std::string_view name; static constexpr std::array<std::string_view, N> tags
// The named types a set of records describes (records/record.hpp); owners that describe their
// records name it in their headers without the JSON library.
class TypeCollection;

// ---- field options ----
struct MayBeAbsent {};
inline constexpr MayBeAbsent may_be_absent{};
struct Defaulted {};
inline constexpr Defaulted defaulted{};
template <class V>
struct DefaultValue {
  V value;
};
template <class V>
constexpr DefaultValue<V> default_value(V v) {
  return {v};
}
struct SecondSpelling {
  std::string_view key;
};
constexpr SecondSpelling second_spelling(std::string_view key) { return {key}; }
// The field's documentation for the typed description, as plain lines joined by "\n". Inside a
// Fields<T> that has its own `docs` member, spell it records::docs(...).
struct Docs {
  std::string_view text;
};
constexpr Docs docs(std::string_view text) { return {text}; }

struct NoDefault {};
// The default that `may_be_absent` implies: the member initializer's value for a non-optional member;
// an optional member stays optional (nothing when absent, and still required in the array form).
struct AbsentDefault {};

template <class C, class M, class D>
struct Field {
  using Class = C;
  using Member = M;
  using Default = D;
  std::string_view key;
  M C::*member;
  bool may_be_absent = false;
  std::string_view second;
  D dflt{};
  std::string_view docs;
};

namespace detail {
// The strongest default among the options: a stated value, then `defaulted`, then `may_be_absent`.
template <class Opt>
struct default_of {
  using type = std::conditional_t<std::is_same_v<Opt, Defaulted>, Defaulted,
                                  std::conditional_t<std::is_same_v<Opt, MayBeAbsent>, AbsentDefault, NoDefault>>;
};
template <class V>
struct default_of<DefaultValue<V>> {
  using type = DefaultValue<V>;
};
template <class D>
constexpr int default_rank = std::is_same_v<D, NoDefault>       ? 0
                             : std::is_same_v<D, AbsentDefault> ? 1
                             : std::is_same_v<D, Defaulted>     ? 2
                                                                : 3;
template <class... Opts>
struct pick_default {
  using type = NoDefault;
};
template <class First, class... Rest>
struct pick_default<First, Rest...> {
  using mine = typename default_of<First>::type;
  using rest = typename pick_default<Rest...>::type;
  using type = std::conditional_t<(default_rank<mine> >= default_rank<rest>), mine, rest>;
};

template <class F>
constexpr void apply_option(F& f, MayBeAbsent) {
  f.may_be_absent = true;
}
template <class F>
constexpr void apply_option(F&, Defaulted) {}
template <class F>
constexpr void apply_option(F& f, SecondSpelling s) {
  f.second = s.key;
}
template <class F>
constexpr void apply_option(F& f, Docs d) {
  f.docs = d.text;
}
template <class F, class V>
constexpr void apply_option(F& f, DefaultValue<V> d) {
  f.dflt = d;
}
}  // namespace detail

template <class C, class M, class... Opts>
constexpr auto field(std::string_view key, M C::*member, Opts... opts) {
  using D = typename detail::pick_default<Opts...>::type;
  Field<C, M, D> f{key, member, false, {}, {}, {}};
  (detail::apply_option(f, opts), ...);
  return f;
}

// ---- concepts ----
template <class T>
concept Record = requires {
  Fields<T>::name;
  Fields<T>::list;
};
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires {
  EnumNames<T>::name;
  EnumNames<T>::values;
};
template <class T>
concept TaggedUnion = requires {
  Union<T>::name;
  Union<T>::tags;
};

}  // namespace tamrix::records
