/*
 * Registers, looks up and lists workspaces in the application's registry, and checks the names,
 * folders and ids that callers hand in. Registration canonicalises the folder, proves that its
 * data folder can be written, and only then upserts the row keyed by local_path. Lookups and the
 * list see live rows only, since archived ones are filtered out in the SQL. Data folder creation
 * and registration are tied together: the first reports whether it made the folder, so the second
 * can take it back on failure.
 */
#include "workspace/workspace_store.hpp"

#include "support/random.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "db/database.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "settings/preferences.hpp"
#include "support/fs.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::workspace {
namespace {

constexpr std::string_view NO_ROWS = "no rows returned by a query that expected to return at least one row";

std::string path_text(const std::filesystem::path& p) { return p.string(); }

// The condition becomes part of the SQL text and must hold exactly one placeholder, which gets the
// value; callers pass fixed conditions. Finding no row is a failure here, and every failure
// carries the caller's prefix.
Result<WorkspaceRecord> fetch_workspace(db::Connection& conn, std::string_view condition, const auto& value,
                                        const std::string& failure_prefix) {
  auto st = conn.prepare("SELECT " + db::select_list<WorkspaceRecord>() + " FROM project_spaces WHERE " +
                         std::string(condition) + " AND is_archived = 0");
  if (!st) return failure(failure_prefix + st.error());
  st->bind(1, value);
  auto row = st->step();
  if (!row) return failure(failure_prefix + row.error());
  if (!*row) return failure(failure_prefix + std::string(NO_ROWS));
  auto record = db::read_row<WorkspaceRecord>(*st);
  if (!record) return failure(failure_prefix + record.error());
  return record;
}

}  // namespace

// Trimming comes first, so outer white space does not count towards the limit and a name of blanks
// is empty. The trimmed copy is what callers should store.
Result<std::string> validate_workspace_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return failure("Workspace name cannot be empty");
  if (auto st = settings::check_max_chars(trimmed, WORKSPACE_NAME_MAX_CHARS, "Workspace name"); !st) {
    return failure(std::move(st.error()));
  }
  if (trimmed.find_first_of("/\\") != std::string_view::npos) {
    return failure("Workspace name cannot contain path separators");
  }
  return std::string(trimmed);
}

// "/home/clips" gives "clips". The root "/" and a path ending in "/" have an empty last part and
// fail. The folder's name must also meet the rules for typed names, so one containing "\" is
// refused.
Result<std::string> derive_workspace_name(const std::filesystem::path& folder) {
  const std::filesystem::path last = folder.filename();
  if (last.empty() || last == "." || last == "..") {
    return failure("Failed to derive workspace name from path " + path_text(folder));
  }
  return validate_workspace_name(local_path_text(last));
}

Result<std::filesystem::path> resolve_directory_path(std::string_view text, std::string_view label) {
  const std::string_view trimmed = text::trim(text);
  const std::string label_text(label);
  if (trimmed.empty()) return failure(label_text + " cannot be empty");
  const std::filesystem::path path(trimmed);
  // A relative path would otherwise be resolved against the process's current directory.
  if (!path.is_absolute()) return failure(label_text + " must be an absolute path");
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    // A plain absence may come without an error code, so one is supplied to give the message a
    // reason.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return failure(label_text + " does not exist: " + ec.message());
  }
  if (!std::filesystem::is_directory(status)) return failure(label_text + " must point to a directory");
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return failure("Failed to resolve " + label_text + ": " + ec.message());
  return canonical;
}

