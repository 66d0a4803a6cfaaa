// The shell's plug-ins. Each serves the operations of its kind ("plugin:<kind>|<op>") after the
// permission check, and some also offer a C++ interface to the program (the global shortcut, the
// notifications, the key-value store, single instance, window state). Factories are listed in the
// order in which the application registers them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app.hpp"

namespace tamrix::shell {

// ---- crash reporting ---------------------------------------------------------------------------
// Bound to the program's crash-reporting client: "breadcrumb" ({level, category, message}) adds a
// breadcrumb, "envelope" ({envelope}: the envelope's text) sends one; a disabled client drops them.
struct CrashBreadcrumb {
  std::string level;
  std::string category;
  std::string message;
};
struct CrashReportingOptions {
  std::function<void(const CrashBreadcrumb&)> add_breadcrumb;
  std::function<void(std::string)> send_envelope;
};
std::unique_ptr<Plugin> make_crash_reporting_plugin(CrashReportingOptions options);

// ---- SQL access for the interface (no operation is granted to any window) ----------------------
std::unique_ptr<Plugin> make_sql_plugin();

// ---- key-value store ----------------------------------------------------------------------------
// A JSON object kept in a file; `save` writes it atomically. Thread-safe.
class KvStore {
 public:
  static Result<std::shared_ptr<KvStore>> open(const std::filesystem::path& file);
  std::optional<nlohmann::json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  bool remove(const std::string& key);
  nlohmann::json entries() const;
  Status save() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit KvStore(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  nlohmann::json data_ = nlohmann::json::object();
};

class KvStorePlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"store"}; }
  // Opens (or returns the open) store of that file name in the application data folder.
  Result<std::shared_ptr<KvStore>> store(App& app, const std::string& file_name);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KvStore>> stores_;
};

// ---- single instance ----------------------------------------------------------------------------
// The first instance listens on a Unix socket in the user's runtime folder; a later launch hands it
// its arguments and working folder, runs `handed_over` (what the program must close before it
// goes, since the process ends without unwinding) and ends with status 0.
using SecondLaunchCallback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> make_single_instance_plugin(SecondLaunchCallback callback,
                                                    std::function<void()> handed_over = {});
// Used by the plug-in; exposed for tests. `args` as the process received them.
Status hand_over_to_running_instance(const std::filesystem::path& socket, const std::vector<std::string>& args,
                                     const std::string& cwd);

// ---- window state -------------------------------------------------------------------------------
struct WindowStateOptions {
  std::string file_name = ".window-state.json";
  std::vector<std::string> denylist;
};
class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateOptions options) : options_(std::move(options)) {}
  std::vector<std::string> kinds() const override { return {"window-state"}; }
  Status init(App& app) override;
  bool handle(App& app, const PluginCall& call, const Responder& r) override;
  void on_run_event(App& app, const RunEvent& event) override;
  // Records the windows' size, maximised, decorations and full-screen state and writes the file.
  Status save(App& app);
  Status restore(App& app, const std::string& label);
  std::filesystem::path file(App& app) const;

 private:
  bool tracked(const std::string& label) const;
  void record(App& app, const std::string& label);
  WindowStateOptions options_;
  std::mutex mutex_;
  nlohmann::json state_ = nlohmann::json::object();
  std::set<std::string> restored_;
};

// ---- updater ------------------------------------------------------------------------------------
// The update manifest at the configured endpoint: {"version", "notes", "pub_date", "platforms":
// {"linux-x86_64": {"url", "signature"}}}. The manifest is not signed, so its version and file are
// believed only as the signature's trusted comment states them ("version:<v> file:<name>", among
// other entries). A downloaded update is accepted only with a valid minisign signature by the
// configured key; installing it is the Windows installer's work and is
// not done on Linux.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};
using HttpGet = std::function<Result<std::string>(const std::string& url)>;
// GET over libcurl (TLS verified, 30 s limit); a status other than 200 is a failure.
Result<std::string> http_get(const std::string& url);
// Nothing when the manifest's version is not newer than `current_version`; a failure when the signed
// comment does not state that version and the address's file name.
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, const std::string& current_version,
                                                   const HttpGet& get = http_get);
std::unique_ptr<Plugin> make_updater_plugin(UpdaterConfig config);

// ---- logging bridge ------------------------------------------------------------------------------
std::unique_ptr<Plugin> make_log_plugin();

// ---- process, shell ------------------------------------------------------------------------------
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_shell_plugin();

// ---- notifications --------------------------------------------------------------------------------
struct Notification {
  std::string title;
  std::optional<std::string> body;
};
class NotificationPlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"notification"}; }
  Status init(App& app) override;
  bool handle(App& app, const PluginCall& call, const Responder& r) override;
  // Shows a desktop notification through the session's notification service. Title and body are
  // escaped for the service's markup, so they show as the plain text they are.
  Status show(const Notification& n);

 private:
  std::string app_name_;
};

// ---- deep links -----------------------------------------------------------------------------------
// Registers the program as the handler of its URL schemes with a .desktop file in the user's
// applications folder.
std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> schemes);

// ---- file system, HTTP, persisted scope, dialogs, clipboard, opener, OS information -------------
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_http_plugin();
// Keeps the folders allowed at run time in ".persisted-scope" and allows them again at start.
std::unique_ptr<Plugin> make_persisted_scope_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_clipboard_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_os_plugin();

// ---- window, web view, application information, paths (the shell's own kinds) --------------------
std::unique_ptr<Plugin> make_window_plugin();

// ---- encrypted store -------------------------------------------------------------------------------
std::unique_ptr<Plugin> make_stronghold_plugin(std::filesystem::path salt_file);

// ---- global shortcut (X11) -------------------------------------------------------------------------
struct Accelerator {
  std::string text;     // as parsed, e.g. "Ctrl+Shift+."
  std::string binding;  // the X11 binding, e.g. "<Control><Shift>period"
};
// Modifiers (Ctrl, Shift, Alt, Super and their synonyms) and one key joined by "+".
Result<Accelerator> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };

class GlobalShortcutPlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"global-shortcut"}; }
  Status init(App& app) override;
  // Grabs the key combination for the whole display; fails when another program holds it.
  Status register_shortcut(const Accelerator& accelerator, std::function<void(ShortcutState)> callback);
  Status unregister_shortcut(const Accelerator& accelerator);
  bool is_registered(const Accelerator& accelerator) const;

  struct Binding;

 private:
  App* app_ = nullptr;
  bool x11_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Binding>> bindings_;
};

}  // namespace tamrix::shell

namespace tamrix::shell {
// The process's command-line arguments, the program path first, read afresh from /proc.
std::vector<std::string> process_arguments();
}  // namespace tamrix::shell
