// Recovery files: JSON documents the interface hands over so that they survive a crash of the
// interface or a restart ("emergency data"). Each document is one file <name>.json in the
// "recovery" folder of the roaming data folder; files older than seven days are removed by the
// clean-up.
//
// Saves go through a uniquely named temporary file and a rename, so two saves under one name
// never leave a mix of both documents and a failed save leaves the earlier file unchanged.
// No state in memory; any thread may call these.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::uint32_t RECOVERY_MAX_BYTES = 10485760;
inline constexpr std::size_t RECOVERY_FILENAME_MAX_CHARS = 100;
inline constexpr std::int64_t RECOVERY_MAX_AGE_SECONDS = 7 * 86400;

// The typed failure of the recovery commands, never translated.
struct RecoveryError {
  enum class Type { FileNotFound, ValidationError, DataTooLarge, IoError, ParseError };
  Type type = Type::IoError;
  std::string message;                          // ValidationError, IoError, ParseError
  std::uint32_t max_bytes = RECOVERY_MAX_BYTES;  // DataTooLarge

  static RecoveryError file_not_found() { return {Type::FileNotFound, {}, RECOVERY_MAX_BYTES}; }
  static RecoveryError validation(std::string m) { return {Type::ValidationError, std::move(m), RECOVERY_MAX_BYTES}; }
  static RecoveryError too_large() { return {Type::DataTooLarge, {}, RECOVERY_MAX_BYTES}; }
  static RecoveryError io(std::string m) { return {Type::IoError, std::move(m), RECOVERY_MAX_BYTES}; }
  static RecoveryError parse(std::string m) { return {Type::ParseError, std::move(m), RECOVERY_MAX_BYTES}; }

  // {"type": <variant>} plus "message" or "max_bytes" where the variant carries one.
  nlohmann::json to_json() const;
  bool operator==(const RecoveryError&) const = default;
};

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

}  // namespace tamrix::settings
