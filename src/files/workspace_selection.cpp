/*
 * Takes a workspace from being chosen to being shown, and also serves its file manager requests,
 * its deletion and the length of its media files. A selection prepares the databases, starts the
 * watcher, sends the event and only then changes windows, so the main window is not set up for a
 * workspace that failed to open. File manager requests resolve to either a directory, which is
 * opened, or an item, which is revealed in its folder. Desktop programs go through one runner that
 * turns an unsuccessful exit into a failure text.
 */
#include "files/workspace_selection.hpp"

#include "db/database_files.hpp"
#include "db/sqlite_vec.hpp"
#include "files/tree_commands.hpp"
#include "media/probe.hpp"
#include "records/events.hpp"
#include "records/neighbour_texts.hpp"
#include "records/record.hpp"
#include "settings/application_windows.hpp"
#include "settings/window_labels.hpp"
#include "support/process.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::files {
namespace {

// A file URI with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Works on bytes, not characters, so "é" in UTF-8 gives "%C3%A9". The unsigned type keeps bytes
  // above 127 positive, which the table lookups below need.
  for (unsigned char c : path.native()) {
    // A single quote is not in this set and becomes "%27", so a file name cannot end the quoted
    // string that reveal_in_file_manager builds around the URI.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // The high four bits pick the first digit and the low four the second: a space, 0x20, gives
      // 2 and 0, so "%20".
      uri += HEX[c >> 4];
      uri += HEX[c & 15];
    }
  }
  return uri;
}

// `argv` must not be empty, as its first entry names the program in the failure text. A program
// that could not be run and one that exited unsuccessfully both come back as failures.
Status run_program(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  if (!out) return failure(std::move(out.error()));
  if (!out->exit.success()) {
    // The program's own error text is preferred. With none and exit code 3, the message reads
    // "xdg-open failed: exit status 3".
    std::string detail = out->stderr_text.empty() ? "exit status " + std::to_string(out->exit.code) : out->stderr_text;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return failure(argv.front() + " failed: " + detail);
  }
  return {};
}

}  // namespace

Status open_folder(const std::filesystem::path& folder) { return run_program({"xdg-open", folder.string()}); }

Status reveal_in_file_manager(const std::filesystem::path& item) {
  // The freedesktop file-manager interface selects the item; without one, its folder is opened.
  if (run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                   "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                   "['" + file_uri(item) + "']", ""})) {
    return {};
  }
  // Reached on any failure above, including a missing gdbus. That first error is dropped, so the
  // caller hears only about a failure to open the folder.
  return open_folder(item.parent_path());
}

Status show_workspace_selector(shell::App& app) {
  // If hiding fails, the selector is not opened and the main window remains the one in use.
  if (auto st = settings::hide_main_window(app); !st) return failure("Failed to hide main window: " + st.error());
  return settings::open_workspace_selector(app);
}

Status complete_workspace_selection(shell::App& app, DirectoryWatcherState& watchers, std::int32_t workspace_id,
                                    bool open_first_media) {
  // Opening both databases prepares them with their current schema.
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // Registered before vector() is called, so that the vector database is opened with the extension
  // available.
  if (auto st = db::ensure_sqlite_vec_registered(); !st) return st;
  if (auto vectors = databases->vector(); !vectors) return failure(std::move(vectors.error()));

  // The watchers of workspaces chosen earlier keep running: files copied into one of them while
  // another is shown must still reach its tree and its automatic indexing.
  if (auto st = watchers.start_workspace_watcher(workspace_id, databases->root()); !st) return st;

  const std::string payload =
      records::write_text(events::WorkspaceSelectionCompletedEvent{open_first_media, workspace_id});
  // A failure here, or at any earlier step, returns with the selector still open.
  if (auto st = app.emit_json_text(events::workspace_selection_completed.name, payload); !st) {
    return failure("Failed to emit workspace selection completed event: " + st.error());
  }
  // Shown before the selector closes: closing the selector while the main window is hidden ends
  // the application.
  if (auto st = settings::setup_main_window(app); !st) return st;
  // A selector that no longer exists is not an error; the selection is complete without closing
  // anything.
  if (auto selector = app.get_window(std::string(settings::SELECTOR_LABEL))) {
    if (auto st = records::close_selector_error(selector->close()); !st) return st;
  }
  return {};
}

