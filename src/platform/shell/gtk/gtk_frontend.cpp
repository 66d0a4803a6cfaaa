#include "platform/shell/gtk/gtk_frontend.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib's macros would replace the program's own Status type and the JSON reader's Bool kind in this file.
#undef Status
#undef Bool

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/assets.hpp"
#include "platform/shell/log.hpp"
#include "support/json_reader.hpp"

namespace tamrix::shell {
namespace {

constexpr std::string_view GTK_LOG_TARGET = "tamrix_shell::gtk";
constexpr const char* APP_SCHEME = "tamrix-app";
constexpr const char* ASSET_SCHEME = "tamrix-asset";
constexpr const char* HANDLER_NAME = "tamrix";

class GtkFrontendImpl;

struct GtkWin {
  GtkFrontendImpl* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  PageId page = 0;                 // the page the view shows now; each load that commits is a new one
  std::string start_uri;           // the page the window was made with
  int ends_since_page_loaded = 0;  // of the view's web process, since a page last finished loading
  bool minimized = false;
  bool fullscreen = false;
  bool destroyed = false;
};

std::unexpected<std::string> not_found() { return failure("window not found"); }

// Whether the pages' drawing can go through a GPU: only with a render node of the kernel's graphics
// drivers. Without one (a virtual display, a remote session, a machine without a driver) the web
// engine's accelerated compositing runs on the GL library's software rasteriser, and each frame then
// takes about two of the display's: the window answered a key in 50 to 90 ms where drawing without
// compositing answers in under 15.
bool gpu_rendering_available() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD") && entry.is_character_file(ec)) return true;
  return false;
}

// The X input method (GTK's "xim" module) stops a web view's drawing for good as soon as one of its
// text fields takes the keys: the page goes on (it takes the clicks and the typing, it answers the
// program), but the window keeps showing the picture of that moment, so the field seems to take no
// focus, the typing seems lost and no click or key seems to do anything after it. GTK gives a text
// field that module when GTK_IM_MODULE or the desktop's settings name it, and by default in a Korean,
// Japanese, Thai or Chinese locale. The windows then use GTK's own input method (compose sequences and
// Ctrl+Shift+U go on working); one of an input method framework (IBus, Fcitx) is used as it is.
constexpr const char* XIM_MODULE = "xim";
constexpr const char* OWN_INPUT_METHOD = "gtk-im-context-simple";
constexpr std::string_view XIM_LEFT =
    "The X input method (XIM) would stop the windows' pages from drawing once a "
    "text field takes the keys; the windows use GTK's own input method instead. "
    "An input method framework's GTK module (GTK_IM_MODULE=ibus or fcitx) is used as it is";

// Before the toolkit starts: a module named in the environment is read by every text field.
void keep_text_fields_off_xim_in_environment() {
  const char* named = std::getenv("GTK_IM_MODULE");
  if (named == nullptr || std::string_view(named) != XIM_MODULE) return;
  g_setenv("GTK_IM_MODULE", OWN_INPUT_METHOD, TRUE);
  log_warn(GTK_LOG_TARGET, std::string(XIM_LEFT) + " (GTK_IM_MODULE named xim)");
}

// In those locales GTK prefers an input method framework's module to the X one when one is installed
// beside GTK's own modules (<libdir>/gtk-3.0/3.0.0/immodules, found from the toolkit's library).
bool framework_input_method_installed() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&gtk_init_check), &info) == 0 || info.dli_fname == nullptr) return false;
  const std::filesystem::path modules =
      std::filesystem::path(info.dli_fname).parent_path() / "gtk-3.0" / "3.0.0" / "immodules";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(modules, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("im-ibus") || name.starts_with("im-fcitx")) return true;
  }
  return false;
}

