// Tests files/media_player.cpp in platform/shell/gtk_frontend.cpp's window.
// The player embedded in a real GTK window on an Xvfb display (started by with_display.sh): its
// video area is a child of the window's own X window, placed where the margins say, and libmpv
// draws the video's pixels into it. While the player opens, a request to end the program still ends it.
// X errors: neither one made the moment the engine says it closed its video output for an audio-only
// file (the handler is back by then) nor one on a window of the player once it has gone ends the
// program; those on the gone windows are logged at debug level, once per window, with their code,
// request and resource, and an error on any other resource reaches the toolkit's own handler, which ends
// the program when it is on the toolkit's connection.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/media_player.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "platform/shell/log.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
// Xlib's macros would replace std::min and std::max in this file.
#undef min
#undef max
#include <gdk/gdkx.h>
#include <sys/wait.h>
// Xlib's macro would replace the program's own Status type in this file.
#undef Status

using namespace tamrix;

namespace {

// The shell's host, remembering the native window of the surface it made.
class WatchedHost final : public files::VideoHost {
 public:
  explicit WatchedHost(std::shared_ptr<files::VideoHost> inner) : inner_(std::move(inner)) {}
  Outcome<shell::VideoSurface, shell::SurfaceRefusal> create_surface(const std::string& label) override {
    auto s = inner_->create_surface(label);
    if (s && s->native_window) window = *s->native_window;
    return s;
  }
  Result<shell::PhysicalSize> inner_size(const std::string& label) override { return inner_->inner_size(label); }
  Status place_surface(std::uint64_t id, shell::PhysicalPosition p, shell::PhysicalSize s) override {
    return inner_->place_surface(id, p, s);
  }
  void destroy_surface(std::uint64_t id) override { inner_->destroy_surface(id); }
  // On the engine's event thread, once its output has opened or closed. When it closed, the engine has
  // put Xlib's own handler back; right then, an error of this process on a connection that is not the
  // toolkit's (opened beforehand), which Xlib's handler would make fatal.
  void video_output_changed() override {
    const bool closed = _XErrorFunction == &_XDefaultError;
    inner_->video_output_changed();
    Display* x = provoke_on;
    if (x == nullptr || !closed) return;
    const ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(x, gone);
    XMapWindow(x, gone);
    XSync(x, False);
    ++survived;
  }
  void on_ui(const std::function<void()>& work) override { inner_->on_ui(work); }
  std::atomic<std::uint64_t> window{0};
  std::atomic<Display*> provoke_on{nullptr};
  std::atomic<int> survived{0};

 private:
  std::shared_ptr<files::VideoHost> inner_;
};

// The share of the window's pixels that are strongly coloured, as the test picture's bars are and
// neither a black nor a white or grey page is.
double coloured_share(Display* x, ::Window w, unsigned width, unsigned height) {
  XImage* image = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::size_t coloured = 0;
  for (unsigned j = 0; j < height; j += 4) {
    for (unsigned i = 0; i < width; i += 4) {
      const unsigned long p = XGetPixel(image, static_cast<int>(i), static_cast<int>(j));
      const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                b = static_cast<int>(p & 0xff);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 96) ++coloured;
    }
  }
  XDestroyImage(image);
  return static_cast<double>(coloured) / (static_cast<double>((width + 3) / 4) * ((height + 3) / 4));
}

// Whether the process's X error handler is other than Xlib's own, which ends the process on any error.
// Read and put back on the event loop's thread, where no error trap of the toolkit is open.
bool handler_other_than_xlibs(files::VideoHost& host) {
  bool other = false;
  host.on_ui([&] {
    const XErrorHandler installed = XSetErrorHandler(nullptr);
    other = XSetErrorHandler(installed) != installed;
  });
  return other;
}

}  // namespace

TEST(PlayerDisplayDeathTest, AnXErrorOnAnotherResourceReachesTheToolkitsHandler) {
  EXPECT_EXIT(
      {
        auto frontend = shell::make_gtk_frontend();
        if (!frontend) std::_Exit(3);
        Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        const ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(x, gone);
        XMapWindow(x, gone);
        XSync(x, False);
        std::_Exit(0);
      },
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "X Window System error");
}

