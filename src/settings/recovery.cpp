/*
 * Writes, reads and clears out JSON recovery files in one folder, reporting errors by kind so the
 * caller can tell a bad name from a failed disk. A file name is checked before it becomes part of
 * a path. Saves share a lock with stop_recovery_saves, which marks the folder as ended: it waits
 * for running saves and makes later ones fail. For a removed session file to stay gone,
 * remove_session_snapshot has to come after that stop.
 */
#include "settings/recovery.hpp"
#include "records/record.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>

#include <unistd.h>

#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::settings {
namespace {

constexpr std::string_view RECOVERY_LOG_TARGET = "tamrix_lib::commands::recovery";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ^[a-zA-Z0-9_-]+(\.[a-zA-Z0-9]+)?$
bool matches_name_pattern(std::string_view name) {
  // Takes the longest run of name characters, then allows one dot with letters or digits after it.
  // "draft-1.bak" passes: i stops at 7 on the dot and j reaches the end at 11. "a." fails because
  // j stays at i + 1, and "a.b.c" fails because j stops at the second dot.
  std::size_t i = 0;
  while (i < name.size() && is_name_char(name[i])) ++i;
  if (i == 0) return false;
  if (i == name.size()) return true;
  if (name[i] != '.') return false;
  std::size_t j = i + 1;
  while (j < name.size() && is_alnum(name[j])) ++j;
  return j > i + 1 && j == name.size();
}

// Appends the ending instead of replacing one, so "draft" and "draft.bak" become "draft.json" and
// "draft.bak.json" and never collide. The name must have passed validate_recovery_filename, which
// keeps slashes out and so holds the file inside the folder.
std::filesystem::path recovery_file(const std::filesystem::path& folder, std::string_view filename) {
  return folder / (std::string(filename) + ".json");
}

using namespace recovery_error;

// Lets a caller pass one specific kind of error, which converts to RecoveryError on the way into
// the result.
std::unexpected<RecoveryError> fail(RecoveryError e) { return std::unexpected<RecoveryError>(std::move(e)); }

// The folders whose session has ended. A save holds the lock shared from its check to its rename, so
// the end waits for the saves under way and every later save sees the folder ended.
struct EndedSessions {
  // Guards folders: saves take it shared and can run side by side, while the end of a session
  // takes it exclusively.
  std::shared_mutex lock;
  std::set<std::filesystem::path> folders;
};
EndedSessions& ended_sessions() {
  static EndedSessions sessions;
  return sessions;
}

}  // namespace

// The pattern alone would refuse an empty name too; the earlier checks exist to give the more
// exact message.
Status validate_recovery_filename(std::string_view filename) {
  if (filename.empty()) return failure("Filename cannot be empty");
  if (text::count_scalars(filename) > RECOVERY_FILENAME_MAX_CHARS)
    return failure("Filename too long (max " + std::to_string(RECOVERY_FILENAME_MAX_CHARS) + " characters)");
  if (!matches_name_pattern(filename))
    return failure("Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed");
  return {};
}

Result<std::filesystem::path> recovery_directory(const AppPaths& app) {
  auto roaming = app.roaming_data_dir();
  if (!roaming) return failure("Failed to get app data directory: " + roaming.error());
  auto folder = *roaming / "recovery";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failure("Failed to create recovery directory: " + ec.message());
  return folder;
}

Result<std::string> recovery_document_text(const nlohmann::json& data) { return json::dump_strict(data, 2); }

RecoveryResult<void> save_emergency_data(const AppPaths& app, std::string_view filename, const nlohmann::json& data) {
  log::info(RECOVERY_LOG_TARGET, "Saving emergency data to file: " + std::string(filename));
  if (auto st = validate_recovery_filename(filename); !st) return fail(ValidationError{st.error()});
  auto text = recovery_document_text(data);
  if (!text) {
    log::error(RECOVERY_LOG_TARGET, "Failed to serialize emergency data: " + text.error());
    return fail(ParseError{text.error()});
  }
  // The limit applies to the indented text in bytes, as it would lie on disk, and a text of
  // exactly the limit is accepted. Nothing has been written at this point.
  if (text->size() > RECOVERY_MAX_BYTES) return fail(DataTooLarge{});
  auto folder = recovery_directory(app);
  if (!folder) return fail(IoError{folder.error()});
  const auto path = recovery_file(*folder, filename);
  auto& ended = ended_sessions();
  // Taken only after the text is ready, so a slow serialization does not hold up the end of the
  // session. It must stay held until atomic_write returns; otherwise a file could still appear
  // after stop_recovery_saves had finished.
  std::shared_lock saving(ended.lock);
  if (ended.folders.contains(*folder)) {
    log::info(RECOVERY_LOG_TARGET, "Not saving emergency data: the application is exiting");
    return fail(IoError{"the application is exiting"});
  }
  if (auto st = fs::atomic_write(path, *text); !st) {
    log::error(RECOVERY_LOG_TARGET, "Failed to write emergency data file: " + st.error());
    return fail(IoError{st.error()});
  }
  log::info(RECOVERY_LOG_TARGET, "Successfully saved emergency data to " + path.string());
  return {};
}

