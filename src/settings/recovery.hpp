// Recovery files: JSON documents the interface hands over so that they survive a crash of the
// interface or a restart ("emergency data"). Each document is one file <name>.json in the
// "recovery" folder of the roaming data folder; files older than seven days are removed by the
// clean-up.
//
// Saves go through a uniquely named temporary file and a rename, so two saves under one name
// never leave a mix of both documents and a failed save leaves the earlier file unchanged.
//
// One document is the main window's session snapshot: what the interface would restore after a crash
// or a kill, kept up to date while the user works. The page cannot tell its window closing from a
// crash, so the program's normal exit removes it, and the next start offers only a session that did
// not end normally. The exit stops the saves first (`stop_recovery_saves`): a save the page started
// while the program was closing would bring the ended session back. It removes the snapshot last
// (`remove_session_snapshot`), once the rest of its clean-up has run: an exit that crashes on its way
// did not end normally, and its session is offered at the next start.
// The only state in memory is the list of ended folders; any thread may call these.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::uint32_t RECOVERY_MAX_BYTES = 10485760;
inline constexpr std::size_t RECOVERY_FILENAME_MAX_CHARS = 100;
inline constexpr std::int64_t RECOVERY_MAX_AGE_SECONDS = 7 * 86400;
// The document of the main window's session snapshot; the interface's copy of the name is generated
// from this one (tools/generate_recovery_files.cpp).
inline constexpr std::string_view SESSION_RECOVERY_FILENAME = "session-main";

// The typed failure of the recovery commands, never translated: a tagged union whose JSON form
// carries the variant's name under "type" first, then at most one member.
namespace recovery_error {
struct FileNotFound {
  bool operator==(const FileNotFound&) const = default;
};
struct ValidationError {
  std::string message;
  bool operator==(const ValidationError&) const = default;
};
struct DataTooLarge {
  std::uint32_t max_bytes = RECOVERY_MAX_BYTES;
  bool operator==(const DataTooLarge&) const = default;
};
struct IoError {
  std::string message;
  bool operator==(const IoError&) const = default;
};
struct ParseError {
  std::string message;
  bool operator==(const ParseError&) const = default;
};
}  // namespace recovery_error

using RecoveryError = std::variant<recovery_error::FileNotFound, recovery_error::ValidationError,
                                   recovery_error::DataTooLarge, recovery_error::IoError, recovery_error::ParseError>;

template <class T>
using RecoveryResult = std::expected<T, RecoveryError>;

// The message of the first failing name rule, or nothing.
Status validate_recovery_filename(std::string_view filename);

// The recovery folder, created with its parents.
Result<std::filesystem::path> recovery_directory(const AppPaths& app);

// The stored text of a document: two-space indentation, members in ascending key order, no
// trailing line feed. Fails (with the serializer's message) on text that is not UTF-8.
Result<std::string> recovery_document_text(const nlohmann::json& data);

RecoveryResult<void> save_emergency_data(const AppPaths& app, std::string_view filename, const nlohmann::json& data);
RecoveryResult<nlohmann::json> load_emergency_data(const AppPaths& app, std::string_view filename);
// Removes the .json files whose modification time lies more than seven days before now.
RecoveryResult<std::uint32_t> cleanup_old_recovery_files(const AppPaths& app);
// The clean-up measured against a given current time in Unix seconds.
RecoveryResult<std::uint32_t> cleanup_recovery_files_at(const AppPaths& app, std::int64_t now_seconds);

// At the start of a normal exit: once the saves under way have finished, the recovery folder takes no
// more saves (they fail with IoError).
void stop_recovery_saves(const AppPaths& app);
// At the end of a normal exit: the session snapshot is removed. Other documents stay.
void remove_session_snapshot(const AppPaths& app);

// The description of RecoveryError for the interface's typed bindings.
nlohmann::json recovery_error_type_def(records::TypeCollection& types);

}  // namespace tamrix::settings

template <>
struct tamrix::records::Fields<tamrix::settings::recovery_error::FileNotFound> {
  using T = tamrix::settings::recovery_error::FileNotFound;
  static constexpr std::string_view name = "FileNotFound";
  static constexpr auto list = std::tuple{};
};
template <>
struct tamrix::records::Fields<tamrix::settings::recovery_error::ValidationError> {
  using T = tamrix::settings::recovery_error::ValidationError;
  static constexpr std::string_view name = "ValidationError";
  static constexpr auto list = std::tuple{field("message", &T::message)};
};
template <>
struct tamrix::records::Fields<tamrix::settings::recovery_error::DataTooLarge> {
  using T = tamrix::settings::recovery_error::DataTooLarge;
  static constexpr std::string_view name = "DataTooLarge";
  static constexpr auto list = std::tuple{field("max_bytes", &T::max_bytes)};
};
template <>
struct tamrix::records::Fields<tamrix::settings::recovery_error::IoError> {
  using T = tamrix::settings::recovery_error::IoError;
  static constexpr std::string_view name = "IoError";
  static constexpr auto list = std::tuple{field("message", &T::message)};
};
template <>
struct tamrix::records::Fields<tamrix::settings::recovery_error::ParseError> {
  using T = tamrix::settings::recovery_error::ParseError;
  static constexpr std::string_view name = "ParseError";
  static constexpr auto list = std::tuple{field("message", &T::message)};
};
template <>
struct tamrix::records::Union<tamrix::settings::RecoveryError> {
  static constexpr std::string_view name = "RecoveryError";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/settings/recovery.hpp");
  static constexpr std::string_view docs = "Error types for recovery operations (typed for frontend matching)";
  static constexpr std::array<std::string_view, 5> tags = {"FileNotFound", "ValidationError", "DataTooLarge", "IoError",
                                                           "ParseError"};
  static constexpr std::array<std::string_view, 5> variant_docs = {
      "File does not exist (expected case, not a failure)", "Filename validation failed", "Data exceeds size limit",
      "File system read/write error", "JSON serialization/deserialization error"};
};