// Once the toolkit has started: the desktop's setting, else the locale's default, for a text field that
// the environment names no module for.
void keep_text_fields_off_xim_in_settings() {
  const char* named = std::getenv("GTK_IM_MODULE");
  if (named != nullptr && *named != '\0') return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gchar* set = nullptr;
  g_object_get(settings, "gtk-im-module", &set, nullptr);
  const std::string module = set != nullptr ? set : "";
  g_free(set);
  bool xim = module == XIM_MODULE;
  if (module.empty() && !framework_input_method_installed()) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    const std::string_view locale = ctype != nullptr ? ctype : "";
    for (std::string_view language : {"ko", "ja", "th", "zh"})
      xim = xim || (locale.starts_with(language) &&
                    (locale.size() == language.size() ||
                     std::string_view("_.@").find(locale[language.size()]) != std::string_view::npos));
  }
  if (!xim) return;
  g_object_set(settings, "gtk-im-module", OWN_INPUT_METHOD, nullptr);
  log_warn(GTK_LOG_TARGET,
           std::string(XIM_LEFT) + (module.empty() ? " (the locale's default)" : " (the desktop's setting)"));
}

// X errors. Xlib has one error handler for the whole process, every connection's. The toolkit's own
// (installed by gtk_init) knows the toolkit's error traps: a request made in a trap may fail, and its
// error often arrives later, once the trap is closed; the toolkit ignores it then, and ends the program
// on any other error of its own connection. (The GLXBadWindow the window's GL set-up meets at every
// start is one of those: the toolkit's trap absorbs it.) The errors known to come here are those of a
// video surface's windows after the surface has gone: the engine, in its own connection, still works
// on the window it made inside it until it is torn down, and those errors say nothing. Only they are
// ignored, each logged at debug level once per resource; every other error goes to the toolkit's
// handler.
//
// The engine sets the process's handler itself: its own while its video output is open, Xlib's fatal
// one when that output closes. So this one is installed again whenever the engine's video output
// opens or closes (at once, from the engine's event thread), and after an engine has gone.
struct XErrorRouting {
  std::mutex mutex;
  XErrorHandler toolkit = nullptr;
  std::set<unsigned long> gone;    // the X windows of the video surfaces destroyed so far
  std::set<unsigned long> logged;  // those of them an ignored error was logged for
};
XErrorRouting& x_errors() {
  static XErrorRouting routing;
  return routing;
}

int route_x_error(Display* display, XErrorEvent* error) {
  XErrorHandler toolkit = nullptr;
  {
    std::lock_guard lock(x_errors().mutex);
    if (x_errors().gone.contains(error->resourceid)) {
      if (x_errors().logged.insert(error->resourceid).second) {
        // Numbers only: the error's text would be another request to the server, from inside its handler.
        char text[160] = {};
        std::snprintf(text, sizeof text, "Ignored X error %u (request %u.%u) on resource %#lx of a gone video surface",
                      static_cast<unsigned>(error->error_code), static_cast<unsigned>(error->request_code),
                      static_cast<unsigned>(error->minor_code), error->resourceid);
        log_debug(GTK_LOG_TARGET, text);
      }
      return 0;
    }
    toolkit = x_errors().toolkit;
  }
  return toolkit != nullptr ? toolkit(display, error) : 0;
}

// Thread-safe. A toolkit trap open on the event loop meanwhile puts back, when it closes, the handler it
// found when it opened; so after an install from another thread, the loop installs it again too.
void keep_x_errors_routed() {
  std::lock_guard lock(x_errors().mutex);
  XErrorHandler displaced = XSetErrorHandler(&route_x_error);
  if (x_errors().toolkit == nullptr && displaced != &route_x_error) x_errors().toolkit = displaced;
}

// The surface's window and every window inside it (the engine's), as the errors that follow its end
// name them; read before the surface goes, while X still has them.
void remember_gone_surface(GdkDisplay* display, ::Window surface) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  std::vector<::Window> windows{surface};
  gdk_x11_display_error_trap_push(display);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, windows[i], &root, &parent, &children, &count) == 0) continue;
    windows.insert(windows.end(), children, children + count);
    if (children != nullptr) XFree(children);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  std::lock_guard lock(x_errors().mutex);
  x_errors().gone.insert(windows.begin(), windows.end());
}

Monitor monitor_record(GdkMonitor* m) {
  Monitor out;
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {g.x * scale, g.y * scale};
  out.size = {static_cast<std::uint32_t>(g.width * scale), static_cast<std::uint32_t>(g.height * scale)};
  out.work_area_position = {w.x * scale, w.y * scale};
  out.work_area_size = {static_cast<std::uint32_t>(w.width * scale), static_cast<std::uint32_t>(w.height * scale)};
  out.scale_factor = scale;
  return out;
}

