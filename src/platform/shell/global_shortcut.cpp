// Global shortcuts through keybinder, which grabs the key combination on the X11 root window.
// Keybinder reports presses only; callbacks run on the GTK event loop.
#include <gdk/gdk.h>
#include <keybinder.h>

#include <cctype>

#include "platform/shell/plugins.hpp"
#include "support/text.hpp"

namespace tamrix::shell {

struct GlobalShortcutPlugin::Binding {
  std::string binding;
  std::function<void(ShortcutState)> callback;
};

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
    guint keyval = gdk_unicode_to_keyval(c);
    const char* name = gdk_keyval_name(keyval);
    if (name && keyval != (c | 0x01000000)) return std::string(name);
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

// keybinder matches the key symbol that the pressed key gives with its modifiers, so Shift with a
// punctuation key has to be named by its shifted symbol ("<Control><Shift>period" is pressed as
// Control and ">"). Letters, digits and named keys keep Shift as a modifier.
std::string grab_string(const std::string& binding) {
  auto shift = binding.find("<Shift>");
  if (shift == std::string::npos) return binding;
  std::string key = binding.substr(binding.rfind('>') + 1);
  guint keyval = gdk_keyval_from_name(key.c_str());
  if (keyval == GDK_KEY_VoidSymbol || gdk_keyval_to_unicode(keyval) == 0 ||
      g_unichar_isalnum(gdk_keyval_to_unicode(keyval)))
    return binding;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (!keymap || !gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n) || n == 0) return binding;
  GdkKeymapKey shifted = keys[0];
  g_free(keys);
  shifted.level = 1;
  guint upper = gdk_keymap_lookup_key(keymap, &shifted);
  if (upper == 0 || upper == keyval) return binding;
  std::string mods = binding.substr(0, binding.rfind('>') + 1);
  mods.erase(mods.find("<Shift>"), 7);
  return mods + gdk_keyval_name(upper);
}

void on_key(const char*, void* data) {
  auto* b = static_cast<GlobalShortcutPlugin::Binding*>(data);
  if (b->callback) b->callback(ShortcutState::Pressed);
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

Status GlobalShortcutPlugin::init(App& app) {
  app_ = &app;
  GdkDisplay* display = app.frontend().kind() == "gtk" ? gdk_display_get_default() : nullptr;
  // Xlib's headers define a macro named Status, so the X11 display is recognised by its type name.
  x11_ = display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
  if (x11_) {
    static bool initialised = false;
    if (!initialised) keybinder_init();
    initialised = true;
  }
  return {};
}

Status GlobalShortcutPlugin::register_shortcut(const Accelerator& accelerator,
                                               std::function<void(ShortcutState)> callback) {
  if (!x11_) return failure("global shortcuts need an X11 display");
  std::lock_guard lock(mutex_);
  if (bindings_.contains(accelerator.binding)) return failure("the shortcut is already registered");
  auto b = std::make_shared<Binding>(Binding{std::string(), std::move(callback)});
  // keybinder is part of the GTK loop: grab from its thread.
  bool grabbed = app_->on_loop([&] {
    b->binding = grab_string(accelerator.binding);
    return static_cast<bool>(keybinder_bind_full(b->binding.c_str(), &on_key, b.get(), nullptr));
  });
  if (!grabbed) return failure("the key combination is held by another program");
  bindings_[accelerator.binding] = b;
  return {};
}

Status GlobalShortcutPlugin::unregister_shortcut(const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  auto it = bindings_.find(accelerator.binding);
  if (it == bindings_.end()) return failure("the shortcut is not registered");
  if (x11_) app_->on_loop([&] { keybinder_unbind(it->second->binding.c_str(), &on_key); });
  bindings_.erase(it);
  return {};
}

bool GlobalShortcutPlugin::is_registered(const Accelerator& accelerator) const {
  std::lock_guard lock(mutex_);
  return bindings_.contains(accelerator.binding);
}

}  // namespace tamrix::shell