RecoveryResult<nlohmann::json> load_emergency_data(const AppPaths& app, std::string_view filename) {
  log::info(RECOVERY_LOG_TARGET, "Loading emergency data from file: " + std::string(filename));
  if (auto st = validate_recovery_filename(filename); !st) return fail(ValidationError{st.error()});
  auto folder = recovery_directory(app);
  if (!folder) return fail(IoError{folder.error()});
  const auto path = recovery_file(*folder, filename);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status query that fails for another reason is also reported as FileNotFound, with no
  // separate error.
  if (ec || !std::filesystem::exists(status)) {
    log::info(RECOVERY_LOG_TARGET, "Recovery file not found: " + path.string());
    return fail(FileNotFound{});
  }
  const auto read_failed = [&](const std::string& why) {
    log::error(RECOVERY_LOG_TARGET, "Failed to read recovery file: " + why);
    return fail(IoError{why});
  };
  // A folder with the file's name exists but cannot be read as one, so it gets the system's own
  // "is a directory" text as an IoError.
  if (std::filesystem::is_directory(status)) return read_failed(std::strerror(EISDIR));
  auto text = fs::read_file(path);
  if (!text) return read_failed(text.error());
  // Checked before parsing, so bad bytes are reported as an IoError and not as a ParseError. The
  // local variable does not hide the namespace here, because a name before :: is looked up among
  // namespaces and types only.
  if (!text::is_valid_utf8(*text)) return read_failed("stream did not contain valid UTF-8");
  auto value = json::parse(*text);
  if (!value) {
    log::error(RECOVERY_LOG_TARGET, "Failed to parse recovery JSON: " + value.error());
    return fail(ParseError{value.error()});
  }
  log::info(RECOVERY_LOG_TARGET, "Successfully loaded emergency data");
  return std::move(*value);
}

RecoveryResult<std::uint32_t> cleanup_old_recovery_files(const AppPaths& app) {
  return cleanup_recovery_files_at(app, time::unix_seconds_now());
}

// Takes the current time as an argument, so the age limit can be worked out for any chosen moment.
// Trouble with a single file is logged and skipped; only a folder that cannot be created or opened
// fails the whole call. The result counts files actually removed.
RecoveryResult<std::uint32_t> cleanup_recovery_files_at(const AppPaths& app, std::int64_t now_seconds) {
  log::info(RECOVERY_LOG_TARGET, "Cleaning up old recovery files");
  auto folder = recovery_directory(app);
  if (!folder) return fail(IoError{folder.error()});
  const std::int64_t limit = now_seconds - RECOVERY_MAX_AGE_SECONDS;
  std::error_code ec;
  std::filesystem::directory_iterator it(*folder, ec);
  if (ec) {
    log::error(RECOVERY_LOG_TARGET, "Failed to read recovery directory: " + ec.message());
    return fail(IoError{ec.message()});
  }
  std::uint32_t removed = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) {
      log::warn(RECOVERY_LOG_TARGET, "Failed to read directory entry: " + ec.message());
      break;
    }
    const auto path = it->path();
    if (path.extension() != ".json") continue;
    std::error_code mec;
    const auto modified = std::filesystem::last_write_time(path, mec);
    if (mec) {
      log::warn(RECOVERY_LOG_TARGET, "Failed to get file metadata: " + mec.message());
      continue;
    }
    // The file clock may count from a different epoch than the system clock, so the time is
    // converted before it is compared with Unix seconds.
    const auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    if (since_epoch.count() < 0) {
      log::warn(RECOVERY_LOG_TARGET, "Failed to convert modification time: the time lies before the Unix epoch");
      continue;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A file whose time equals the limit is kept, as is one dated in the future; only strictly
    // older files go.
    if (seconds >= limit) continue;
    // unlink, not remove: a folder that happens to be named x.json is never deleted.
    if (::unlink(path.c_str()) != 0) {
      log::warn(RECOVERY_LOG_TARGET, std::string("Failed to remove old recovery file: ") + std::strerror(errno));
      continue;
    }
    log::info(RECOVERY_LOG_TARGET, "Removed old recovery file: " + path.string());
    ++removed;
  }
  log::info(RECOVERY_LOG_TARGET, "Cleanup complete. Removed " + std::to_string(removed) + " old recovery files");
  return removed;
}

void stop_recovery_saves(const AppPaths& app) {
  auto folder = recovery_directory(app);
  if (!folder) {
    log::warn(RECOVERY_LOG_TARGET, "Failed to stop the recovery saves: " + folder.error());
    return;
  }
  auto& ended = ended_sessions();
  // Waits until the running saves have released their shared hold. Once this function returns, a
  // save to this folder finds it in the set and fails. The path comes from recovery_directory, as
  // in save_emergency_data, so the two compare equal, and a second call changes nothing.
  std::unique_lock ending(ended.lock);
  ended.folders.insert(*folder);
}

void remove_session_snapshot(const AppPaths& app) {
  auto folder = recovery_directory(app);
  if (!folder) {
    log::warn(RECOVERY_LOG_TARGET, "Failed to remove the session recovery file: " + folder.error());
    return;
  }
  const auto path = recovery_file(*folder, SESSION_RECOVERY_FILENAME);
  // A file that is already absent is the wanted outcome and is passed over in silence; other
  // failures are only logged, since the function returns nothing.
  if (::unlink(path.c_str()) == 0) log::info(RECOVERY_LOG_TARGET, "Removed the session recovery file " + path.string());
  else if (errno != ENOENT)
    log::warn(RECOVERY_LOG_TARGET, std::string("Failed to remove the session recovery file: ") + std::strerror(errno));
}

nlohmann::json recovery_error_type_def(records::TypeCollection& types) {
  return records::describe<RecoveryError>(types);
}

}  // namespace tamrix::settings
