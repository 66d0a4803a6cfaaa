/*
 * Serves the workspace selection's window, file-manager and event requests. Window calls and
 * events are forwarded to the shell app, while folder and item requests start desktop command-line
 * tools through run_program, which turns a child's exit into a Status. The object holds the app by
 * reference, so the app must outlive each shell handed out.
 */
#include "app/workspace_shell.hpp"

#include "app/app_config.hpp"
#include "app/windows.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

namespace tamrix::app {
namespace {

// A file URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // The byte is taken as unsigned so that c >> 4 stays within 0 to 15 for non-ASCII bytes. A space
  // (0x20) becomes "%20", and the UTF-8 pair C3 A9 becomes "%C3%A9".
  for (unsigned char c : path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

Status run_program(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  if (!out) return failure(std::move(out.error()));
  if (!out->exit.success()) {
    // The program's own error text is preferred; the exit code stands in only when that text is
    // empty.
    std::string detail = out->stderr_text.empty() ? "exit status " + std::to_string(out->exit.code) : out->stderr_text;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return failure(argv.front() + " failed: " + detail);
  }
  return {};
}

class ShellWorkspaceWindows final : public files::WorkspaceShell {
 public:
  explicit ShellWorkspaceWindows(shell::App& app) : app_(app) {}
  Status hide_main_window() override { return app::hide_main_window(app_); }
  Status open_workspace_selector() override { return app::open_workspace_selector(app_); }
  Status setup_main_window() override { return app::setup_main_window(app_); }
  Status close_workspace_selector() override {
    // With no selector window open there is nothing to close, and that counts as success.
    if (auto selector = app_.get_window(std::string(kSelectorLabel))) return selector->close();
    return {};
  }
  Status open_folder(const std::filesystem::path& folder) override { return run_program({"xdg-open", folder.string()}); }
  // gdbus parses the list argument as text, so the URI stands in single quotes; file_uri turns an
  // apostrophe into %27, which keeps a path from ending the quoted string early.
  Status reveal_item(const std::filesystem::path& item) override {
    // The freedesktop file-manager interface selects the item; without one, its folder is opened.
    if (run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                     "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                     "['" + file_uri(item) + "']", ""})) {
      return {};
    }
    return run_program({"xdg-open", item.parent_path().string()});
  }
  Status emit_all(std::string_view event, std::string_view payload_json) override {
    return app_.emit_json_text(event, payload_json);
  }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<files::WorkspaceShell> make_workspace_shell(shell::App& app) {
  return std::make_shared<ShellWorkspaceWindows>(app);
}

}  // namespace tamrix::app
