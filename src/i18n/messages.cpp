// Lookup, placeholder replacement and the process-wide message language.
#include "i18n/messages.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "i18n/catalogue.hpp"
#include "support/text.hpp"

namespace tamrix::i18n {
namespace {

constexpr std::string_view fallback_locale = "en";

// Readers take a snapshot without locking; sync_locale publishes a whole new text.
std::atomic<std::shared_ptr<const std::string>>& message_locale() {
  // Only synchronize_locale stores here, each time a newly made string, so with this initial value
  // the pointer is never null when current_locale dereferences it.
  static std::atomic<std::shared_ptr<const std::string>> locale{std::make_shared<const std::string>("en")};
  return locale;
}

// An absent locale has to be caught before normalize_locale, which would turn it into "en" instead
// of the message language.
std::string resolve_locale(std::optional<std::string_view> locale) {
  return locale ? normalize_locale(locale) : current_locale();
}

// A null table, which MessageCatalogue::table gives for an unknown locale, counts as a miss. A hit
// points into the catalogue that lives as long as the process, so callers may copy from it after
// this returns.
const std::string* find_text(const KeyTable* table, std::string_view key) {
  if (table == nullptr) return nullptr;
  auto it = table->find(key);
  return it == table->end() ? nullptr : &it->second;
}

// The pattern must not be empty, or the search would find the same place forever;
// translate_message passes at least the four brace characters. The search resumes behind each
// match in the old text, so inserted values are not scanned.
void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
  std::size_t found = text.find(pattern);
  if (found == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  while (found != std::string::npos) {
    out.append(text, from, found - from);
    out.append(value);
    from = found + pattern.size();
    found = text.find(pattern, from);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

// " ZH-Hant " gives "zh", while "zh_CN" and "zhx" give "en": only a hyphen may follow the
// language, which is why system_locale rewrites underscores.
std::string normalize_locale(std::optional<std::string_view> tag) {
  if (!tag) return "en";
  std::string_view trimmed = text::trim(*tag);
  if (trimmed.empty()) return "en";
  std::string lower = text::ascii_lower(trimmed);
  if (lower == "zh") return "zh";
  if (lower.size() > 2 && lower.starts_with("zh-")) return "zh";
  return "en";
}

std::string current_locale() {
  // Holding the shared pointer keeps this text alive even if another thread publishes a new
  // language meanwhile.
  std::shared_ptr<const std::string> snapshot = message_locale().load();
  return normalize_locale(*snapshot);
}

std::string lookup_message(std::string_view key, std::optional<std::string_view> locale) {
  const std::string chosen = resolve_locale(locale);
  const MessageCatalogue& catalogue = message_catalogue();
  if (const std::string* text = find_text(catalogue.table(chosen), key)) return *text;
  if (const std::string* text = find_text(catalogue.table(fallback_locale), key)) return *text;
  return std::string(key);
}

std::string translate_message(std::string_view key, std::optional<std::string_view> locale,
                              std::span<const MessageArg> args) {
  std::string text = lookup_message(key, locale);
  std::string pattern;
  for (const MessageArg& arg : args) {
    // List order matters: with the text "{{a}}-{{b}}", a = "{{b}}" and then b = "x" give "x-x",
    // while the reverse order gives "{{b}}-x".
    pattern.assign("{{").append(arg.name).append("}}");
    replace_all(text, pattern, arg.value);
  }
  return text;
}

std::string tr(std::string_view key, std::initializer_list<MessageArg> args) {
  return translate_message(key, std::nullopt, std::span<const MessageArg>(args.begin(), args.size()));
}

// A tag such as "zh-CN" has no table here and so gets the English text. The empty result lets a
// caller tell a missing key from a text, which lookup_message does not.
std::optional<std::string> try_lookup_message(std::string_view locale, std::string_view key) {
  const MessageCatalogue& catalogue = message_catalogue();
  if (const std::string* text = find_text(catalogue.table(locale), key)) return *text;
  if (const std::string* text = find_text(catalogue.table(fallback_locale), key)) return *text;
  return std::nullopt;
}

std::optional<std::string> system_locale() {
  // POSIX precedence for the category of messages: the first non-empty variable wins outright,
  // so LC_ALL=C means "no language" even when LANG names one.
  std::optional<std::string> value = environment_value("LC_ALL");
  if (!value) value = environment_value("LC_MESSAGES");
  if (!value) value = environment_value("LANG");
  if (!value) return std::nullopt;

  // "zh_CN.UTF-8" is cut to "zh_CN" and becomes "zh-CN"; "C.UTF-8" is cut to "C" and names no
  // language, so the cut must come before the comparison.
  std::string tag = value->substr(0, value->find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

LocaleSync synchronize_locale(const nlohmann::json* configured) {
  std::optional<std::string> configured_locale;
  // A stored empty string still counts as configured: it normalises to "en" and the system
  // language is not consulted for the choice.
  if (configured != nullptr && configured->is_string()) configured_locale = configured->get<std::string>();
  // Asked on every call, also when a configured value decides, so the log line always shows it.
  std::optional<std::string> system = system_locale();

  std::optional<std::string_view> chosen;
  if (configured_locale) {
    chosen = *configured_locale;
  } else if (system) {
    chosen = *system;
  }
  std::string locale = normalize_locale(chosen);
  // The published string is a copy, made before the local one is moved into the result.
  message_locale().store(std::make_shared<const std::string>(locale));
  return {std::move(locale), configured_locale.value_or(""), system.value_or("")};
}

void sync_locale(const nlohmann::json* configured) { synchronize_locale(configured); }

}  // namespace tamrix::i18n
