// The message catalogue: for every message key an English and a Simplified Chinese text.
//
// The texts are kept in catalogue/messages.json, one object per key holding both languages side by
// side ({"en": ..., "zh": ...}) so that the two cannot drift apart, and are compiled into the
// program as bytes. build_message_catalogue turns those bytes into one key table per locale; it
// runs once per process, at the first lookup (messages.hpp), and the tables are read-only
// afterwards. A malformed embedded catalogue is a build defect and ends the process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamrix::i18n {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Message key -> text of one locale.
using KeyTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct MessageCatalogue {
  KeyTable en;
  KeyTable zh;

  // The table of "en" or "zh", byte for byte; null for any other locale.
  const KeyTable* table(std::string_view locale) const;
};

MessageCatalogue build_message_catalogue();

// The process's catalogue, built on first use.
const MessageCatalogue& message_catalogue();

}  // namespace tamrix::i18n
