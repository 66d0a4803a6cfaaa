/*
 * Reads a workspace folder into a tree of media files, searches that tree, and renames, moves or
 * deletes single entries in it. Public calls first resolve the root; the snapshot and edit calls
 * also open it, then reach what lies below through directory descriptors, one name at a time.
 * Reading is a mutual recursion in which a directory listing builds nodes and a folder node lists
 * its own directory. Edits resolve the named entry first, run their checks, change the disk and
 * finish with a fresh snapshot from the same root descriptor. Nothing is shared between calls.
 */
#include "files/workspace_tree.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/classification.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using fs::path_text;

// Takes the error number as an argument instead of reading errno, so a caller can save the value
// before cleanup calls such as close() overwrite it.
std::string errno_text(int error) { return std::generic_category().message(error); }

// Sole owner of a file descriptor, with -1 meaning none. Declaring the move operations removes the
// copy operations, so two objects cannot both close one descriptor. The result of a failed open
// can be wrapped at once and tested afterwards with get() < 0, because a negative value is never
// passed to close().
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    // Without this test a self-move would close the descriptor in reset() and then keep -1.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  // Lends the descriptor without giving it up: the number is valid only while this object lives
  // and is not moved from.
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// O_NOFOLLOW refuses a link only in the last component of a path. That is why the walks below open
// one name at a time relative to an open folder: each component is then a last component.
// O_DIRECTORY refuses everything that is not a folder, and O_CLOEXEC keeps the descriptors out of
// programs started by this process.
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whole milliseconds, with the rest of the nanoseconds cut off: 1700000000 s and 123456789 ns give
// 1700000000123. Times before 1970 give no value rather than a negative one.
std::optional<double> millis_since_epoch(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return std::nullopt;
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1'000'000);
}

// An entry's own metadata (links not followed), with its creation time when the file system keeps one.
Result<struct statx> entry_metadata(int dir_fd, const char* name) {
  // Zeroed first, and the caller must look at stx_mask before using the creation time: statx
  // succeeds even when the file system does not supply that field.
  struct statx st {};
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return failure(errno_text(errno));
  }
  return st;
}

// Must be asked after the children have been read and filtered. Since a folder without listed
// children is itself dropped, emptiness spreads upwards: a chain of folders with no media file at
// the bottom disappears entirely. Anything that is not a folder, a link included, is judged by the
// extension of its own name.
bool is_listed_tree_node(const WorkspaceTreeNode& node) {
  return node.is_directory ? !node.children.empty()
                           : media::media_type_from_extension(media::lowercase_extension(node.name)).has_value();
}

// An empty parent stands for the root and adds no slash: "" and "a.mp4" give "a.mp4", while
// "clips" and "a.mp4" give "clips/a.mp4".
std::string join_relative(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out(parent);
  out.append("/").append(name);
  return out;
}

// Declared ahead because it and build_tree_node call each other, once per folder level. The
// descriptor is borrowed and stays open for the caller; `dir` serves for node paths and messages,
// not for access.
Result<std::vector<WorkspaceTreeNode>> read_tree_directory(int dir_fd, const stdfs::path& dir,
                                                           const std::string& dir_relative);

// `parent_fd` must be the open folder that holds the last name of `path`, and `st` that entry's
// own metadata, not its link target's. A folder is read with its whole subtree before the node is
// returned, and a failure anywhere below fails this node too.
Result<WorkspaceTreeNode> build_tree_node(int parent_fd, const stdfs::path& path, const std::string& relative,
                                          const struct statx& st) {
  WorkspaceTreeNode node;
  node.name = path_text(path.filename());
  node.relative_path = relative;
  // The id is the relative path, so it is unique within a snapshot but changes when the entry or a
  // folder above it is renamed or moved.
  node.id = relative;
  node.absolute_path = path_text(path);
  node.is_directory = S_ISDIR(st.stx_mode);
  if (node.is_directory) {
    // The type in `st` was read earlier, so the entry may have been replaced since. DIR_FLAGS
    // makes the open fail if a link or a file now stands under this name.
    UniqueFd fd(::openat(parent_fd, path.filename().c_str(), DIR_FLAGS));
    if (fd.get() < 0)
      return failure("Failed to read workspace directory " + path_text(path) + ": " + errno_text(errno));
    auto children = read_tree_directory(fd.get(), path, relative);
    if (!children) return failure(std::move(children.error()));
    node.children = std::move(*children);
  } else {
    // Set only for entries that are not folders. For a link this is the size of the link itself,
    // since the metadata was read without following it.
    node.size = static_cast<double>(st.stx_size);
  }
  // The mask bit tells whether the file system really supplied a creation time. Without it the
  // field is zero, which would otherwise be shown as 1 January 1970.
  if (st.stx_mask & STATX_BTIME) node.created_at = millis_since_epoch(st.stx_btime);
  node.modified_at = millis_since_epoch(st.stx_mtime);
  return node;
}