// Returns true when this call made the folder and false when it was there before;
// register_workspace uses this to decide whether it may remove the folder again.
Result<bool> ensure_workspace_data_dir(const std::filesystem::path& root) {
  const std::filesystem::path data = root / WORKSPACE_DATA_DIR_NAME;
  std::error_code ec;
  // symlink_status does not follow links, so even a link with a missing target counts as existing
  // and is not removed by a later failure.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(data, ec));

  auto fail = [&](std::string error) -> Result<bool> {
    if (!existed) {
      std::error_code ignored;
      std::filesystem::remove(data, ignored);  // only an empty folder goes
    }
    return failure(i18n::tr("rust.workspace.error.metadata_not_writable",
                            {{"path", path_text(data)}, {"error", std::move(error)}}));
  };

  ec = fs::create_directories_in_workspace(data);
  if (ec) return fail(ec.message());
  if (!std::filesystem::is_directory(data, ec)) {
    return fail(std::make_error_code(std::errc::not_a_directory).message());
  }
  // Actually creating a file shows what permission bits alone cannot, such as a read-only mount.
  // The random name together with O_EXCL keeps the probe from opening or truncating an existing
  // file.
  const std::filesystem::path probe = data / (".write-check-" + random_uuid_v4());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::generic_category().message(errno));
  ::close(fd);
  // Removing the probe is part of the test: a folder that accepts files but does not let them be
  // deleted is reported as not writable.
  if (::unlink(probe.c_str()) != 0) return fail(std::generic_category().message(errno));
  return !existed;
}

std::string local_path_text(const std::filesystem::path& canonical) { return fs::path_text(canonical); }

// Accepts surrounding white space, one optional sign and decimal digits: " +42 " gives 42, while
// "-" and "4 2" fail. All characters are checked before any arithmetic, so a bad character is
// reported ahead of an overflow.
Result<std::int64_t> parse_task_id(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return failure("Invalid task id '" + std::string(text) + "': " + std::string(reason));
  };
  std::string_view digits = text::trim(text);
  if (digits.empty()) return fail("cannot parse integer from empty string");
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  }
  // Accumulate towards the sign so that the smallest value parses without overflow.
  std::int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    if (negative) {
      // Tests before multiplying, since signed overflow is undefined. The minimum ends in 8: with
      // -922337203685477580 so far, a digit 8 gives a limit of the same value and passes, while 9
      // gives a limit ending in 579 and fails.
      if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10)
        return fail("number too small to fit in target type");
      value = value * 10 - d;
    } else {
      // The mirrored test for the maximum, which ends in 7: after 922337203685477580 a 7 still
      // fits and an 8 is refused.
      if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10)
        return fail("number too large to fit in target type");
      value = value * 10 + d;
    }
  }
  return value;
}

// Both paths are canonicalised before they are compared, so links cannot hide where the media file
// really lies. Both must therefore exist.
Status check_media_in_workspace(const std::filesystem::path& workspace_root, const std::filesystem::path& media_file) {
  std::error_code ec;
  auto root = std::filesystem::canonical(workspace_root, ec);
  if (ec) return failure("Failed to resolve workspace root: " + ec.message());
  auto media = std::filesystem::canonical(media_file, ec);
  if (ec) return failure("Failed to resolve media file path: " + ec.message());
  if (!fs::is_within(root, media)) {
    return failure("Media file " + path_text(media) + " is outside workspace " + path_text(root));
  }
  return {};
}

Result<WorkspaceRecord> fetch_workspace_by_id(db::Connection& conn, std::int64_t id) {
  return fetch_workspace(conn, "id = ?", id, "Failed to load workspace " + std::to_string(id) + ": ");
}

// Keeps "not there" apart from "could not ask": a missing or archived workspace is false, and only
// a failed query is an error. fetch_workspace_by_id treats both as failures.
Result<bool> workspace_is_live(db::Connection& conn, std::int64_t id) {
  auto found = conn.query_optional<std::int64_t>("SELECT 1 FROM project_spaces WHERE id = ? AND is_archived = 0", id);
  if (!found) return failure("Failed to load workspace " + std::to_string(id) + ": " + found.error());
  return found->has_value();
}

