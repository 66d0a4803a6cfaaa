// A second X client that holds a key combination, as another program would. Kept apart because
// Xlib's headers define macros (Status, ...) that clash with the program's names.
#include <X11/Xlib.h>

#include "other_client.hpp"

namespace {
Display* display = nullptr;
Display* prodding = nullptr;
KeyCode code = 0;
unsigned int mods = 0;
}  // namespace

bool hold_key_in_other_client(const char* keysym_name, bool control, bool alt) {
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
  mods = (control ? ControlMask : 0u) | (alt ? Mod1Mask : 0u);
  XGrabKey(display, code, mods, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  return code != 0;
}

void release_key_in_other_client() {
  if (!display) return;
  XUngrabKey(display, code, mods, DefaultRootWindow(display));
  XCloseDisplay(display);
  display = nullptr;
}

void round_trip_from_other_client() {
  if (!prodding) prodding = XOpenDisplay(nullptr);
  if (prodding) XSync(prodding, False);
}