// Folders first, then lower-cased names, then names, then relative paths (UTF-8 byte order). Each
// name is lower-cased once, not once per comparison.
void sort_tree_nodes(std::vector<WorkspaceTreeNode>& nodes) {
  // Sort record that points back to its node by position, so the sort swaps these small records
  // instead of whole nodes with their subtrees.
  struct Key {
    bool is_directory;
    std::string lower;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    keys.push_back({nodes[i].is_directory, text::to_lower(nodes[i].name), i});
  // The comparison reads `nodes` through the indices, so no node may be moved out until the sort
  // has ended. With "a.mp4", "A.mp4" and a folder "b", the folder comes first; the two files tie
  // in lower case, and then "A.mp4" wins because the byte for "A" is smaller.
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.is_directory != b.is_directory) return a.is_directory;
    if (const int c = a.lower.compare(b.lower); c != 0) return c < 0;
    const auto& x = nodes[a.index];
    const auto& y = nodes[b.index];
    if (const int c = x.name.compare(y.name); c != 0) return c < 0;
    return x.relative_path < y.relative_path;
  });
  std::vector<WorkspaceTreeNode> sorted;
  sorted.reserve(nodes.size());
  // Each index occurs exactly once in `keys`, so no node is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(nodes[key.index]));
  nodes = std::move(sorted);
}

Result<std::vector<WorkspaceTreeNode>> read_tree_directory(int dir_fd, const stdfs::path& dir,
                                                           const std::string& dir_relative) {
  // fdopendir takes the descriptor over, so it gets its own copy.
  const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  // When fdopendir fails it has not taken the descriptor over, so it must be closed by hand below.
  // errno is saved first because close() may change it.
  DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
  if (listing == nullptr) {
    const int error = errno;
    if (listing_fd >= 0) ::close(listing_fd);
    return failure("Failed to read workspace directory " + path_text(dir) + ": " + errno_text(error));
  }
  // Closes the stream, and with it the duplicated descriptor, on every way out of the function,
  // the failures inside the loop included. The caller's own descriptor is untouched.
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{listing};
  ::rewinddir(listing);

  std::vector<WorkspaceTreeNode> nodes;
  while (true) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end. It
    // must be cleared before each call, since the work of the previous round may have left a value
    // in it.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return failure("Failed to inspect an entry under " + path_text(dir) + ": " + errno_text(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || is_hidden_tree_entry(name)) continue;
    // Only folders and media files are listed, and what is neither needs no inspection.
    const bool may_be_folder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
    // Some file systems report DT_UNKNOWN for everything, so such entries go on to statx, which
    // settles the type. A link named "notes" is skipped here without being inspected, because it
    // can neither be a folder nor carry a media extension.
    if (!may_be_folder && !media::media_type_from_extension(media::lowercase_extension(name))) continue;
    auto st = entry_metadata(dir_fd, entry->d_name);
    if (!st) return failure("Failed to inspect an entry under " + path_text(dir) + ": " + st.error());
    auto node = build_tree_node(dir_fd, dir / entry->d_name, join_relative(dir_relative, path_text(name)), *st);
    if (!node) return failure(std::move(node.error()));
    // Folders are tested only now because their children had to be read first. One with nothing to
    // list is dropped together with its subtree.
    if (is_listed_tree_node(*node)) nodes.push_back(std::move(*node));
  }
  sort_tree_nodes(nodes);
  return nodes;
}

