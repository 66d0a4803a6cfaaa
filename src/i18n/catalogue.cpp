// Building the catalogue from the bytes of catalogue/messages.json that the build compiled in.
//
// The file is one JSON object from message key to {"en": text, "zh": text}. Both texts are
// required and non-empty; anything else means the build carried a broken catalogue, which no
// caller could work around, so it is fatal rather than a quiet fall-back to keys.
#include "i18n/catalogue.hpp"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fatal.hpp"

namespace tamrix::i18n {
namespace detail {
extern const unsigned char catalogue_json[];
extern const std::size_t catalogue_json_size;
}  // namespace detail

namespace {

std::string_view embedded_catalogue() {
  return {reinterpret_cast<const char*>(detail::catalogue_json), detail::catalogue_json_size};
}

const std::string& text_of(const nlohmann::json& entry, const std::string& key, const char* locale) {
  auto it = entry.find(locale);
  if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    fatal("message catalogue: key " + key + " has no " + locale + " text");
  }
  return it->get_ref<const std::string&>();
}

}  // namespace

const KeyTable* MessageCatalogue::table(std::string_view locale) const {
  if (locale == "en") return &en;
  if (locale == "zh") return &zh;
  return nullptr;
}

MessageCatalogue build_message_catalogue() {
  nlohmann::json document = nlohmann::json::parse(embedded_catalogue(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) fatal("message catalogue: the embedded catalogue is not a JSON object");

  MessageCatalogue catalogue;
  catalogue.en.reserve(document.size());
  catalogue.zh.reserve(document.size());
  for (auto& [key, entry] : document.items()) {
    if (!entry.is_object()) fatal("message catalogue: key " + key + " is not an object");
    catalogue.en.emplace(key, text_of(entry, key, "en"));
    catalogue.zh.emplace(key, text_of(entry, key, "zh"));
  }
  return catalogue;
}

const MessageCatalogue& message_catalogue() {
  // A function-local static gives the one guarded build that concurrent first callers wait for.
  static const MessageCatalogue catalogue = build_message_catalogue();
  return catalogue;
}

}  // namespace tamrix::i18n
