// The configuration store: a small persistent key-value store of JSON values in
// config.store.json (roaming data folder). The interface reads and writes any key through
// get_config_value / set_config_value; back-end modules read the keys they need through
// read_config_value. Only this module writes the file.
//
// A key is one member name of the stored object ("settings.indexing" is one member, not a nested
// object). There is one in-memory store per file per process, loaded on first open and saved
// whole after every write.
//
// Two keys get special handling on write: "workspace.recentFiles" keeps its first 20 entries, and
// "ui.language.current" sets the back end's message language. An LLM supplier's API key never
// lands in the file: each "model_supplier" entry is stored with an empty "api_key" (the key lives
// in the sensitive store).
//
// A file that exists but cannot be parsed is moved aside under a time-stamped name (and logged)
// before anything is written, so the user's settings are never silently overwritten.
//
// Thread-safety: the store serialises access to its object; any thread may read or write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view CONFIG_STORE_FILE = "config.store.json";
inline constexpr std::size_t CONFIG_KEY_MAX_CHARS = 128;
inline constexpr std::size_t RECENT_FILES_LIMIT = 20;
inline constexpr std::string_view KEY_UI_LANGUAGE = "ui.language.current";
inline constexpr std::string_view KEY_RECENT_FILES = "workspace.recentFiles";
inline constexpr std::string_view KEY_MODEL_SUPPLIER = "model_supplier";

class ConfigStore {
 public:
  // Opens (first time) or returns (later) the process's store of `file`.
  static Result<std::shared_ptr<ConfigStore>> open(const std::filesystem::path& file);

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  // Writes the whole object to the file atomically.
  Status save() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  ConfigStore(std::filesystem::path file, nlohmann::json object) : file_(std::move(file)), object_(std::move(object)) {}
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json object_;
};

Result<std::shared_ptr<ConfigStore>> open_config_store(const AppPaths& app);
Status validate_config_key(std::string_view key);
Result<std::optional<nlohmann::json>> read_config_value(const AppPaths& app, std::string_view key);
Status write_config_value(const AppPaths& app, std::string_view key, nlohmann::json value);
nlohmann::json normalize_config_value(std::string_view key, nlohmann::json value);
// Start-up: opens the store, creates the file when missing, applies the stored interface language.
Result<std::filesystem::path> init_config_store(const AppPaths& app);
// Whether jobs of the type share the task queue's general lane: every type but the four that load a
// large local model (indexing, shot understanding, local transcription, speaker recognition).
bool is_general_lane_task_type(std::string_view task_type);

// The commands. get_config_value answers null for a key that is not stored.
Result<nlohmann::json> get_config_value(const AppPaths& app, std::string_view key);
Status set_config_value(const AppPaths& app, std::string_view key, nlohmann::json value);

}  // namespace tamrix::settings