TEST(PlayerDisplay, VideoIsDrawnInThePlacedAreaSigtermStillEndsTheProgramAndAnXErrorAfterThePlayerDoesNot) {
  files::prepare_player_process();  // as the program does at start
  auto tmp = fs::PrivateTempDir::create("tamrix-player-display-");
  ASSERT_TRUE(tmp);
  const auto clip = tmp->path() / "bars.mp4";
  // With a sound track, which makes the engine open an audio output.
  auto made = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3", "-shortest", "-pix_fmt", "yuv420p", clip.string()});
  ASSERT_TRUE(made && made->exit.success());
  const auto tone = tmp->path() / "tone.wav";
  made = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                       tone.string()});
  ASSERT_TRUE(made && made->exit.success());

  // What the run logs, the ignored X errors among it.
  std::vector<std::pair<shell::LogLevel, std::string>> logged;
  std::mutex logged_mutex;
  shell::set_log_sink([&](shell::LogLevel level, std::string_view, std::string_view message) {
    std::lock_guard lock(logged_mutex);
    logged.emplace_back(level, message);
  });

  auto frontend = shell::make_gtk_frontend();
  ASSERT_TRUE(frontend) << frontend.error();
  shell::AppContext context;
  context.identifier = "com.norva.tamrix.player-test";
  context.product_name = "tamrix";
  context.windows.push_back({.label = "main", .page = "index.html", .title = "player", .size = {640, 360}});
  auto app = shell::AppBuilder().build(std::move(context), std::move(*frontend));
  ASSERT_TRUE(app) << app.error();

  files::MediaPlayerRegistry players(
      [dir = tmp->path()]() -> Result<std::vector<std::filesystem::path>> { return std::vector{dir}; });
  auto host = std::make_shared<WatchedHost>(files::shell_video_host(**app));
  struct Seen {
    Status created, placed, loaded, sound_loaded;
    bool sound_only = false, survived_error = false, routed = false;
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    double inside = 0;
    bool ready = false;
  } seen;

  // The engine tries its audio outputs while it opens (there is no sound server here); none may catch
  // SIGTERM meanwhile, or a kill sent then would be swallowed.
  std::atomic<bool> opening{true};
  std::atomic<bool> caught{false};
  std::thread watch([&] {
    while (opening) {
      struct sigaction now {};
      if (::sigaction(SIGTERM, nullptr, &now) == 0 && now.sa_handler != SIG_DFL) caught = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  // The player is driven from another thread once the event loop runs, as commands drive it.
  auto drive = [&] {
    seen.created = players.create_player(host, "main");
    seen.placed = players.place_player_window(host, "main", {0.0, 0.5, 0.0, 0.0});
    seen.loaded = players.load_player_media("main", clip.string());
    Display* x = XOpenDisplay(nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (x != nullptr && seen.created && seen.loaded && std::chrono::steady_clock::now() < until) {
      auto state = players.read_player_state("main");
      seen.ready = state && state->is_ready_to_play;
      ::Window root = 0;
      unsigned border = 0, depth = 0;
      if (seen.ready && XGetGeometry(x, static_cast<::Window>(host->window.load()), &root, &seen.x, &seen.y,
                                     &seen.width, &seen.height, &border, &depth)) {
        seen.inside = coloured_share(x, static_cast<::Window>(host->window.load()), seen.width, seen.height);
        if (seen.inside > 0.3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (x != nullptr && seen.inside > 0.3) {
      // An audio-only file: the engine closes its video output and puts Xlib's own handler back.
      // The event loop is kept busy meanwhile, as it may be when the output closes: a handler put back
      // only from the loop would come too late.
      Display* provoking = XOpenDisplay(nullptr);
      host->provoke_on = provoking;
      std::atomic<bool> loop_held{false};
      (**app).frontend().post([&] {
        loop_held = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (host->survived == 0 && std::chrono::steady_clock::now() < limit)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
      while (!loop_held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen.sound_loaded = players.load_player_media("main", tone.string());
      const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (seen.sound_loaded && !seen.sound_only && std::chrono::steady_clock::now() < later) {
        auto state = players.read_player_state("main");
        seen.sound_only = state && state->duration_seconds > 0 && state->natural_width == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      while (host->survived == 0 && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      host->provoke_on = nullptr;
      if (provoking != nullptr) XCloseDisplay(provoking);
      seen.routed = handler_other_than_xlibs(*host);
      // An error of this process on a connection that is not the toolkit's; Xlib's handler would end it.
      const ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
      XDestroyWindow(x, gone);
      XMapWindow(x, gone);
      XSync(x, False);
      seen.survived_error = true;
    }
    if (x != nullptr) XCloseDisplay(x);
    (void)players.destroy_player("main");
    (**app).exit(0);
  };
  std::thread driver;
  const int code = (*app)->run([&](shell::App&, const shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::Ready && !driver.joinable()) driver = std::thread(drive);
  });
  if (driver.joinable()) driver.join();
  opening = false;
  watch.join();

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(seen.created) << seen.created.error();
  ASSERT_TRUE(seen.placed) << seen.placed.error();
  ASSERT_TRUE(seen.loaded) << seen.loaded.error();
  EXPECT_TRUE(seen.ready);
  // The left half of the 640 by 360 window, as the margins asked.
  EXPECT_EQ(seen.x, 0);
  EXPECT_EQ(seen.y, 0);
  EXPECT_EQ(seen.width, 320u);
  EXPECT_EQ(seen.height, 360u);
  EXPECT_GT(seen.inside, 0.3) << "the video area shows no picture";
  EXPECT_FALSE(caught) << "SIGTERM was caught while the player opened";
  ASSERT_TRUE(seen.sound_loaded) << seen.sound_loaded.error();
  EXPECT_TRUE(seen.sound_only) << "the audio-only file did not replace the video";
  EXPECT_GT(host->survived.load(), 0) << "the engine never said its video output changed";
  EXPECT_TRUE(seen.routed);
  EXPECT_TRUE(seen.survived_error);

  // The player's window is gone with the player: the errors on it say nothing and end nothing; one
  // of them is logged at debug level with its code, request and resource, the next on it are not. An
  // error on another resource is not among them.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const auto player_window = static_cast<::Window>(host->window.load());
  for (int i = 0; i < 3; ++i) XDestroyWindow(x, player_window);
  const ::Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(x, other);
  XMapWindow(x, other);
  XSync(x, False);
  XCloseDisplay(x);
  shell::set_log_sink(nullptr);
  std::lock_guard lock(logged_mutex);
  // Each ignored error names its resource; none is named twice.
  std::vector<std::string> ignored;
  std::set<std::string> resources;
  for (const auto& [level, line] : logged) {
    const auto at = line.find(" on resource ");
    if (line.find("Ignored X error") == std::string::npos || at == std::string::npos) continue;
    EXPECT_EQ(level, shell::LogLevel::Debug) << line;
    EXPECT_TRUE(resources.insert(line.substr(at, line.find(' ', at + 13) - at)).second) << "logged twice: " << line;
    ignored.push_back(line);
  }
  std::printf("ignored X errors logged: %zu\n", ignored.size());
  char named[32] = {};
  std::snprintf(named, sizeof named, " on resource %#lx ", player_window);
  const auto on_player = std::count_if(ignored.begin(), ignored.end(),
                                       [&](const std::string& line) { return line.find(named) != std::string::npos; });
  EXPECT_EQ(on_player, 1) << "the errors on the player's gone window";
  std::snprintf(named, sizeof named, " on resource %#lx ", other);
  EXPECT_TRUE(std::none_of(ignored.begin(), ignored.end(), [&](const std::string& line) {
    return line.find(named) != std::string::npos;
  })) << "an error on another window was ignored";
}
