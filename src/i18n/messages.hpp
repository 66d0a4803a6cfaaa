// Message lookup and translation: every user-facing text of the back end comes from here.
//
// A text is addressed by a message key ("rust." + area + "." + kind + "." + name, or "rust." + area
// + "." + name) and completed with named arguments written "{{name}}" inside the text. The message
// language is process-wide, always "en" or "zh": "en" from process start until the first
// sync_locale, which the configuration store calls when it opens and on every write of
// "ui.language.current". A failure meant for the user is translated where it is detected and then
// travels as plain text, so a text keeps the language that was current when it was made.
//
// Thread-safety: every function may be called from any thread at any time. The catalogue is built
// once at the first lookup (concurrent first callers wait for that one build); the language is an
// atomically swapped immutable text, read once per translation so that one text never mixes
// languages. No function here fails: an unknown locale is "en", a key missing from the chosen
// language falls back to English, and a key missing from both is returned as the key itself.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tamrix::i18n {

// One named argument: the placeholder name without braces, and the value already formatted as
// text by the caller (numbers in plain decimal form, errors as their display text).
struct MessageArg {
  std::string name;
  std::string value;
};

// Maps a language tag to "en" or "zh": "zh", or anything starting "zh-" (ASCII case ignored,
// Unicode white space around it removed), is "zh"; everything else, and no tag, is "en".
std::string normalize_locale(std::optional<std::string_view> tag);

// The message language now in effect, "en" or "zh".
std::string current_locale();

// The catalogue text of `key` in `locale` (normalised; the message language when absent), else in
// English, else the key itself. No placeholder is replaced.
std::string lookup_message(std::string_view key, std::optional<std::string_view> locale = std::nullopt);

// lookup_message followed by placeholder replacement: for each argument in list order, every
// "{{name}}" of the text as it stands before that argument is replaced by the value in one
// left-to-right pass. A value is not searched again by its own pass, but later arguments see it;
// placeholders without an argument stay literally; there is no escaping.
std::string translate_message(std::string_view key, std::optional<std::string_view> locale = std::nullopt,
                              std::span<const MessageArg> args = {});

// translate_message in the message language: tr("rust.workspace.error.metadata_not_writable", {{"path", p}, {"error",
// e}}).
std::string tr(std::string_view key, std::initializer_list<MessageArg> args = {});

// The text of `key` under exactly `locale` (compared byte for byte, not normalised), else under
// "en", else nothing.
std::optional<std::string> try_lookup_message(std::string_view locale, std::string_view key);

// Sets the message language from the configured "ui.language.current" value when it is a JSON
// string (any string, an empty one too), else from the system language (system_locale), else "en".
// `configured` is null when no value is stored.
void sync_locale(const nlohmann::json* configured);

// What one synchronisation decided, for the configuration store's debug line (locale=...,
// configured_locale=..., system_locale=..., the last two empty when absent): the catalogue sits
// below logging and does not write log lines itself.
struct LocaleSync {
  std::string locale;
  std::string configured_locale;
  std::string system_locale;
};
LocaleSync synchronize_locale(const nlohmann::json* configured);

// The user's language as a tag such as "zh-CN", read on every call; nothing when the system names
// none. On Linux: the first non-empty of LC_ALL, LC_MESSAGES and LANG decides, with its codeset
// (".UTF-8") and modifier ("@euro") removed and "_" turned into "-"; "C" and "POSIX" name none.
std::optional<std::string> system_locale();

}  // namespace tamrix::i18n