// The resolved root as text and as an open descriptor. The path serves for comparisons, relative
// names and messages; the descriptor is the starting point for access and keeps naming the same
// folder even if the path is later renamed.
struct OpenedRoot {
  stdfs::path root;
  UniqueFd fd;
};

// The folder is resolved before it is opened, so links in the given path are accepted, while
// DIR_FLAGS refuses a link put in place of the resolved folder in between.
Result<OpenedRoot> open_tree_root(const stdfs::path& folder) {
  auto root = workspace::resolve_workspace_dir(folder);
  if (!root) return failure(std::move(root.error()));
  UniqueFd fd(::open(root->c_str(), DIR_FLAGS));
  if (fd.get() < 0) return failure("Failed to read workspace directory " + path_text(*root) + ": " + errno_text(errno));
  return OpenedRoot{std::move(*root), std::move(fd)};
}

Result<WorkspaceTreeSnapshot> snapshot_of(const OpenedRoot& opened) {
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    return failure("Failed to stat workspace directory " + path_text(opened.root) + ": " + errno_text(errno));
  }
  WorkspaceTreeSnapshot snapshot;
  // The root folder's own modification time in milliseconds, not the time of the call, so repeated
  // reads of an unchanged workspace can compare equal. A change deeper in the tree does not by
  // itself alter it. A time before 1970 becomes 0.
  snapshot.generated_at = st.st_mtim.tv_sec < 0 ? 0.0
                                                : static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                                                      static_cast<double>(st.st_mtim.tv_nsec / 1'000'000);
  snapshot.root_path = path_text(opened.root);
  // The path "/" has an empty last component; the name then falls back to the full path.
  const auto last = opened.root.filename();
  snapshot.root_name = last.empty() ? snapshot.root_path : path_text(last);
  auto nodes = read_tree_directory(opened.fd.get(), opened.root, "");
  if (!nodes) return failure(std::move(nodes.error()));
  snapshot.nodes = std::move(*nodes);
  return snapshot;
}

// An entry named by the interface: its parent folder opened (resolved, inside the root, reached
// again from the root without following links) and its own last name.
struct TreeEntry {
  // A MoveTarget may borrow this descriptor, so the entry must outlive every use of such a target.
  UniqueFd parent_fd;
  stdfs::path parent;  // canonical
  std::string name;
  stdfs::path path;      // parent / name, the entry itself (a link is not resolved)
  std::string relative;  // below the root, "/"-joined
  // Taken once, without following a link. Later steps use it to tell a folder from anything else
  // and, by device and inode, to recognise this entry under another name.
  struct stat st {};
};

