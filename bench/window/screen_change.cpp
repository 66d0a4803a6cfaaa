// What a user sees of an input: sends one input to the display through XTest, then reads a rectangle
// of the screen (the root window, as the display shows it) over and over until its pixels change,
// and on until they have stayed the same for a while. The window benchmarks time the programs'
// answers with it from the screen, the same way for the desktop window and for a browser beside it.
//
//   screen_change <x> <y> <width> <height> <limit ms> click <x> <y>
//   screen_change <x> <y> <width> <height> <limit ms> key <keysym>[+<keysym>...]   (e.g. Delete, Control_L+z)
//   screen_change <x> <y> <width> <height> <limit ms> wheel <x> <y> <clicks>        (down; negative: up)
//
// Prints {"changedMs":…,"settledMs":…}: from the input to the first changed picture of the rectangle,
// and to its last change before it stayed still for 300 ms (both null when nothing changed in time).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto QUIET = std::chrono::milliseconds(300);

std::vector<char> grab(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<char> bytes(image->data, image->data + static_cast<std::size_t>(image->bytes_per_line) * image->height);
  XDestroyImage(image);
  return bytes;
}

void move_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSync(display, False);
}

void press(Display* display, unsigned button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
}

// Keys joined by '+' are held in order and let go in reverse, as a chord is typed.
bool chord(Display* display, const std::string& keys) {
  std::vector<KeyCode> codes;
  for (std::size_t from = 0; from <= keys.size();) {
    std::size_t to = keys.find('+', from);
    if (to == std::string::npos) to = keys.size();
    const KeySym sym = XStringToKeysym(keys.substr(from, to - from).c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    codes.push_back(code);
    from = to + 1;
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s <x> <y> <width> <height> <limit ms> click|key|wheel ...\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const auto limit = std::chrono::milliseconds(std::atoi(argv[5]));
  const std::string action = argv[6];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::fprintf(stderr, "%s: cannot open the display\n", argv[0]), 1;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
    return std::fprintf(stderr, "%s: the display has no XTest\n", argv[0]), 1;

  // The pointer is brought to a click's or a wheel's place first, and what its arrival changes (a
  // hover) has settled before the picture the answer is told from is taken.
  if ((action == "click" || action == "wheel") && argc >= 9) {
    move_to(display, std::atoi(argv[7]), std::atoi(argv[8]));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const std::vector<char> before = grab(display, x, y, width, height);
  if (before.empty()) return std::fprintf(stderr, "%s: the rectangle is not on the screen\n", argv[0]), 1;

  if (action == "click" && argc == 9) {
    press(display, 1);
  } else if (action == "key" && argc == 8) {
    if (!chord(display, argv[7])) return std::fprintf(stderr, "%s: unknown key %s\n", argv[0], argv[7]), 2;
  } else if (action == "wheel" && argc == 10) {
    const int clicks = std::atoi(argv[9]);
    for (int i = 0; i < std::abs(clicks); ++i) press(display, clicks > 0 ? 5 : 4);
  } else {
    return std::fprintf(stderr, "%s: bad action\n", argv[0]), 2;
  }
  XSync(display, False);
  const auto start = Clock::now();

  std::vector<char> last = before;
  Clock::time_point first{}, latest{};
  for (auto now = start; now - start < limit; now = Clock::now()) {
    std::vector<char> seen = grab(display, x, y, width, height);
    if (seen != last) {
      if (first == Clock::time_point{}) first = now;
      latest = now;
      last = std::move(seen);
    } else if (first != Clock::time_point{} && now - latest >= QUIET) {
      break;
    }
  }
  XCloseDisplay(display);
  const auto ms = [&](Clock::time_point t) {
    return t == Clock::time_point{} ? std::string("null")
                                    : std::to_string(std::chrono::duration<double, std::milli>(t - start).count());
  };
  std::printf("{\"changedMs\":%s,\"settledMs\":%s}\n", ms(first).c_str(), ms(latest).c_str());
  return 0;
}