class GtkFrontendImpl final : public Frontend {
 public:
  GtkFrontendImpl() : loop_thread_(std::this_thread::get_id()) {
    // The schemes belong to the process's web context, which outlives any one front end.
    static bool registered = false;
    current() = this;
    if (registered) return;
    registered = true;
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, APP_SCHEME, &GtkFrontendImpl::on_app_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, ASSET_SCHEME, &GtkFrontendImpl::on_asset_request, nullptr, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_secure(sec, ASSET_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, ASSET_SCHEME);
  }

  static GtkFrontendImpl*& current() {
    static GtkFrontendImpl* instance = nullptr;
    return instance;
  }

  ~GtkFrontendImpl() override {
    if (current() == this) current() = nullptr;
    for (auto& [label, w] : windows_) {
      w->owner = nullptr;
      if (!w->destroyed) gtk_widget_destroy(w->window);
    }
  }

  std::string kind() const override { return "gtk"; }
  void attach(FrontendHost* host) override { host_ = host; }

  Status create_window(const WindowOptions& o) override {
    if (windows_.contains(o.label)) return failure("a window with the label `" + o.label + "` already exists");
    auto w = std::make_unique<GtkWin>();
    w->owner = this;
    w->label = o.label;
    w->page = ++last_page_;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->window);
    gtk_window_set_title(gw, o.title.c_str());
    gtk_window_set_default_size(gw, static_cast<int>(o.size.width), static_cast<int>(o.size.height));
    gtk_window_set_resizable(gw, o.resizable);
    gtk_window_set_decorated(gw, o.decorations);
    gtk_window_set_keep_above(gw, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, o.skip_taskbar);
    gtk_window_set_accept_focus(gw, TRUE);
    if (o.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    apply_size_limits(gw, o.min_size, o.resizable ? o.max_size : std::optional<LogicalSize>(o.size));
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
      gtk_widget_set_app_paintable(w->window, TRUE);
    }