// Opens `dir`, a canonical folder inside the root, by walking down from the root's descriptor, so
// a folder swapped for a link since it was resolved is refused rather than followed.
Result<UniqueFd> open_below_root(const OpenedRoot& root, const stdfs::path& dir) {
  // A duplicate, so the walk can replace and close `current` at each step without closing the
  // root's descriptor. For the root itself the relative path is ".", no step is taken and the
  // duplicate is the result.
  UniqueFd current(::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return failure(errno_text(errno));
  for (const auto& component : dir.lexically_relative(root.root)) {
    if (component == ".") continue;
    UniqueFd next(::openat(current.get(), component.c_str(), DIR_FLAGS));
    if (next.get() < 0) return failure(errno_text(errno));
    current = std::move(next);
  }
  return current;
}

// Expects a `path` at or below `root`. The root itself gives "", and "/w/clips/a.mp4" below "/w"
// gives "clips/a.mp4", the same form that the tree walk produces for relative paths and ids.
std::string relative_text(const stdfs::path& root, const stdfs::path& path) {
  std::string out;
  for (const auto& component : path.lexically_relative(root)) {
    if (component == ".") continue;
    out = join_relative(out, path_text(component));
  }
  return out;
}

// Resolves the parent folders but not the last name. If "link" points to the folder "clips" in the
// same workspace, "link/a.mp4" yields the relative path "clips/a.mp4", whereas "link" alone yields
// the link itself.
Result<TreeEntry> resolve_tree_entry(const OpenedRoot& root, std::string_view relative_path) {
  auto validated = workspace::validate_workspace_relative_path(relative_path);
  if (!validated) return failure(std::move(validated.error()));
  const auto names = workspace::relative_path_components(*validated);
  const stdfs::path joined = workspace::join_relative_path(root.root, *validated);
  auto unresolved = [&](const std::string& error) {
    return failure("Failed to resolve workspace entry " + path_text(joined) + ": " + error);
  };
  stdfs::path parent = root.root;
  // Stops before the last name: for "a/b/c.mp4" only "a" and "b" are appended.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) parent /= names[i];
  std::error_code ec;
  parent = stdfs::canonical(parent, ec);
  if (ec) return unresolved(ec.message());
  // Must come before open_below_root. For a folder outside the root the relative path would begin
  // with "..", and O_NOFOLLOW does not stop that, because ".." is a real directory and not a link.
  if (!workspace::is_inside_root(root.root, parent)) {
    return failure("Workspace path escapes the workspace root: " + path_text(parent / names.back()));
  }
  auto parent_fd = open_below_root(root, parent);
  if (!parent_fd) return unresolved(parent_fd.error());
  TreeEntry entry;
  entry.parent_fd = std::move(*parent_fd);
  entry.parent = parent;
  entry.name = names.back();
  entry.path = parent / entry.name;
  entry.relative = relative_text(root.root, entry.path);
  // Shows that the entry exists and records its identity. A dangling link passes, since its target
  // is not consulted.
  if (::fstatat(entry.parent_fd.get(), entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
    return unresolved(errno_text(errno));
  }
  return entry;
}

// Where an entry is to go. `dir_fd` is borrowed from the caller and must stay open until the
// rename is done, and `path` must be that folder's canonical path joined with `name`, because both
// forms are used side by side.
struct MoveTarget {
  int dir_fd;
  stdfs::path path;
  std::string name;
  bool same_entry = false;  // the target names the source itself (nothing to check or to overwrite)
};

// An early check that gives a clear message before any records are prepared. It cannot rule out an
// entry created a moment later; the no-replace flag in move_entry covers that. `relative_path` is
// used only in the message.
Status check_move_target(const TreeEntry& source, const MoveTarget& target, std::string_view relative_path) {
  if (target.path == source.path) return {};
  struct stat st {};
  if (::fstatat(target.dir_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // The same entry under another spelling, as a change of letter case on a case-insensitive volume.
  if (st.st_dev == source.st.st_dev && st.st_ino == source.st.st_ino) return {};
  return failure("Target path already exists for workspace entry " + std::string(relative_path));
}

// Carries the database rows along, then renames without ever replacing an existing entry; the
// rows change only when the rename happened.
Status move_entry(const OpenedRoot& root, const TreeEntry& source, const MoveTarget& target,
                  const RecordsKeeper& keep_records, std::string_view failure_prefix) {
  // Nothing to do when the name comes out unchanged, for instance after surrounding spaces were
  // trimmed. The records keeper is not called in that case.
  if (target.path == source.path) return {};
  CommitRecords commit;
  // Both the keeper and the step it returns may be empty. Preparing comes before the rename, so a
  // refusal from the keeper leaves the disk as it was.
  if (keep_records) {
    auto prepared = keep_records(
        EntryMove{root.root, source.path, target.path, source.relative, relative_text(root.root, target.path)});
    if (!prepared) return failure(std::move(prepared.error()));
    commit = std::move(*prepared);
  }
  struct stat st {};
  const bool same_inode = ::fstatat(target.dir_fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          st.st_dev == source.st.st_dev && st.st_ino == source.st.st_ino;
  // When the target name already leads to the source, as in changing "Clip.mp4" to "clip.mp4" on a
  // case-insensitive volume, RENAME_NOREPLACE would refuse because the name exists, so plain
  // renameat is used. In every other case the flag makes the kernel check and rename in one step.
  const int rc = same_inode
                     ? ::renameat(source.parent_fd.get(), source.name.c_str(), target.dir_fd, target.name.c_str())
                     : ::renameat2(source.parent_fd.get(), source.name.c_str(), target.dir_fd, target.name.c_str(),
                                   RENAME_NOREPLACE);
  // Returning here drops `commit` without calling it, so the prepared change is never confirmed
  // for a rename that did not happen.
  if (rc != 0) {
    return failure(std::string(failure_prefix) + path_text(source.path) + " to " + path_text(target.path) + ": " +
                   errno_text(errno));
  }
  if (commit) {
    if (auto st_commit = commit(); !st_commit) {
      // The disk must not get ahead of the records: put the entry back where its rows still point.
      (void)::renameat2(target.dir_fd, target.name.c_str(), source.parent_fd.get(), source.name.c_str(),
                        RENAME_NOREPLACE);
      return st_commit;
    }
  }
  return {};
}

// Removes a folder's contents through descriptors, never following a link inside it.
int remove_tree_at(int parent_fd, const char* name) {
  UniqueFd fd(::openat(parent_fd, name, DIR_FLAGS));
  if (fd.get() < 0) return errno;
  // The stream takes over and later closes its descriptor, while `fd` is still needed afterwards
  // to inspect and remove the children.
  const int listing_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
  if (listing == nullptr) {
    const int error = errno;
    if (listing_fd >= 0) ::close(listing_fd);
    return error;
  }
  // All names are collected and the stream closed before anything is removed, so the folder does
  // not change while readdir walks it. Hidden entries are included: unlike the tree listing, a
  // delete has to empty the folder completely.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(listing);
  for (const auto& child : names) {
    struct stat st {};
    if (::fstatat(fd.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has vanished since the listing counts as removed, here and at the unlink
      // below.
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(st.st_mode)) {
      // The first error ends the whole removal, and what was deleted up to then stays deleted.
      if (int error = remove_tree_at(fd.get(), child.c_str()); error != 0) return error;
    } else if (::unlinkat(fd.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  // The folder goes last because only an empty one can be removed. If something was added to it
  // after the listing, this fails and the error is reported.
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return errno;
  return 0;
}

// Works from the bottom up, so a folder knows which children survived before it is judged. With
// needle "clip", the file "clips/a.mp4" matches through its relative path and "clips" through its
// name: matched_ids receives the file first, then the folder, and expanded_ids receives "clips".
// `needle` must already be in lower case.
void filter_tree_nodes(std::vector<WorkspaceTreeNode>& nodes, const std::string& needle,
                       WorkspaceTreeSearchResult& result) {
  std::vector<WorkspaceTreeNode> kept;
  for (auto& node : nodes) {
    filter_tree_nodes(node.children, needle, result);
    const bool matches = text::to_lower(node.name).find(needle) != std::string::npos ||
                         text::to_lower(node.relative_path).find(needle) != std::string::npos;
    if (matches) result.matched_ids.push_back(node.id);
    // A folder that does not match itself is kept as long as something below it does, so that
    // every match remains reachable. It is not counted as a match.
    if (!matches && node.children.empty()) continue;
    if (node.is_directory && !node.children.empty()) result.expanded_ids.push_back(node.id);
    kept.push_back(std::move(node));
  }
  nodes = std::move(kept);
}

}  // namespace

// Apart from the partial-file test, names are compared exactly, letter case included.
bool is_hidden_tree_entry(std::string_view name) {
  return name == ".git" || name == ".tamrix" || name == ".DS_Store" || fs::is_partial_file_name(name);
}

// Callers must go on with the returned text and not with their argument: "  clip.mp4 " is accepted
// as "clip.mp4". The extension is not examined.
Result<std::string> validate_entry_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return failure("Workspace entry name cannot be empty");
  if (trimmed == "." || trimmed == "..") return failure("Workspace entry name is invalid");
  if (trimmed.find_first_of("/\\") != std::string_view::npos) {
    return failure("Workspace entry name cannot contain path separators");
  }
  return std::string(trimmed);
}

Result<WorkspaceTreeSnapshot> build_tree_snapshot(const stdfs::path& folder) {
  auto root = open_tree_root(folder);
  if (!root) return failure(std::move(root.error()));
  return snapshot_of(*root);
}

Result<WorkspaceTreeSearchResult> search_tree(const stdfs::path& folder, std::string_view query) {
  WorkspaceTreeSearchResult result;
  // The trimmed query is returned in its original letter case; only the needle handed to the
  // filter is lower-cased.
  result.query = std::string(text::trim(query));
  auto snapshot = build_tree_snapshot(folder);
  if (!snapshot) return failure(std::move(snapshot.error()));
  result.snapshot = std::move(*snapshot);
  // A blank query gives the full, unfiltered tree with no matches and a count of 0.
  if (result.query.empty()) return result;
  filter_tree_nodes(result.snapshot.nodes, text::to_lower(result.query), result);
  // Checked before the narrowing cast below, which could not hold a larger count.
  if (result.matched_ids.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure("Search result set is too large to represent");
  }
  result.match_count = static_cast<std::int32_t>(result.matched_ids.size());
  return result;
}

// The entry stays in its folder, so the target borrows the source's parent descriptor. Giving a
// file a name without a media extension succeeds, but the returned snapshot no longer lists it.
Result<WorkspaceTreeSnapshot> rename_tree_entry(const stdfs::path& folder, std::string_view relative_path,
                                                std::string_view next_name, const RecordsKeeper& keep_records) {
  auto root = open_tree_root(folder);
  if (!root) return failure(std::move(root.error()));
  auto source = resolve_tree_entry(*root, relative_path);
  if (!source) return failure(std::move(source.error()));
  auto name = validate_entry_name(next_name);
  if (!name) return failure(std::move(name.error()));
  const MoveTarget target{source->parent_fd.get(), source->parent / *name, *name};
  if (auto st = check_move_target(*source, target, relative_path); !st) return failure(std::move(st.error()));
  if (auto st = move_entry(*root, *source, target, keep_records, "Failed to rename workspace entry "); !st) {
    return failure(std::move(st.error()));
  }
  return snapshot_of(*root);
}

// A blank target directory means the root, and without a target name the entry keeps its own. The
// steps up to check_move_target only read, so a refusal there leaves both disk and records
// unchanged.
Result<WorkspaceTreeSnapshot> move_tree_entry(const stdfs::path& folder, std::string_view source_relative_path,
                                              std::string_view target_directory_relative_path,
                                              std::optional<std::string_view> target_name,
                                              const RecordsKeeper& keep_records) {
  auto root = open_tree_root(folder);
  if (!root) return failure(std::move(root.error()));
  auto source = resolve_tree_entry(*root, source_relative_path);
  if (!source) return failure(std::move(source.error()));

  stdfs::path dir = root->root;
  UniqueFd dir_fd;
  // The root is duplicated so that `dir_fd` owns its descriptor in both branches and can be closed
  // the same way.
  if (text::trim(target_directory_relative_path).empty()) {
    dir_fd = UniqueFd(::fcntl(root->fd.get(), F_DUPFD_CLOEXEC, 0));
  } else {
    auto target_dir = resolve_tree_entry(*root, target_directory_relative_path);
    if (!target_dir) return failure(std::move(target_dir.error()));
    dir = target_dir->path;
    // A link to a folder is not a folder here: moving into it would leave the entry wherever it points.
    if (!S_ISDIR(target_dir->st.st_mode)) {
      return failure("Target workspace path must point to a directory: " + path_text(dir));
    }
    // Opened relative to the parent that was already checked, and without following links, so a
    // folder exchanged for a link after the type test above is refused.
    dir_fd = UniqueFd(::openat(target_dir->parent_fd.get(), target_dir->name.c_str(), DIR_FLAGS));
  }
  if (dir_fd.get() < 0)
    return failure("Failed to inspect workspace directory " + path_text(dir) + ": " + errno_text(errno));

  std::string name = source->name;
  if (target_name) {
    auto checked = validate_entry_name(*target_name);
    if (!checked) return failure(std::move(checked.error()));
    name = std::move(*checked);
  }
  // Stops "clips" from being moved into "clips" or "clips/raw". Plain text paths are enough here:
  // both parents are canonical, and source and target are known to be real folders, so neither
  // path hides a link. A link as source needs no such test, as it has nothing inside it.
  if (S_ISDIR(source->st.st_mode) && workspace::is_inside_root(source->path, dir)) {
    return failure("Cannot move a directory into itself");
  }
  const MoveTarget target{dir_fd.get(), dir / name, name};
  if (auto st = check_move_target(*source, target, source_relative_path); !st) return failure(std::move(st.error()));
  if (auto st = move_entry(*root, *source, target, keep_records, "Failed to move workspace entry "); !st) {
    return failure(std::move(st.error()));
  }
  return snapshot_of(*root);
}

// Resolves the entry like the other edits, but takes no records keeper, so no database rows are
// changed here.
Result<WorkspaceTreeSnapshot> delete_tree_entry(const stdfs::path& folder, std::string_view relative_path) {
  auto root = open_tree_root(folder);
  if (!root) return failure(std::move(root.error()));
  auto entry = resolve_tree_entry(*root, relative_path);
  if (!entry) return failure(std::move(entry.error()));
  // A link is removed as a link: whatever it points to is not the workspace's to delete.
  if (S_ISDIR(entry->st.st_mode)) {
    if (int error = remove_tree_at(entry->parent_fd.get(), entry->name.c_str()); error != 0) {
      return failure("Failed to delete workspace directory " + path_text(entry->path) + ": " + errno_text(error));
    }
  } else if (::unlinkat(entry->parent_fd.get(), entry->name.c_str(), 0) != 0) {
    return failure("Failed to delete workspace file " + path_text(entry->path) + ": " + errno_text(errno));
  }
  return snapshot_of(*root);
}

// Unlike the edits, this resolves `path` completely: for a link the returned node describes the
// entry it leads to, under that entry's own name and relative path.
Result<std::optional<WorkspaceTreeNode>> build_tree_node_for_path(const stdfs::path& folder, const stdfs::path& path) {
  auto root = workspace::resolve_workspace_dir(folder);
  if (!root) return failure(std::move(root.error()));
  std::error_code ec;
  const auto canonical = stdfs::canonical(path, ec);
  if (ec) return failure("Failed to resolve workspace entry " + path_text(path) + ": " + ec.message());
  if (!workspace::is_inside_root(*root, canonical)) {
    return failure("Workspace path escapes the workspace root: " + path_text(canonical));
  }
  // The root has no node of its own, since a snapshot holds only what lies below it. An empty
  // optional is a normal answer here, not an error.
  if (canonical == *root || is_hidden_tree_entry(path_text(canonical.filename())))
    return std::optional<WorkspaceTreeNode>{};
  const auto parent = canonical.parent_path();
  // build_tree_node opens folders by name relative to their parent, so the parent is opened here
  // although only one entry is wanted.
  UniqueFd parent_fd(::open(parent.c_str(), DIR_FLAGS));
  if (parent_fd.get() < 0) {
    return failure("Failed to read metadata for workspace entry " + path_text(canonical) + ": " + errno_text(errno));
  }
  auto st = entry_metadata(parent_fd.get(), canonical.filename().c_str());
  if (!st) return failure("Failed to read metadata for workspace entry " + path_text(canonical) + ": " + st.error());
  auto node = build_tree_node(parent_fd.get(), canonical, relative_text(*root, canonical), *st);
  if (!node) return failure(std::move(node.error()));
  // The same test as in the directory walk, so an entry gets a node here only if a snapshot would
  // list its kind: a media file, or a folder with one somewhere below.
  if (!is_listed_tree_node(*node)) return std::optional<WorkspaceTreeNode>{};
  return std::optional<WorkspaceTreeNode>{std::move(*node)};
}

}  // namespace tamrix::files
