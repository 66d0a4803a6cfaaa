/*
 * Builds JSON descriptions of types and keeps them in a collection keyed by a hash of the type's
 * name. The helpers in detail make one node at a time, and larger nodes take the smaller ones by
 * value. A type enters the collection in two steps: reserve claims its identity and its place in
 * the order, and complete fills in the description later. Between the two steps contains already
 * reports the type, while find and to_json pass over it. A type that mentions itself does so
 * through a reference node.
 */
#include "records/record.hpp"
#include "support/fatal.hpp"

namespace tamrix::records {
namespace detail {

nlohmann::json primitive(std::string_view word) { return {{"kind", "primitive"}, {"type", word}}; }
// Unit is the tuple kind with no elements, so a reader tells it from a pair by the length of the
// list alone.
nlohmann::json unit_description() { return {{"kind", "tuple"}, {"elements", nlohmann::json::array()}}; }
nlohmann::json optional_of(nlohmann::json of) { return {{"kind", "optional"}, {"of", std::move(of)}}; }
nlohmann::json list_of(nlohmann::json of) { return {{"kind", "list"}, {"of", std::move(of)}}; }
nlohmann::json text_map_of(nlohmann::json value) {
  return {{"kind", "map"}, {"key", primitive("text")}, {"value", std::move(value)}};
}
nlohmann::json pair_of(nlohmann::json first, nlohmann::json second) {
  // json::array states the list outright; a plain brace list is open to nlohmann's rule that turns
  // string-led pairs into an object.
  return {{"kind", "tuple"}, {"elements", nlohmann::json::array({std::move(first), std::move(second)})}};
}

// Appends to the caller's list, so the order of calls is the order of the described fields.
void add_field_description(nlohmann::json& fields, std::string_view key, std::string_view docs, bool may_be_absent,
                           nlohmann::json type) {
  fields.push_back(
      {{"key", key}, {"docs", doc_comment(docs)}, {"mayBeAbsent", may_be_absent}, {"type", std::move(type)}});
}

nlohmann::json record_definition(std::string_view name, nlohmann::json fields) {
  return {{"kind", "record"}, {"name", name}, {"fields", std::move(fields)}};
}

// `variants` must point at `count` names; with a count of 0 it is not read and the list stays
// empty.
nlohmann::json enum_definition(std::string_view name, const std::string_view* variants, std::size_t count) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back({{"name", variants[i]}, {"docs", ""}, {"fields", nlohmann::json::array()}});
  }
  return {{"kind", "enum"}, {"name", name}, {"representation", "external"}, {"variants", std::move(list)}};
}

void add_union_variant(nlohmann::json& variants, std::string_view tag, std::string_view docs, nlohmann::json fields) {
  variants.push_back({{"name", tag}, {"docs", doc_comment(docs)}, {"fields", std::move(fields)}});
}

// "internal" goes with the tag key: the variant's name sits under "type" among the variant's own
// fields, unlike the "external" form of enum_definition.
nlohmann::json union_definition(std::string_view name, nlohmann::json variants) {
  return {{"kind", "enum"},
          {"name", name},
          {"representation", "internal"},
          {"tag", "type"},
          {"variants", std::move(variants)}};
}

// Holds only name and identity, never the definition, which is what keeps the description of a
// recursive type finite.
nlohmann::json reference(std::string_view name, std::uint64_t identity) {
  return {{"kind", "reference"}, {"name", name}, {"identity", identity}};
}