Result<WorkspaceRecord> fetch_workspace_by_path(db::Connection& conn, std::string_view local_path) {
  return fetch_workspace(conn, "local_path = ?", local_path,
                         "Failed to load workspace for path " + std::string(local_path) + ": ");
}

Result<WorkspaceRecord> load_workspace_by_id(const std::filesystem::path& database_path, std::int64_t id) {
  // The schema is applied first, so the lookup also works on a registry that has not been created
  // yet and then reports that no row was found.
  if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url)
    return failure(std::move(url.error()));
  auto conn = db::connect_database(database_path, db::DatabaseKind::Application);
  if (!conn) return failure(std::move(conn.error()));
  return fetch_workspace_by_id(*conn, id);
}

Result<std::vector<WorkspaceRecord>> list_workspace_records(const std::filesystem::path& database_path) {
  std::error_code ec;
  // Listing does not create the registry: when the file is missing or its status cannot be read,
  // the list is empty.
  if (!std::filesystem::exists(std::filesystem::status(database_path, ec)) || ec) return std::vector<WorkspaceRecord>{};
  auto conn = db::connect_database(database_path, db::DatabaseKind::Application);
  if (!conn) return failure(std::move(conn.error()));
  // The id settles the order of rows with equal updated_at, which keeps the list stable between
  // calls.
  auto st = conn->prepare("SELECT " + db::select_list<WorkspaceRecord>() +
                          " FROM project_spaces WHERE is_archived = 0 ORDER BY updated_at DESC, id DESC");
  if (!st) return failure("Failed to list workspaces: " + st.error());
  std::vector<WorkspaceRecord> records;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto record = db::read_row<WorkspaceRecord>(row);
    // The error goes up without a prefix because the check after the walk adds it once for both
    // kinds of failure.
    if (!record) return failure(std::move(record.error()));
    records.push_back(std::move(*record));
    return {};
  });
  if (!walked) return failure("Failed to list workspaces: " + walked.error());
  return records;
}

// Can be repeated for the same folder: local_path is the key, so a second call finds the same row,
// makes it live again and refreshes updated_at.
Result<WorkspaceRecord> register_workspace(const std::filesystem::path& database_path, std::string_view folder_path) {
  auto folder = resolve_directory_path(folder_path, WORKSPACE_PATH_LABEL);
  if (!folder) return failure(std::move(folder.error()));
  auto created = ensure_workspace_data_dir(*folder);
  if (!created) return failure(std::move(created.error()));

  // The steps run inside a lambda so that each early return passes through the clean-up below.
  auto registered = [&]() -> Result<WorkspaceRecord> {
    if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url)
      return failure(std::move(url.error()));
    auto name = derive_workspace_name(*folder);
    if (!name) return failure(std::move(name.error()));
    const std::int64_t now = time::unix_millis_now();
    const std::string local_path = local_path_text(*folder);
    auto conn = db::connect_database(database_path, db::DatabaseKind::Application);
    if (!conn) return failure(std::move(conn.error()));
    // On a conflict the name and created_at are left alone, so the name derived from the folder is
    // used only for a new row.
    auto upserted = conn->execute(
        "INSERT INTO project_spaces (name, local_path, is_archived, created_at, updated_at) VALUES (?, ?, 0, ?, ?) "
        "ON CONFLICT(local_path) DO UPDATE SET is_archived = 0, updated_at = excluded.updated_at",
        *name, local_path, now, now);
    if (!upserted) return failure("Failed to register workspace: " + upserted.error());
    // The row is read back by path because the upsert may have updated an older row, whose id and
    // name differ from what an insert would give.
    return fetch_workspace_by_path(*conn, local_path);
  }();
  // Undoes only what this call made. remove is not recursive, so a data folder that has gained
  // content in the meantime stays, and the registration error is returned either way.
  if (!registered && *created) {
    std::error_code ignored;
    std::filesystem::remove(*folder / WORKSPACE_DATA_DIR_NAME, ignored);
  }
  return registered;
}

}  // namespace tamrix::workspace
