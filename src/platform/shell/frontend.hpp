// Frontend: the part of the desktop shell that puts windows and web views on a screen. Two exist:
// GtkFrontend (GTK 3 + WebKitGTK windows, when a display is present) and HeadlessFrontend (the
// same pages served over HTTP on 127.0.0.1 with commands and events over a WebSocket).
//
// Every method except `post`, `exit` and `on_event_loop_thread` must be called on the event-loop
// thread; App marshals calls from other threads. Window operations on a label that has no window
// fail with "window not found".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/geometry.hpp"
#include "support/failure.hpp"
#include "support/result.hpp"

namespace tamrix::shell {

// An asset answer: bytes already decompressed and their content type.
struct Asset {
  std::string bytes;
  std::string mime;
};

// One page a window shows: a load of a GTK window's web view (a reload is a new page), or one
// connection of the headless front end (each tab of a window, a reload in one, a socket opened
// again). A front end numbers its pages from 1 and never gives a number twice.
using PageId = std::uint64_t;

// Sends a message (a reply or an event) to the one page a message came from; called on the
// event-loop thread, and a no-op once that page is gone.
using PageReply = std::function<void(const std::string& message)>;

// What a front end asks of the application it serves. Called on the event-loop thread.
class FrontendHost {
 public:
  virtual ~FrontendHost() = default;
  // A message posted by page `page` of window `label`; `trusted_origin` is false when the page did
  // not come from the embedded assets. Replies and events go through `reply`, so two pages of one
  // window label never see each other's answers.
  virtual void on_page_message(const std::string& label, PageId page, const std::string& message, bool trusted_origin,
                               PageReply reply) = 0;
  // The page is gone (its connection closed, or its window loaded another); its window may stay.
  virtual void on_page_closed(PageId page) = 0;
  // The user (or the window manager) asks to close the window; the window closes afterwards.
  virtual void on_close_requested(const std::string& label) = 0;
  // The window is gone.
  virtual void on_window_destroyed(const std::string& label) = 0;
  // An embedded page or file, by its path ("/index.html"); nothing when there is none.
  virtual std::optional<Asset> embedded_asset(const std::string& path) = 0;
  // A local file through the asset protocol: the resolved path to stream, or a failure text when
  // the asset scope refuses it.
  virtual Result<std::filesystem::path> scoped_file(const std::string& absolute_path) = 0;
};

// A native area a video engine renders into, laid over a window's web view. It starts hidden; each
// placement moves, sizes and shows it. `native_window` is the X11 window id to render into, absent on
// a front end without a screen (the engine then runs without video output).
struct VideoSurface {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> native_window;
};

// Why no surface was made: the window was not there (it closed, or was never opened), or the front
// end could not make one over it. A player tells the user which.
enum class SurfaceRefusal { WindowMissing, Unavailable };

class Frontend {
 public:
  virtual ~Frontend() = default;

  virtual std::string kind() const = 0;  // "gtk" or "headless"
  virtual void attach(FrontendHost* host) = 0;

  virtual Status create_window(const WindowOptions& options) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status maximize(const std::string& label) = 0;
  virtual Status unmaximize(const std::string& label) = 0;
  virtual Status set_fullscreen(const std::string& label, bool on) = 0;
  virtual Status set_decorations(const std::string& label, bool on) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual Status set_theme(const std::string& label, Theme theme) = 0;
  virtual Status set_size(const std::string& label, LogicalSize size) = 0;
  virtual Status set_min_size(const std::string& label, std::optional<LogicalSize> size) = 0;
  virtual Status set_position(const std::string& label, PhysicalPosition position) = 0;

  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Result<bool> is_minimized(const std::string& label) const = 0;
  virtual Result<bool> is_maximized(const std::string& label) const = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) const = 0;
  virtual Result<bool> is_focused(const std::string& label) const = 0;
  virtual Result<bool> is_decorated(const std::string& label) const = 0;
  virtual Result<bool> is_resizable(const std::string& label) const = 0;
  virtual Result<std::string> title(const std::string& label) const = 0;
  virtual Result<PhysicalSize> inner_size(const std::string& label) const = 0;
  virtual Result<PhysicalSize> outer_size(const std::string& label) const = 0;
  virtual Result<PhysicalPosition> outer_position(const std::string& label) const = 0;
  virtual Result<double> scale_factor(const std::string& label) const = 0;

  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
  virtual Result<std::optional<Monitor>> monitor_from_point(double x, double y) const = 0;
  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  virtual Result<CursorPosition> cursor_position() const = 0;

  // A native dialog, answered through `done` on the event-loop thread: "message", "ask" and
  // "confirm" give true/false, "open" a path, a list of paths or null, "save" a path or null.
  virtual void show_dialog(const std::string& parent_label, const std::string& kind, const nlohmann::json& options,
                           std::function<void(Result<nlohmann::json>)> done) = 0;

  // Text clipboard of the display (headless: kept in the process).
  virtual Result<std::string> read_clipboard() = 0;
  virtual Status write_clipboard(const std::string& text) = 0;

  // Video surfaces over the window `label` ("window not found" without one). A front end that cannot
  // make them says so; a surface whose window has gone is destroyed with it and forgotten quietly.
  virtual Outcome<VideoSurface, SurfaceRefusal> create_video_surface(const std::string& label) {
    (void)label;
    return failure(SurfaceRefusal::Unavailable, "video surfaces are not available on the " + kind() + " front end");
  }
  // Shows the surface at `position` (inside the window) with `size`; a zero width or height hides it.
  virtual Status place_video_surface(std::uint64_t id, PhysicalPosition position, PhysicalSize size) {
    (void)id, (void)position, (void)size;
    return failure("video surfaces are not available on the " + kind() + " front end");
  }
  virtual void destroy_video_surface(std::uint64_t id) { (void)id; }
  // Thread-safe: the engine drawing into a surface opened or closed its video output, and may have
  // changed the process's hold on the display (its error handler) on its way.
  virtual void video_output_changed() {}

  // Runs the event loop; `on_ready` runs on it first. Returns the exit code given to `exit`.
  virtual int run(std::function<void()> on_ready) = 0;
  // Thread-safe: runs `fn` on the event-loop thread soon.
  virtual void post(std::function<void()> fn) = 0;
  // Thread-safe: ends the event loop with `code`.
  virtual void exit(int code) = 0;
  virtual bool on_event_loop_thread() const = 0;
};

// The web page's side of the protocol, shared by both front ends: it defines
// window.__TAMRIX__ = { label, invoke(cmd, args), listen(event, cb), convertFileSrc(path) } and
// calls `post_expr` (a JavaScript expression taking one string argument, `m`) to send.
// Messages page -> back-end: {"kind":"hello"} once as the page loads, and
// {"kind":"invoke","id":N,"cmd":..,"args":{..}}.
// Messages back-end -> page: {"kind":"reply","id":N,"ok":bool,"value":..} and
// {"kind":"event","event":..,"payload":..}, delivered to window.__TAMRIX_RECEIVE__(message).
std::string bridge_script(const std::string& label, const std::string& post_expr, const std::string& asset_base);

// `text` as a JavaScript string literal that is safe inside an HTML <script> element: "<", ">",
// "&", U+2028 and U+2029 are written as escapes.
std::string script_string_literal(std::string_view text);

}  // namespace tamrix::shell
