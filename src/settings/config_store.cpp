#include "settings/config_store.hpp"

#include <map>
#include <system_error>

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::settings {
namespace {

constexpr std::string_view CONFIG_LOG_TARGET = "tamrix_lib::config_store";

struct Registry {
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<ConfigStore>> stores;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Keeps an unreadable store file under a new name so that the next save cannot discard what it held.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".corrupt-" + time::compact_utc_stamp(time::now());
  std::filesystem::path aside = base;
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(aside, ec) || ec; ++n) {
    if (ec) return failure(ec.message());
    aside = base + "-" + std::to_string(n);
  }
  std::filesystem::rename(file, aside, ec);
  if (ec) return failure(ec.message());
  return aside;
}

Result<nlohmann::json> load_object(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return failure(ec.message());
    return nlohmann::json::object();
  }
  auto text = fs::read_file(file);
  if (!text) return failure(text.error());
  auto value = json::parse(*text);
  std::string problem;
  if (!value) problem = value.error();
  else if (!value->is_object()) problem = "the top level is not a JSON object";
  if (problem.empty()) return std::move(*value);
  auto aside = move_aside(file);
  if (!aside)
    return failure("the file " + file.string() + " cannot be parsed (" + problem +
                   ") and could not be moved aside: " + aside.error());
  log::warn(CONFIG_LOG_TARGET, "Config store file " + file.string() + " could not be parsed (" + problem +
                                   "); kept it as " + aside->string() + " and started with an empty store");
  return nlohmann::json::object();
}

// Supplier API keys belong in the sensitive store; the interface stores the empty text here.
nlohmann::json without_api_keys(nlohmann::json suppliers) {
  for (auto& entry : suppliers) {
    if (!entry.is_object()) continue;
    auto it = entry.find("api_key");
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    *it = "";
    std::string id = "(unnamed)";
    if (auto sid = entry.find("supplier_id"); sid != entry.end() && sid->is_string()) id = sid->get<std::string>();
    log::warn(CONFIG_LOG_TARGET, "Dropped the API key of model supplier " + id +
                                     " before storing model_supplier; supplier keys are kept in the sensitive store");
  }
  return suppliers;
}

// The message language follows the stored interface language; the catalogue sits below logging,
// so the line saying what was decided is written here.
void apply_language(const nlohmann::json* configured) {
  const auto s = i18n::synchronize_locale(configured);
  log::debug(CONFIG_LOG_TARGET, "Synchronized backend locale with the interface language: locale=" + s.locale +
                                    ", configured_locale=" + s.configured_locale +
                                    ", system_locale=" + s.system_locale);
}

}  // namespace

Result<std::shared_ptr<ConfigStore>> ConfigStore::open(const std::filesystem::path& file) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.stores.find(file); it != r.stores.end()) return it->second;
  auto object = load_object(file);
  if (!object) return failure(object.error());
  std::shared_ptr<ConfigStore> store(new ConfigStore(file, std::move(*object)));
  r.stores.emplace(file, store);
  return store;
}

std::optional<nlohmann::json> ConfigStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = object_.find(key);
  if (it == object_.end()) return std::nullopt;
  return *it;
}

void ConfigStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  object_[std::string(key)] = std::move(value);
}

Status ConfigStore::save() const {
  // Held across the write so that an older copy can never land after a newer one.
  std::lock_guard lock(mutex_);
  auto text = json::dump_strict(object_, 2);
  if (!text) return failure(text.error());
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return failure("Failed to create " + file_.parent_path().string() + ": " + ec.message());
  return fs::atomic_write(file_, *text);
}

Result<std::shared_ptr<ConfigStore>> open_config_store(const AppPaths& app) {
  auto roaming = app.roaming_data_dir();
  if (!roaming) return failure("Failed to open config store: " + roaming.error());
  auto store = ConfigStore::open(*roaming / CONFIG_STORE_FILE);
  if (!store) return failure("Failed to open config store: " + store.error());
  return store;
}

Status validate_config_key(std::string_view key) {
  const std::string_view trimmed = text::trim(key);
  if (trimmed.empty()) return failure("Config key cannot be empty");
  if (text::count_scalars(trimmed) > CONFIG_KEY_MAX_CHARS)
    return failure("Config key too long (max " + std::to_string(CONFIG_KEY_MAX_CHARS) + " characters)");
  if (trimmed.front() == '.' || trimmed.back() == '.' || trimmed.find("..") != std::string_view::npos)
    return failure("Config key contains an invalid dot path");
  for (char c : trimmed)
    if (!is_key_char(c)) return failure("Config key may only contain letters, numbers, dots, underscores, and dashes");
  return {};
}

Result<std::optional<nlohmann::json>> read_config_value(const AppPaths& app, std::string_view key) {
  if (auto st = validate_config_key(key); !st) return failure(st.error());
  auto store = open_config_store(app);
  if (!store) return failure(store.error());
  return (*store)->get(key);
}

nlohmann::json normalize_config_value(std::string_view key, nlohmann::json value) {
  if (key == KEY_RECENT_FILES && value.is_array() && value.size() > RECENT_FILES_LIMIT) {
    value.erase(value.begin() + RECENT_FILES_LIMIT, value.end());
    return value;
  }
  if (key == KEY_MODEL_SUPPLIER && value.is_array()) return without_api_keys(std::move(value));
  return value;
}

Status write_config_value(const AppPaths& app, std::string_view key, nlohmann::json value) {
  if (auto st = validate_config_key(key); !st) return st;
  auto store = open_config_store(app);
  if (!store) return failure(store.error());
  nlohmann::json v = normalize_config_value(key, std::move(value));
  if (key == KEY_UI_LANGUAGE) apply_language(&v);
  (*store)->set(key, std::move(v));
  if (auto st = (*store)->save(); !st)
    return failure("Failed to persist config key " + std::string(key) + ": " + st.error());
  return {};
}

Result<std::filesystem::path> init_config_store(const AppPaths& app) {
  auto store = open_config_store(app);
  if (!store) return failure(store.error());
  const std::filesystem::path& path = (*store)->file();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (auto st = (*store)->save(); !st) return failure("Failed to initialize config store: " + st.error());
  }
  auto language = (*store)->get(KEY_UI_LANGUAGE);
  apply_language(language ? &*language : nullptr);
  return path;
}

bool is_general_lane_task_type(std::string_view task_type) {
  return task_type != "workspace_index" && task_type != "shot_visual_understanding" &&
         task_type != "local_transcription" && task_type != "speaker_recognition";
}

Result<nlohmann::json> get_config_value(const AppPaths& app, std::string_view key) {
  auto value = read_config_value(app, key);
  if (!value) return failure(value.error());
  return value->value_or(nullptr);
}

Status set_config_value(const AppPaths& app, std::string_view key, nlohmann::json value) {
  return write_config_value(app, key, std::move(value));
}

}  // namespace tamrix::settings
