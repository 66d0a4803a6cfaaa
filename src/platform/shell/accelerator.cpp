// Accelerator texts ("Ctrl+Shift+.") as X11 key bindings ("<Control><Shift>period"), without the
// display: settings check a shortcut with it where no window or keyboard is open.
#include <cctype>
#include <utility>

#include "platform/shell/plugins.hpp"
#include "support/text.hpp"

namespace tamrix::shell {
namespace {

std::optional<std::string> modifier_binding(std::string_view name) {
  std::string n = text::ascii_lower(name);
  if (n == "ctrl" || n == "control" || n == "cmdorctrl" || n == "commandorcontrol" || n == "cmdorcontrol")
    return "<Control>";
  if (n == "shift") return "<Shift>";
  if (n == "alt" || n == "option") return "<Alt>";
  if (n == "super" || n == "meta" || n == "cmd" || n == "command") return "<Super>";
  return std::nullopt;
}

std::optional<std::string> key_binding(std::string_view key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    // X11's key symbol names (keysymdef.h) of the other printable ASCII characters.
    static constexpr std::pair<char, std::string_view> symbols[] = {
        {' ', "space"},        {'!', "exclam"},      {'"', "quotedbl"},    {'#', "numbersign"},  {'$', "dollar"},
        {'%', "percent"},      {'&', "ampersand"},   {'\'', "apostrophe"}, {'(', "parenleft"},   {')', "parenright"},
        {'*', "asterisk"},     {'+', "plus"},        {',', "comma"},       {'-', "minus"},       {'.', "period"},
        {'/', "slash"},        {':', "colon"},       {';', "semicolon"},   {'<', "less"},        {'=', "equal"},
        {'>', "greater"},      {'?', "question"},    {'@', "at"},          {'[', "bracketleft"}, {'\\', "backslash"},
        {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},  {'`', "grave"},       {'{', "braceleft"},
        {'|', "bar"},          {'}', "braceright"},  {'~', "asciitilde"},
    };
    for (const auto& [symbol, name] : symbols)
      if (key[0] == symbol) return std::string(name);
    return std::nullopt;
  }
  std::string k = text::ascii_lower(key);
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"period", "period"},
      {"comma", "comma"},
      {"minus", "minus"},
      {"plus", "plus"},
      {"equal", "equal"},
      {"slash", "slash"},
      {"backquote", "grave"},
  };
  for (const auto& [name, sym] : named)
    if (k == name) return std::string(sym);
  if (k.size() >= 2 && k[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < k.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(k[i]))) return std::nullopt;
      n = n * 10 + (k[i] - '0');
    }
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty()) return failure("the shortcut is empty");
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = t.find('+', start);
    // A "+" right at the end is the key itself ("Ctrl++").
    if (plus == std::string_view::npos || plus + 1 == t.size()) {
      parts.push_back(t.substr(start));
      break;
    }
    parts.push_back(t.substr(start, plus - start));
    start = plus + 1;
  }
  std::string binding;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto part = text::trim(parts[i]);
    auto mod = modifier_binding(part);
    if (!mod) return failure("unknown modifier `" + std::string(part) + "`");
    if (binding.find(*mod) == std::string::npos) binding += *mod;
  }
  auto key_text = text::trim(parts.back());
  if (key_text.empty()) return failure("the shortcut has no key");
  if (modifier_binding(key_text)) return failure("the shortcut has no key after `" + std::string(key_text) + "`");
  auto key = key_binding(key_text);
  if (!key) return failure("unknown key `" + std::string(key_text) + "`");
  return Accelerator{std::string(t), binding + *key};
}

}  // namespace tamrix::shell
