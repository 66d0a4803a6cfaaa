// Global shortcuts through keybinder, which grabs the key combination on the X11 root window.
// Keybinder reports presses only; callbacks run on the GTK event loop.
#include <gdk/gdk.h>
#include <keybinder.h>

#include "platform/shell/plugins.hpp"

namespace tamrix::shell {

struct GlobalShortcutPlugin::Binding {
  std::string binding;
  std::function<void(ShortcutState)> callback;
};

namespace {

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