    w->content = webkit_user_content_manager_new();
    std::string detail = std::string("script-message-received::") + HANDLER_NAME;
    g_signal_connect(w->content, detail.c_str(), G_CALLBACK(&GtkFrontendImpl::on_script_message), w.get());
    webkit_user_content_manager_register_script_message_handler(w->content, HANDLER_NAME);
    std::string script =
        bridge_script(o.label, std::string("window.webkit.messageHandlers.") + HANDLER_NAME + ".postMessage(m)",
                      std::string(ASSET_SCHEME) + "://localhost/");
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, us);
    webkit_user_script_unref(us);
    for (const std::string& extra : extra_page_scripts()) {
      WebKitUserScript* script = webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w->content, script);
      webkit_user_script_unref(script);
    }

    w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(w->content));
    g_object_unref(w->content);
    static const bool gpu = gpu_rendering_available();
    if (!gpu)
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w->view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The window checks read the pages' console (script errors, refused loads included) from the
    // program's standard output; a normal run keeps it out of the log.
    if (const char* console = std::getenv("TAMRIX_WEBVIEW_CONSOLE"); console && std::string_view(console) == "1")
      webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(w->view), TRUE);
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkFrontendImpl::on_decide_policy), nullptr);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkFrontendImpl::on_load_changed), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkFrontendImpl::on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkFrontendImpl::on_destroy), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&GtkFrontendImpl::on_state), w.get());

    watch_web_process(*w);
    w->start_uri = std::string(APP_SCHEME) + "://localhost/" + o.page;
    webkit_web_view_load_uri(w->view, w->start_uri.c_str());
    if (o.maximized) gtk_window_maximize(gw);
    if (o.fullscreen) gtk_window_fullscreen(gw);
    if (o.visible) {
      gtk_widget_show(w->window);
      if (o.focus) gtk_window_present(gw);
    }
    order_.push_back(o.label);
    windows_[o.label] = std::move(w);
    return {};
  }

  bool has_window(const std::string& label) const override { return find(label) != nullptr; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& l : order_)
      if (find(l)) out.push_back(l);
    return out;
  }

  Status show(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_widget_show(w.window); });
  }
  Status hide(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_widget_hide(w.window); });
  }
  Status close(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_window_close(GTK_WINDOW(w.window)); });
  }
  Status focus(const std::string& l) override {
    return with(l, [](GtkWin& w) {
      if (gtk_widget_get_visible(w.window)) gtk_window_present(GTK_WINDOW(w.window));
      else gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
  }
  Status minimize(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
  }
  Status unminimize(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  Status maximize(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
  }
  Status unmaximize(const std::string& l) override {
    return with(l, [](GtkWin& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
  }
  Status set_fullscreen(const std::string& l, bool on) override {
    return with(l, [on](GtkWin& w) {
      if (on) gtk_window_fullscreen(GTK_WINDOW(w.window));
      else gtk_window_unfullscreen(GTK_WINDOW(w.window));
      w.fullscreen = on;
    });
  }
  Status set_decorations(const std::string& l, bool on) override {
    return with(l, [on](GtkWin& w) { gtk_window_set_decorated(GTK_WINDOW(w.window), on); });
  }
  Status set_title(const std::string& l, const std::string& t) override {
    return with(l, [&](GtkWin& w) { gtk_window_set_title(GTK_WINDOW(w.window), t.c_str()); });
  }
  Status set_theme(const std::string& l, Theme theme) override {
    // GTK 3 has one theme preference per process; the dark variant also darkens the title bar.
    return with(l, [theme](GtkWin&) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
    });
  }
  Status set_size(const std::string& l, LogicalSize s) override {
    return with(l, [s](GtkWin& w) {
      gtk_window_resize(GTK_WINDOW(w.window), std::max(1, static_cast<int>(std::lround(s.width))),
                        std::max(1, static_cast<int>(std::lround(s.height))));
    });
  }
  Status set_min_size(const std::string& l, std::optional<LogicalSize> s) override {
    return with(l, [s](GtkWin& w) { apply_size_limits(GTK_WINDOW(w.window), s, std::nullopt); });
  }
  Status set_position(const std::string& l, PhysicalPosition p) override {
    return with(l, [p](GtkWin& w) {
      int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
      gtk_window_move(GTK_WINDOW(w.window), p.x / scale, p.y / scale);
      // A window shown once and hidden again is mapped where it last stood: GTK keeps a move made
      // meanwhile only for a window never shown. Its X window is moved too, so it comes back here.
      if (gtk_widget_get_realized(w.window) && !gtk_widget_get_mapped(w.window))
        gdk_window_move(gtk_widget_get_window(w.window), p.x / scale, p.y / scale);
    });
  }

  Result<bool> is_visible(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return static_cast<bool>(gtk_widget_get_visible(w.window)); });
  }
  Result<bool> is_minimized(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return w.minimized; });
  }
  Result<bool> is_maximized(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w.window))); });
  }
  Result<bool> is_fullscreen(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return w.fullscreen; });
  }
  Result<bool> is_focused(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w.window))); });
  }
  Result<bool> is_decorated(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(w.window))); });
  }
  Result<bool> is_resizable(const std::string& l) const override {
    return get(l, [](const GtkWin& w) { return static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(w.window))); });
  }
  Result<std::string> title(const std::string& l) const override {
    return get(l, [](const GtkWin& w) {
      const char* t = gtk_window_get_title(GTK_WINDOW(w.window));
      return std::string(t ? t : "");
    });
  }
  Result<PhysicalSize> inner_size(const std::string& l) const override {
    return get(l, [](const GtkWin& w) {
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
      return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    });
  }
  Result<PhysicalSize> outer_size(const std::string& l) const override { return inner_size(l); }
  Result<PhysicalPosition> outer_position(const std::string& l) const override {
    return get(l, [](const GtkWin& w) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
      int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
      return PhysicalPosition{x * scale, y * scale};
    });
  }
  Result<double> scale_factor(const std::string& l) const override {
    return get(l,
               [](const GtkWin& w) { return static_cast<double>(std::max(1, gtk_widget_get_scale_factor(w.window))); });
  }

  Result<std::optional<Monitor>> current_monitor(const std::string& l) const override {
    const GtkWin* w = find(l);
    if (!w) return not_found();
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    if (!display || !gdk) return std::optional<Monitor>();
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_record(m));
  }
  Result<std::optional<Monitor>> primary_monitor() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return failure("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_record(m));
  }
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override {
    auto all = available_monitors();
    if (!all) return failure(all.error());
    for (const auto& m : *all)
      if (x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<double>(m.size.width) &&
          y < m.position.y + static_cast<double>(m.size.height))
        return std::optional<Monitor>(m);
    return std::optional<Monitor>();
  }
  Result<std::vector<Monitor>> available_monitors() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return failure("no display");
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      out.push_back(monitor_record(gdk_display_get_monitor(display, i)));
    return out;
  }
  Result<CursorPosition> cursor_position() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return failure("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
    return CursorPosition{static_cast<double>(x * scale), static_cast<double>(y * scale)};
  }

  // Hands a message to page `page` of window `label`; nothing when the window shows another page now.
  void send_to_page(const std::string& label, PageId page, const std::string& message) {
    GtkWin* w = find(label);
    if (!w || w->page != page) return;
    // The message reaches the page as a string argument, which the bridge parses once; written into
    // a script as a literal, a big answer was escaped here and parsed twice in the page.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    gchar* text = g_utf8_validate_len(message.data(), static_cast<gssize>(message.size()), nullptr)
                      ? g_strndup(message.data(), message.size())
                      : g_utf8_make_valid(message.data(), static_cast<gssize>(message.size()));
    g_variant_builder_add(&args, "{sv}", "m", g_variant_new_take_string(text));
    static constexpr std::string_view BODY = "window.__TAMRIX_RECEIVE__ && window.__TAMRIX_RECEIVE__(m)";
    webkit_web_view_call_async_javascript_function(w->view, BODY.data(), static_cast<gssize>(BODY.size()),
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }

  void show_dialog(const std::string& parent_label, const std::string& kind, const nlohmann::json& o,
                   std::function<void(Result<nlohmann::json>)> done) override {
    GtkWin* parent = find(parent_label);
    GtkWindow* parent_window = parent ? GTK_WINDOW(parent->window) : nullptr;
    auto text = [&](const char* key, const char* fallback) {
      return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string(fallback);
    };
    GtkWidget* dialog = nullptr;
    bool chooser = kind == "open" || kind == "save";
    if (chooser) {
      bool folder = o.value("directory", false);
      GtkFileChooserAction action = kind == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                    : folder       ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
      dialog = gtk_file_chooser_dialog_new(text("title", kind == "save" ? "Save" : "Open").c_str(), parent_window,
                                           action, "_Cancel", GTK_RESPONSE_CANCEL, kind == "save" ? "_Save" : "_Open",
                                           GTK_RESPONSE_ACCEPT, nullptr);
      gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), kind == "open" && o.value("multiple", false));
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
      if (std::string d = text("defaultPath", ""); !d.empty()) {
        if (kind == "save" && !std::filesystem::is_directory(d)) {
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), std::filesystem::path(d).parent_path().c_str());
          gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::filesystem::path(d).filename().c_str());
        } else {
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), d.c_str());
        }
      }
    } else {
      GtkButtonsType buttons = kind == "ask"       ? GTK_BUTTONS_YES_NO
                               : kind == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                                   : GTK_BUTTONS_OK;
      std::string k = text("kind", "info");
      GtkMessageType type = k == "warning"      ? GTK_MESSAGE_WARNING
                            : k == "error"      ? GTK_MESSAGE_ERROR
                            : kind == "message" ? GTK_MESSAGE_INFO
                                                : GTK_MESSAGE_QUESTION;
      dialog =
          gtk_message_dialog_new(parent_window, GTK_DIALOG_MODAL, type, buttons, "%s", text("message", "").c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), text("title", "tamrix").c_str());
    }
    auto* state = new std::function<void(Result<nlohmann::json>)>(std::move(done));
    g_object_set_data(G_OBJECT(dialog), "tamrix-chooser", GINT_TO_POINTER(chooser ? 1 : 0));
    g_object_set_data(G_OBJECT(dialog), "tamrix-kind-save", GINT_TO_POINTER(kind == "save" ? 1 : 0));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* cb = static_cast<std::function<void(Result<nlohmann::json>)>*>(data);
                       bool is_chooser = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "tamrix-chooser")) != 0;
                       nlohmann::json result;
                       if (!is_chooser) {
                         result = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                       } else if (response != GTK_RESPONSE_ACCEPT) {
                         result = nullptr;
                       } else {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         nlohmann::json paths = nlohmann::json::array();
                         for (GSList* f = files; f; f = f->next) {
                           paths.push_back(static_cast<const char*>(f->data));
                           g_free(f->data);
                         }
                         g_slist_free(files);
                         bool multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d));
                         result = multiple ? paths : paths.empty() ? nlohmann::json(nullptr) : paths[0];
                       }
                       (*cb)(std::move(result));
                       delete cb;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  }

  Result<std::string> read_clipboard() override {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* text = gtk_clipboard_wait_for_text(cb);
    if (!text) return std::string();
    std::string out(text);
    g_free(text);
    return out;
  }
  Status write_clipboard(const std::string& text) override {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);
    return {};
  }

  int run(std::function<void()> on_ready) override {
    loop_thread_ = std::this_thread::get_id();
    post(std::move(on_ready));
    gtk_main();
    return exit_code_;
  }
  void post(std::function<void()> fn) override {
    // Always queued, even from the loop's own thread (g_main_context_invoke would run it at once,
    // inside whatever handler is posting).
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void exit(int code) override {
    post([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  bool on_event_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

 private:
  static void apply_size_limits(GtkWindow* w, std::optional<LogicalSize> min, std::optional<LogicalSize> max) {
    GdkGeometry g{};
    int mask = 0;
    if (min) {
      g.min_width = static_cast<int>(min->width);
      g.min_height = static_cast<int>(min->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (max) {
      g.max_width = static_cast<int>(max->width);
      g.max_height = static_cast<int>(max->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &g, static_cast<GdkWindowHints>(mask));
  }

  // A video surface is a plain X11 child of the window's own X window: the engine draws into it
  // directly, and X keeps the web view's drawing out of it. Calls on a surface whose window is
  // already gone (X destroyed the child with it) are ignored by the error trap.
  Outcome<VideoSurface, SurfaceRefusal> create_video_surface(const std::string& l) override {
    GtkWin* w = find(l);
    if (!w) return failure(SurfaceRefusal::WindowMissing, "window not found");
    gtk_widget_realize(w->window);
    GdkWindow* gdk_window = gtk_widget_get_window(w->window);
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window))
      return failure(SurfaceRefusal::Unavailable, "the window is not on an X11 display");
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* x = gdk_x11_display_get_xdisplay(display);
    gdk_x11_display_error_trap_push(display);
    const ::Window child =
        XCreateSimpleWindow(x, gdk_x11_window_get_xid(gdk_window), 0, 0, 1, 1, 0, 0, BlackPixel(x, DefaultScreen(x)));
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0 || child == 0)
      return failure(SurfaceRefusal::Unavailable, "the X server refused the window");
    const std::uint64_t id = ++last_surface_;
    surfaces_.emplace(id, Surface{child, l});
    return VideoSurface{id, static_cast<std::uint64_t>(child)};
  }
  Status place_video_surface(std::uint64_t id, PhysicalPosition position, PhysicalSize size) override {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return failure("video surface not found");
    GdkDisplay* display = gdk_display_get_default();
    Display* x = gdk_x11_display_get_xdisplay(display);
    gdk_x11_display_error_trap_push(display);
    if (size.width == 0 || size.height == 0) {
      XUnmapWindow(x, it->second.window);
    } else {
      XMoveResizeWindow(x, it->second.window, position.x, position.y, size.width, size.height);
      XMapRaised(x, it->second.window);
    }
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0) return failure("the X server refused to place the window");
    return {};
  }
  void destroy_video_surface(std::uint64_t id) override {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return;
    GdkDisplay* display = gdk_display_get_default();
    remember_gone_surface(display, it->second.window);
    gdk_x11_display_error_trap_push(display);
    XDestroyWindow(gdk_x11_display_get_xdisplay(display), it->second.window);
    gdk_x11_display_error_trap_pop_ignored(display);
    surfaces_.erase(it);
    keep_x_errors_routed();
  }
  // Called on the engine's event thread as soon as its output opened or closed: no error of the
  // toolkit's connection meets Xlib's fatal handler while the loop is busy elsewhere.
  void video_output_changed() override {
    keep_x_errors_routed();
    post([] { keep_x_errors_routed(); });
  }

  GtkWin* find(const std::string& l) const {
    auto it = windows_.find(l);
    if (it == windows_.end() || it->second->destroyed) return nullptr;
    return it->second.get();
  }
  template <class F>
  Status with(const std::string& l, F f) {
    GtkWin* w = find(l);
    if (!w) return not_found();
    f(*w);
    return {};
  }
  template <class F>
  auto get(const std::string& l, F f) const -> Result<decltype(f(std::declval<const GtkWin&>()))> {
    const GtkWin* w = find(l);
    if (!w) return not_found();
    return f(*w);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (w->owner && w->owner->host_) w->owner->host_->on_close_requested(w->label);
    return FALSE;  // the window always closes
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (w->destroyed) return;
    w->destroyed = true;
    GtkFrontendImpl* owner = w->owner;
    if (!owner) return;
    std::string label = w->label;
    std::erase(owner->order_, label);
    // X destroys the window's video surfaces with it, right after this.
    for (const auto& [id, surface] : owner->surfaces_)
      if (surface.label == label) remember_gone_surface(gtk_widget_get_display(w->window), surface.window);
    // The record stays until the loop is idle: signal handlers may still hold it.
    owner->post([owner, label] {
      auto it = owner->windows_.find(label);
      if (it != owner->windows_.end() && it->second->destroyed) owner->windows_.erase(it);
    });
    if (owner->host_) owner->host_->on_window_destroyed(label);
  }
  // The web process behind a view can end on its own (a crash, a kill, the hangup of the terminal that
  // started the program reaching it in the program's process group). Its window then keeps its last
  // picture and answers nothing: so the page is loaded again at once, at the address it had, marked
  // "reloaded" so that it takes the recovery snapshot back and says that it was reloaded. A page that
  // ends again and again before it has even loaded is left after a few tries.
  static constexpr int MAX_ENDS_BEFORE_A_LOAD = 3;
  static void watch_web_process(GtkWin& w) {
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&GtkFrontendImpl::on_web_process_ended), &w);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkWin*>(data)->ends_since_page_loaded = 0;
                     }),
                     &w);
  }
  static std::string reloaded_uri(const GtkWin& w) {
    const gchar* now = webkit_web_view_get_uri(w.view);
    std::string uri = now != nullptr && std::string_view(now).starts_with(std::string(APP_SCHEME) + "://localhost/")
                          ? std::string(now)
                          : w.start_uri;
    uri = uri.substr(0, uri.find('#'));
    const auto query = uri.find('?');
    const std::string_view params =
        query == std::string::npos ? std::string_view() : std::string_view(uri).substr(query);
    if (params.find("?reloaded") == std::string_view::npos && params.find("&reloaded") == std::string_view::npos)
      uri += query == std::string::npos ? "?reloaded=1" : "&reloaded=1";
    return uri;
  }
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (w->destroyed || w->owner == nullptr) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                      : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "the program ended it"
                                                                         : "it crashed or was killed";
    const std::string ended = "The web process of window `" + w->label + "`'s page ended (" + why + ")";
    if (++w->ends_since_page_loaded > MAX_ENDS_BEFORE_A_LOAD) {
      log_error(GTK_LOG_TARGET, ended + "; it ended " + std::to_string(MAX_ENDS_BEFORE_A_LOAD) +
                                    " times before its page loaded, so the page is not loaded again");
      return;
    }
    log_warn(GTK_LOG_TARGET, ended + "; its page is loaded again");
    // Loaded from the loop, once the view has finished telling of the end.
    GtkFrontendImpl* owner = w->owner;
    owner->post([owner, label = w->label] {
      GtkWin* again = owner->find(label);
      if (again == nullptr) return;
      const std::string uri = reloaded_uri(*again);
      webkit_web_view_load_uri(again->view, uri.c_str());
    });
  }

  // The document of a committed load is a new page: what the one before listened to goes with it, and
  // an answer still owed to it is never taken by the new page (whose calls count from 1 again). The
  // page's script runs only after its load has committed, so its messages all come after this.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (event != WEBKIT_LOAD_COMMITTED || !w->owner || w->destroyed) return;
    const PageId gone = w->page;
    w->page = ++w->owner->last_page_;
    if (w->owner->host_) w->owner->host_->on_page_closed(gone);
  }
  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    w->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }
  // The bridge and every command belong to the program's own pages: a link, a redirect or a script
  // that would take a window (or a new one) anywhere else is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string own = std::string(APP_SCHEME) + "://localhost/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        (std::string_view(uri).starts_with(own) || std::string_view(uri) == "about:blank"))
      return FALSE;
    log_warn(GTK_LOG_TARGET, std::string("Refused navigation to ") + (uri ? uri : "(none)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (!w->owner || !w->owner->host_ || w->destroyed) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    const gchar* uri = webkit_web_view_get_uri(w->view);
    bool trusted = uri && std::string_view(uri).starts_with(std::string(APP_SCHEME) + "://");
    std::string label = w->label;
    const PageId page = w->page;
    auto* owner = w->owner;
    owner->host_->on_page_message(label, page, message, trusted, [owner, label, page](const std::string& reply) {
      owner->send_to_page(label, page, reply);
    });
  }

  static void finish_with_bytes(WebKitURISchemeRequest* request, std::string bytes, const std::string& mime) {
    auto* heap = new std::string(std::move(bytes));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(heap->data(), static_cast<gssize>(heap->size()), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "tamrix-bytes", heap,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(heap->size()), mime.c_str());
    g_object_unref(stream);
  }
  static void finish_with_error(WebKitURISchemeRequest* request, int code, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  static void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    auto* self = current();
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto asset = self && self->host_ ? self->host_->embedded_asset(path ? path : "/") : std::nullopt;
    if (!asset) {
      finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
      return;
    }
    finish_with_bytes(request, std::move(asset->bytes), asset->mime);
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
    auto* self = current();
    const gchar* raw = webkit_uri_scheme_request_get_path(request);
    std::string encoded = raw && raw[0] == '/' ? raw + 1 : (raw ? raw : "");
    gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    std::string path = decoded ? decoded : "";
    g_free(decoded);
    if (!self || !self->host_) {
      finish_with_error(request, G_IO_ERROR_FAILED, "no application");
      return;
    }
    auto resolved = self->host_->scoped_file(path);
    if (!resolved) {
      finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, resolved.error());
      return;
    }
    GFile* file = g_file_new_for_path(resolved->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!stream) {
      finish_with_error(request, G_IO_ERROR_NOT_FOUND, error ? error->message : "cannot read");
      if (error) g_error_free(error);
      return;
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(*resolved, ec);
    // A local file is never a script or a page of the windows: only media and images keep their type,
    // and nosniff keeps the engine from guessing another.
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), ec ? -1 : static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, local_file_type_for(resolved->string()).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  std::thread::id loop_thread_;
  FrontendHost* host_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>> windows_;
  struct Surface {
    ::Window window = 0;
    std::string label;  // of the window it lies in
  };
  std::map<std::uint64_t, Surface> surfaces_;
  std::uint64_t last_surface_ = 0;
  PageId last_page_ = 0;
  std::vector<std::string> order_;
  int exit_code_ = 0;
};

}  // namespace

std::vector<std::string>& extra_page_scripts() {
  static std::vector<std::string> scripts;
  return scripts;
}

Result<std::unique_ptr<Frontend>> make_gtk_frontend() {
  static bool initialised = false;
  if (!initialised) {
    keep_text_fields_off_xim_in_environment();
    if (!gtk_init_check(nullptr, nullptr)) return failure("cannot open a display");
    keep_text_fields_off_xim_in_settings();
    initialised = true;
    keep_x_errors_routed();
  }
  return std::unique_ptr<Frontend>(std::make_unique<GtkFrontendImpl>());
}

}  // namespace tamrix::shell