Result<workspace::ResolvedWorkspaceEntry> file_manager_target(std::int32_t workspace_id,
                                                              const std::optional<std::string>& relative_path) {
  auto folder = load_workspace_root_path(workspace_id);
  if (!folder) return failure(std::move(folder.error()));
  std::optional<std::string_view> relative;
  if (relative_path) relative = *relative_path;
  auto entry = workspace::resolve_workspace_entry(*folder, relative);
  // Without a relative path the workspace folder itself is the answer, and it needs no link check.
  if (!entry || !relative) return entry;
  // A link is shown as itself, selected in its own folder, rather than as whatever it points to.
  auto root = workspace::resolve_workspace_dir(*folder);
  auto validated = workspace::validate_workspace_relative_path(*relative);
  // The entry has already been resolved, so trouble in the link check falls back to it instead of
  // failing the request.
  if (!root || !validated) return entry;
  const auto link = workspace::join_relative_path(*root, *validated);
  std::error_code ec;
  // symlink_status looks at the link and not at its target. `ec` needs no test, since an error
  // yields a status that is not a symlink.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec))) return entry;
  // Only the parent is made canonical, because resolving the whole path would follow the link. If
  // clips/a.mp4 links to raw/b.mp4, the result is a.mp4 inside clips. The kind is Item even for a
  // link to a folder, so the link is revealed and not entered.
  auto parent = std::filesystem::canonical(link.parent_path(), ec);
  if (ec) return entry;
  return workspace::ResolvedWorkspaceEntry{workspace::ResolvedWorkspaceEntry::Kind::Item, parent / link.filename()};
}

Status open_workspace_in_file_manager(std::int32_t workspace_id, const std::optional<std::string>& relative_path) {
  auto entry = file_manager_target(workspace_id, relative_path);
  if (!entry) return failure(std::move(entry.error()));
  if (entry->kind == workspace::ResolvedWorkspaceEntry::Kind::Directory) {
    if (auto st = open_folder(entry->path); !st) return failure("Failed to open workspace directory: " + st.error());
    return {};
  }
  if (auto st = reveal_in_file_manager(entry->path); !st)
    return failure("Failed to reveal workspace item: " + st.error());
  return {};
}

Status delete_workspace(DirectoryWatcherState& watchers, std::int32_t workspace_id) {
  // The watcher is stopped only after the deletion succeeded, so a workspace that could not be
  // deleted is still watched.
  if (auto st = workspace::delete_workspace(workspace_id); !st) return st;
  watchers.stop_workspace_watcher(workspace_id);
  return {};
}

Result<double> resolve_workspace_media_duration_seconds(std::int32_t workspace_id, const std::string& media_file_path) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  std::error_code ec;
  // Both paths are made canonical before they are compared, which resolves links and ".." and
  // requires both to exist. With root /w, the path /w/../x/a.mp4 becomes /x/a.mp4 and is refused
  // below.
  const auto root = std::filesystem::canonical(workspace->local_path, ec);
  if (ec) return failure("Failed to resolve workspace path: " + ec.message());
  const auto media = std::filesystem::canonical(std::filesystem::path(media_file_path), ec);
  if (ec) return failure("Failed to resolve media file path: " + ec.message());
  if (!workspace::is_inside_root(root, media)) return failure("Media file must belong to the active workspace");
  // Probes the canonical path that passed the check, not the text the caller sent.
  auto probe = media::probe_media_file(media);
  if (!probe) return failure(std::move(probe.error()));
  return records::media_duration_or_error(media::probed_duration_seconds(*probe));
}

}  // namespace tamrix::files