// Puts one space before each line: "a\nb" becomes " a\n b". Empty text stays empty, and a closing
// newline yields a last line of a single space.
std::string doc_comment(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(' ');
    // On the last line `end` is npos, so the length is larger than what is left and substr cuts it
    // to the rest.
    out.append(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

nlohmann::json named_type(std::string_view name, std::string_view docs, std::string_view location,
                          std::uint64_t identity, nlohmann::json definition) {
  return {{"name", name},
          {"docs", doc_comment(docs)},
          {"deprecated", nullptr},
          {"identity", identity},
          {"location", location},
          {"generics", nlohmann::json::array()},
          {"definition", std::move(definition)}};
}

nlohmann::json describe_json_value(TypeCollection& types) {
  // Local to this function, so no other registration can use the same C++ type.
  struct JsonValueTag {};
  return register_named<JsonValueTag>(
      types, "JsonValue", "", TAMRIX_DECLARED_AT("src/records/type_collection.cpp"), [&] {
        // The name must be the one registered above, since the identity is computed from it; Array
        // and Object point back here through this node.
        const nlohmann::json self = reference("JsonValue", type_identity("JsonValue"));
        auto variant = [](std::string_view name, nlohmann::json type) {
          nlohmann::json fields = nlohmann::json::array();
          // A null type marks a variant without payload, such as Null; the others carry one field
          // with an empty key.
          if (!type.is_null())
            fields.push_back({{"key", ""}, {"docs", ""}, {"mayBeAbsent", false}, {"type", std::move(type)}});
          return nlohmann::json{{"name", name}, {"docs", ""}, {"fields", std::move(fields)}};
        };
        nlohmann::json variants = nlohmann::json::array({
            variant("Null", nullptr),
            variant("Bool", primitive("boolean")),
            variant("Number", nlohmann::json{{"kind", "union"},
                                             {"of", nlohmann::json::array({primitive("int64"), primitive("uint64"),
                                                                           primitive("float64")})}}),
            variant("String", primitive("text")),
            variant("Array", nlohmann::json{{"kind", "list"}, {"of", self}}),
            variant("Object", nlohmann::json{{"kind", "map"}, {"key", primitive("text")}, {"value", self}}),
        });
        return nlohmann::json{
            {"kind", "enum"}, {"name", "JsonValue"}, {"representation", "untagged"}, {"variants", variants}};
      });
}

}  // namespace detail

// 64-bit FNV-1a over the bytes of the name. The result depends on nothing else, so it is the same
// in each run, and renaming a type changes its identity.
std::uint64_t type_identity(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    // The cast keeps a byte above 0x7F from being sign-extended into the upper bits where char is
    // signed.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

bool TypeCollection::contains(std::uint64_t identity) const { return entries_.contains(identity); }

// Null for an unknown identity and also for one that is reserved but not completed.
const nlohmann::json* TypeCollection::find(std::uint64_t identity) const {
  auto it = entries_.find(identity);
  if (it == entries_.end() || !it->second.named) return nullptr;
  return &*it->second.named;
}

const nlohmann::json* TypeCollection::find(std::string_view name) const { return find(type_identity(name)); }

nlohmann::json TypeCollection::to_json() const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto id : order_) {
    const auto& e = entries_.at(id);
    if (e.named) out.push_back(*e.named);
  }
  return out;
}

// Follows reservation order and needs only a function to be present, so a type that was never
// completed can appear here.
std::vector<std::pair<std::string, TypeCollection::RoundTrip>> TypeCollection::round_trips() const {
  std::vector<std::pair<std::string, RoundTrip>> out;
  for (const auto id : order_) {
    const auto& e = entries_.at(id);
    if (e.round_trip != nullptr) out.emplace_back(e.name, e.round_trip);
  }
  return out;
}

// Repeating a reservation with the same type and name changes nothing, and the first round_trip
// stays. A different type under the same name, or two names with one hash, ends in fatal.
void TypeCollection::reserve(std::uint64_t identity, std::type_index type, std::string_view name,
                             RoundTrip round_trip) {
  auto it = entries_.find(identity);
  if (it != entries_.end()) {
    if (it->second.type != type || it->second.name != name) {
      fatal("two types are described under one identity: " + std::string(name) + " and " + it->second.name);
    }
    return;
  }
  entries_.emplace(identity, Entry{type, std::string(name), std::nullopt, round_trip});
  order_.push_back(identity);
}

// Needs an earlier reserve, because `at` throws for an unknown identity. Completing twice keeps
// the later description.
void TypeCollection::complete(std::uint64_t identity, nlohmann::json named_type) {
  entries_.at(identity).named = std::move(named_type);
}

}  // namespace tamrix::records
