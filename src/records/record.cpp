/*
 * Holds the non-template half of the record reader and writer: failure wording, number texts and
 * the searches over a record's field flags and keys. The templates in the header pass in plain
 * arrays with a count, so this code is compiled once instead of per record type. The searches
 * return an index, with count meaning that nothing was found, and callers must test for that
 * before indexing.
 */
#include "records/record.hpp"

#include <cstdio>
#include <cstdlib>

namespace tamrix::records {
namespace detail {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string integer_text(std::uint64_t v) { return std::to_string(v); }
std::string integer_text(std::int64_t v) { return std::to_string(v); }

std::string float_text(double v) {
  std::string out;
  json::append_double(out, v);
  // JSON has no text for non-finite numbers, so "null" marks one here and the value itself decides
  // between NaN, inf and -inf.
  if (out == "null") return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  return out;
}

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict on chained string concatenation.
std::string one_of(const std::string_view* names, std::size_t count) {
  std::string out;
  auto tick = [&](std::string_view n) { out.append("`").append(n).append("`"); };
  if (count == 1) {
    tick(names[0]);
  } else if (count == 2) {
    tick(names[0]);
    out.append(" or ");
    tick(names[1]);
  } else {
    out.append("one of ");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out.append(", ");
      tick(names[i]);
    }
  }
  return out;
}

std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `";
  out.append(found).append("`, ");
  // Handled before one_of, which for a count of zero would give a bare "one of ".
  if (count == 0) return out.append("there are no variants");
  return out.append("expected ").append(one_of(names, count));
}

std::string duplicate_field(std::string_view key) { return cat("duplicate field `", key, "`"); }
std::string missing_field(std::string_view key) { return cat("missing field `", key, "`"); }

// The index is that of the first field left without a value or default, not the number of elements
// given. With five fields, two elements and a default on the third field only, the text says
// "invalid length 3".
std::string too_few_elements(std::size_t index, std::string_view record_name, std::size_t count) {
  return cat("invalid length ", std::to_string(index), ", expected struct ", record_name, " with ",
             std::to_string(count), count == 1 ? " element" : " elements");
}

void set_member(nlohmann::json& obj, std::string_view key, nlohmann::json value) {
  obj[std::string(key)] = std::move(value);
}

std::size_t first_missing(const bool* seen, const bool* required, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (required[i] && !seen[i]) return i;
  }
  return count;
}

std::size_t first_without_default(std::size_t from, const bool* has_default, std::size_t count) {
  for (std::size_t i = from; i < count; ++i) {
    if (!has_default[i]) return i;
  }
  return count;
}

std::size_t find_field(const FieldKeys* fields, std::size_t count, std::string_view key) {
  for (std::size_t i = 0; i < count; ++i) {
    // An empty second means that the field has no other spelling. Without that test, a member
    // whose key is "" would match the first such field.
    if (key == fields[i].key || (!fields[i].second.empty() && key == fields[i].second)) return i;
  }
  return count;
}

void enum_value_missing(std::string_view enum_name, long long value) {
  // Not support/fatal: this file is also built by the clang fuzz build, whose library lacks
  // std::source_location.
  std::fprintf(stderr, "tamrix: value %lld of %.*s has no name in its table\n", value,
               static_cast<int>(enum_name.size()), enum_name.data());
  std::abort();
}

}  // namespace detail

}  // namespace tamrix::records
