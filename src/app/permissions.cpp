// The permission table of the shell's plug-in operations by window. Three groups of windows:
// "main" with "workspace-selector", "quick-pane" alone, and "main" alone (updater and window
// state). The program's own commands are not in it and are not checked. No grant exists for
// launching programs, the key-value store, SQL access, deep links or the global shortcut.
#include <initializer_list>

#include "app/app_config.hpp"

namespace tamrix::app {
namespace {

using shell::Acl;
using shell::CommandGrant;
using shell::ScopeLists;

// Neither member owns its text: an initializer_list copies as a mere reference to its array. That
// works here because the lists and literals live as long as the program; a KindOps kept longer
// than a list local to a function would dangle.
struct KindOps {
  std::string_view kind;
  std::initializer_list<std::string_view> ops;
};

// Used by both MAIN_GROUP and QUICK_PANE_GROUP, as are the event, image, menu, path and tray
// lists. A name added to one of these reaches "main", "workspace-selector" and "quick-pane"
// together; to grant it to fewer windows, write it into the group instead.
const std::initializer_list<std::string_view> APP_OPS = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"};
// A page needs "listen" to hear events such as "auth-callback-received", which the program emits
// to the whole application.
const std::initializer_list<std::string_view> EVENT_OPS = {"emit", "emit_to", "listen", "unlisten"};
const std::initializer_list<std::string_view> IMAGE_OPS = {"from_bytes", "from_path", "new", "rgba", "size"};
// The table is built without a platform test, so the operations with "macos" in their names are
// granted on other systems too.
const std::initializer_list<std::string_view> MENU_OPS = {"append",
                                                          "create_default",
                                                          "get",
                                                          "insert",
                                                          "is_checked",
                                                          "is_enabled",
                                                          "items",
                                                          "new",
                                                          "popup",
                                                          "prepend",
                                                          "remove",
                                                          "remove_at",
                                                          "set_accelerator",
                                                          "set_as_app_menu",
                                                          "set_as_help_menu_macos",
                                                          "set_as_window_menu",
                                                          "set_as_windows_menu_macos",
                                                          "set_checked",
                                                          "set_enabled",
                                                          "set_icon",
                                                          "set_text",
                                                          "text"};
const std::initializer_list<std::string_view> PATH_OPS = {"basename", "dirname",   "extname", "is_absolute",
                                                          "join",     "normalize", "resolve", "resolve_directory"};
const std::initializer_list<std::string_view> TRAY_OPS = {"get_by_id",
                                                          "new",
                                                          "remove_by_id",
                                                          "set_icon",
                                                          "set_icon_as_template",
                                                          "set_menu",
                                                          "set_show_menu_on_left_click",
                                                          "set_temp_dir_path",
                                                          "set_title",
                                                          "set_tooltip",
                                                          "set_visible"};
// Compared with the quick pane's list this one adds the operations that change the window:
// closing, minimising, maximising, dragging, full screen, size, position and title. It has "show"
// but not "hide".
const std::initializer_list<std::string_view> MAIN_WINDOW_OPS = {"available_monitors",
                                                                 "close",
                                                                 "current_monitor",
                                                                 "cursor_position",
                                                                 "get_all_windows",
                                                                 "inner_position",
                                                                 "inner_size",
                                                                 "internal_toggle_maximize",
                                                                 "is_always_on_top",
                                                                 "is_closable",
                                                                 "is_decorated",
                                                                 "is_enabled",
                                                                 "is_focused",
                                                                 "is_fullscreen",
                                                                 "is_maximizable",
                                                                 "is_maximized",
                                                                 "is_minimizable",
                                                                 "is_minimized",
                                                                 "is_resizable",
                                                                 "is_visible",
                                                                 "maximize",
                                                                 "minimize",
                                                                 "monitor_from_point",
                                                                 "outer_position",
                                                                 "outer_size",
                                                                 "primary_monitor",
                                                                 "scale_factor",
                                                                 "set_focus",
                                                                 "set_fullscreen",
                                                                 "set_ignore_cursor_events",
                                                                 "set_min_size",
                                                                 "set_position",
                                                                 "set_size",
                                                                 "set_title",
                                                                 "show",
                                                                 "start_dragging",
                                                                 "theme",
                                                                 "title",
                                                                 "toggle_maximize",
                                                                 "unmaximize"};
// Mostly queries. Of the operations that act on the window it holds "hide", "show", "set_focus"
// and "internal_toggle_maximize"; "close", "set_size" and "set_position" are left out. "hide" is
// granted in this list alone, so the pages of the other windows have no grant for it.
const std::initializer_list<std::string_view> QUICK_WINDOW_OPS = {"hide",
                                                                  "available_monitors",
                                                                  "current_monitor",
                                                                  "cursor_position",
                                                                  "get_all_windows",
                                                                  "inner_position",
                                                                  "inner_size",
                                                                  "internal_toggle_maximize",
                                                                  "is_always_on_top",
                                                                  "is_closable",
                                                                  "is_decorated",
                                                                  "is_enabled",
                                                                  "is_focused",
                                                                  "is_fullscreen",
                                                                  "is_maximizable",
                                                                  "is_maximized",
                                                                  "is_minimizable",
                                                                  "is_minimized",
                                                                  "is_resizable",
                                                                  "is_visible",
                                                                  "monitor_from_point",
                                                                  "outer_position",
                                                                  "outer_size",
                                                                  "primary_monitor",
                                                                  "scale_factor",
                                                                  "set_focus",
                                                                  "show",
                                                                  "theme",
                                                                  "title"};

// A kind or operation that is not listed has no grant, so a new call from the interface needs its
// name here first. The HTTP operations are missing on purpose: they need a command scope number,
// which add_group does not set, and command_permissions adds them itself.
const KindOps MAIN_GROUP[] = {
    {"app", APP_OPS},
    {"clipboard-manager", {"read_text", "write_text"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", EVENT_OPS},
    {"fs",
     {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir", "read_file",
      "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek", "stat",
      "truncate", "unwatch", "watch", "write", "write_file", "write_text_file",
      // The two scope rules for the application folders; they name no operation.
      "scope-app-index", "scope-app-recursive"}},
    {"image", IMAGE_OPS},
    {"log", {"log"}},
    {"menu", MENU_OPS},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path", PATH_OPS},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"sentry", {"breadcrumb", "envelope"}},
    {"stronghold",
     {"create_client", "execute_procedure", "get_store_record", "initialize", "load_client", "save", "save_secret",
      "save_store_record"}},
    {"tray", TRAY_OPS},
    {"webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", MAIN_WINDOW_OPS},
};

// Has no files, dialogs, clipboard, process or HTTP operations, and its webview entry lacks
// "create_webview_window", so this window gets no grant to open further ones.
const KindOps QUICK_PANE_GROUP[] = {
    {"app", APP_OPS},
    {"event", EVENT_OPS},
    {"image", IMAGE_OPS},
    {"menu", MENU_OPS},
    {"path", PATH_OPS},
    {"resources", {"close"}},
    {"tray", TRAY_OPS},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", QUICK_WINDOW_OPS},
};

// Kept apart from MAIN_GROUP because that group also covers "workspace-selector", which gets no
// grant for updating the program or for saving and restoring window state.
const KindOps MAIN_ONLY_GROUP[] = {
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"window-state", {"filename", "restore_state", "save_window_state"}},
};

// Command scope numbers of the five HTTP operations.
const std::pair<std::string_view, std::uint64_t> HTTP_SCOPES[] = {
    {"fetch", 1}, {"fetch_cancel", 2}, {"fetch_send", 3}, {"fetch_read_body", 4}, {"fetch_cancel_body", 5}};

// Builds the key of the grant table: "fs" and "open" give "plugin:fs|open". The kind keeps equal
// operation names apart, as with "open" of "dialog" and of "fs", or "version" of "app" and of
// "os".
std::string full_name(std::string_view kind, std::string_view op) {
  return "plugin:" + std::string(kind) + "|" + std::string(op);
}

// Appends to the operation's list, since groups overlap: "plugin:window|show" gets one grant for
// "main" and "workspace-selector" and a second one for "quick-pane". Assigning instead would let
// the later group take the operation away from the earlier windows. The window list is copied into
// each grant; moving it would leave it empty after the first.
void add_group(Acl& acl, std::span<const KindOps> group, std::vector<std::string> windows) {
  for (const auto& k : group)
    for (auto op : k.ops) acl.grants[full_name(k.kind, op)].push_back(CommandGrant{windows, {}, true, std::nullopt});
}

}  // namespace

// Builds the table anew on each call from the constant lists, first the three groups, then the
// HTTP operations and the scopes. The window labels are written out here and not taken from the
// label constants, so a label changed there has to be changed here as well, or its window loses
// these grants.
shell::Acl command_permissions() {
  Acl acl;
  add_group(acl, MAIN_GROUP, {"main", "workspace-selector"});
  add_group(acl, QUICK_PANE_GROUP, {"quick-pane"});
  add_group(acl, MAIN_ONLY_GROUP, {"main"});
  // The number ties two entries together: "fetch" gets a grant carrying 1, and its address
  // patterns are stored under command_scopes[1]. Each operation needs a number of its own, because
  // a repeated one would make two operations share, and overwrite, a single entry.
  for (const auto& [op, scope] : HTTP_SCOPES) {
    acl.grants[full_name("http", op)].push_back(CommandGrant{{"main", "workspace-selector"}, {}, true, scope});
    // The first list matches both web schemes with whatever host and port; the second stays empty.
    // The quick pane is not in the grant above, so these patterns do not open HTTP to it.
    acl.command_scopes[scope] = ScopeLists{{nlohmann::json("http://*:*"), nlohmann::json("https://*:*")}, {}};
  }
  // The entry exists but names no path in either list; the "fs" operations granted above get no
  // path pattern from this table.
  acl.global_scopes["fs"] = ScopeLists{};
  // Four address forms are listed: mail, telephone, http and https. A link of another scheme, for
  // example "file:" or the program's own, matches none of them. The double braces matter: with
  // them the JSON library makes an object {"url": ...}, while a single pair would make an array of
  // two strings.
  acl.global_scopes["opener"] = ScopeLists{{nlohmann::json{{"url", "mailto:*"}}, nlohmann::json{{"url", "tel:*"}},
                                            nlohmann::json{{"url", "http://*"}}, nlohmann::json{{"url", "https://*"}}},
                                           {}};
  // No grant above names one of the program's own commands, so grants for them would have to be
  // added before this is switched on.
  acl.check_own_commands = false;
  return acl;
}

}  // namespace tamrix::app
