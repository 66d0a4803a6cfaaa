// Directory watcher: keeps the interface's workspace tree in step with changes made to the folder by
// anything (our own tree commands, a file manager, a copy still running), and queues new videos for
// lightweight indexing once they have been quiet for a second.
//
// One recursive watcher runs per watched workspace. Each notification becomes "upsert" changes
// (the entry's node with its listed subtree) and "remove" changes, emitted as
// "workspace-tree-changed" to every window. Paths with a ".git" or ".tamrix" component at any depth
// are ignored (a nested workspace's generated proxies and previews are never indexed), and so are
// any ".DS_Store" and the program's own partial files: an export writing beside its output is
// neither shown nor indexed until its rename brings the finished file. The root itself leaving its
// place (removed, renamed or moved away) is one "remove" of the empty relative path: the interface
// then finds the folder gone, and the next start for the same folder, once it is back, watches it
// afresh.
//
// Automatic indexing is a debounce per (workspace, relative path): a creation or rename of a video
// stores a fresh generation for its key and arms a one-second timer; a later notification of the
// same file (a copy still writing) stores a newer generation, so only the last timer enqueues one
// workspace_index execution. A modification of a file with no waiting entry schedules nothing, and
// a file removed or renamed away before its timer ends is dropped (a folder's with it).
// The enqueue goes through the callable start-up installs (the task queue's enqueue).
//
// A watcher starts the first time its workspace's tree is listed or the workspace is chosen, and
// runs until the workspace is deleted or the application ends; choosing another workspace leaves
// it running. At most MAX_WATCHED_WORKSPACES run at once; starting one more stops the
// longest-running other one, with a warning in the log.
//
// Thread-safety: every public function may be called from any thread. `watchers` and the
// automatic-index generations have their own mutexes, never held together; callbacks run on each
// watcher's own thread, the timers on one timer thread of the state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/workspace_tree.hpp"
#include "platform/fswatch/recursive_watcher.hpp"
#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "support/result.hpp"

namespace tamrix::files {

inline constexpr std::string_view AUTOMATIC_INDEX_TASK_TYPE = "workspace_index";
inline constexpr std::string_view AUTOMATIC_INDEX_ENGINE_NAME = "workspace-indexer";
inline constexpr std::size_t MAX_WATCHED_WORKSPACES = 8;
inline constexpr std::chrono::milliseconds AUTOMATIC_INDEX_QUIET_TIME{1000};

using WorkspaceTreeChangedEvent = events::WorkspaceTreeChangedEvent;

// The parameters of an automatic workspace_index execution.
struct AutomaticIndexParameters {
  std::int32_t workspace_id = 0;
  std::string relative_path;
  bool lightweight = true;
  bool operator==(const AutomaticIndexParameters&) const = default;
};

// Enqueues one task execution: workspace id, no media file, task type, engine name, parameters
// as JSON text. Installed by start-up once the task queue exists.
using EnqueueTaskExecution = std::function<Status(std::int32_t workspace_id, std::string_view task_type,
                                                  std::string_view engine_name, const std::string& parameters_json)>;

// Whether a listed node should be indexed automatically: a video file, on a creation or rename, or
// on another notification only while its key already waits.
bool should_schedule_automatic_index(const WorkspaceTreeNode& node, bool created_or_renamed, bool already_waiting);
bool is_ignored_watch_path(const std::filesystem::path& root, const std::filesystem::path& path);
std::optional<WorkspaceTreeChangedEvent> upsert_tree_change(std::int32_t workspace_id,
                                                            const std::filesystem::path& root,
                                                            const std::filesystem::path& path);
std::optional<WorkspaceTreeChangedEvent> remove_tree_change(std::int32_t workspace_id,
                                                            const std::filesystem::path& root,
                                                            const std::filesystem::path& path);
std::vector<WorkspaceTreeChangedEvent> tree_changes_for_event(std::int32_t workspace_id,
                                                              const std::filesystem::path& root,
                                                              const fswatch::Notification& notification);

class DirectoryWatcherState {
 public:
  // `quiet_time` is the debounce of automatic indexing.
  explicit DirectoryWatcherState(std::shared_ptr<records::EventSink> events, EnqueueTaskExecution enqueue = {},
                                 std::chrono::milliseconds quiet_time = AUTOMATIC_INDEX_QUIET_TIME);
  ~DirectoryWatcherState();
  DirectoryWatcherState(const DirectoryWatcherState&) = delete;
  DirectoryWatcherState& operator=(const DirectoryWatcherState&) = delete;

  void set_enqueue(EnqueueTaskExecution enqueue);

  // Keeps a running watcher of the same workspace and root; replaces one with another root, or one
  // whose root left its place.
  Status start_workspace_watcher(std::int32_t workspace_id, const std::filesystem::path& folder);
  void stop_workspace_watcher(std::int32_t workspace_id);
  // Stops every watcher and drops waiting automatic indexes; later starts still work.
  void stop_all();
  std::vector<std::int32_t> watched_workspaces() const;

  // The watcher callback: changes emitted, automatic indexing scheduled.
  void handle_watcher_event(std::int32_t workspace_id, const std::filesystem::path& root,
                            const fswatch::WatchEvent& event);

 private:
  struct Entry {
    std::filesystem::path root;
    std::uint64_t started = 0;
    std::unique_ptr<fswatch::RecursiveWatcher> watcher;
    bool root_left = false;
  };
  using Key = std::pair<std::int32_t, std::string>;
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Key key;
    std::uint64_t generation = 0;
  };

  void schedule_automatic_indexing(const WorkspaceTreeChangedEvent& change, bool created_or_renamed);
  void drop_waiting_automatic_indexes(const WorkspaceTreeChangedEvent& change);
  void run_timers();
  void run_automatic_index_task(const Key& key, std::uint64_t generation);

  std::shared_ptr<records::EventSink> events_;
  const std::chrono::milliseconds quiet_time_;

  mutable std::mutex watchers_mutex_;
  std::map<std::int32_t, Entry> watchers_;
  std::uint64_t next_start_ = 0;

  std::mutex generations_mutex_;
  std::map<Key, std::uint64_t> automatic_index_generations_;
  std::atomic<std::uint64_t> next_generation_{0};

  std::mutex enqueue_mutex_;
  EnqueueTaskExecution enqueue_;

  std::mutex timers_mutex_;
  std::condition_variable timers_changed_;
  std::vector<Timer> timers_;
  bool stopping_ = false;
  std::thread timer_thread_;
};

}  // namespace tamrix::files

template <>
struct tamrix::records::Fields<tamrix::files::AutomaticIndexParameters> {
  using T = tamrix::files::AutomaticIndexParameters;
  static constexpr std::string_view name = "AutomaticIndexParameters";
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("relativePath", &T::relative_path),
      field("lightweight", &T::lightweight),
  };
};
