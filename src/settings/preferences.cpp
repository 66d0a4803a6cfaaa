/*
 * Checks, saves and loads one small JSON record of user choices, and answers the greeting command.
 * Disk access starts at preferences_path, which creates the data folder when needed, so even a
 * load may create it. Saving checks the theme, width and shortcut first and then replaces the file
 * in one step. Reading has two forms: the full load reports a bad file as a failure, while the
 * start-up read turns any trouble into an empty result.
 */
#include "settings/preferences.hpp"
#include "records/indented_text.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "platform/shell/plugins.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::settings {
namespace {

constexpr std::string_view PREFERENCES_LOG_TARGET = "tamrix_lib::commands::preferences";

}  // namespace

// The limit is inclusive and counts characters, not bytes: with a max of 100, a name of 100
// two-byte letters (200 bytes) passes and one of 101 letters is refused.
Status check_max_chars(std::string_view text, std::size_t max, std::string_view field) {
  if (text::count_scalars(text) > max)
    return failure(std::string(field) + " too long (max " + std::to_string(max) + " characters)");
  return {};
}

Status validate_theme(std::string_view theme) {
  if (theme == "light" || theme == "dark" || theme == "system") return {};
  return failure("Invalid theme: must be 'light', 'dark', or 'system'");
}

// Both ends are allowed: 400 and 1000 pass, 399 and 1001 are refused. The message takes its
// numbers from the same constants, so text and check stay in step.
Status validate_compact_window_width(std::uint32_t width) {
  if (width >= COMPACT_WINDOW_WIDTH_MIN && width <= COMPACT_WINDOW_WIDTH_MAX) return {};
  return failure(
      i18n::tr("rust.preferences.error.invalid_compact_window_width",
               {{"min", std::to_string(COMPACT_WINDOW_WIDTH_MIN)}, {"max", std::to_string(COMPACT_WINDOW_WIDTH_MAX)}}));
}

Status validate_quick_pane_shortcut(const std::optional<std::string>& shortcut) {
  if (!shortcut) return {};
  // Trimming serves the check alone; the message shows the text as given. Blank text is refused,
  // since only an absent value means the default. Parsing registers nothing, so a combination that
  // passes here may still be refused at registration.
  const std::string trimmed(text::trim(*shortcut));
  if (!trimmed.empty() && shell::parse_accelerator(trimmed)) return {};
  return failure(i18n::tr("rust.preferences.error.invalid_quick_pane_shortcut", {{"shortcut", *shortcut}}));
}

Result<std::filesystem::path> preferences_path(const AppPaths& app) {
  auto folder = app.roaming_data_dir();
  if (!folder) return failure("Failed to get app data directory: " + folder.error());
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return failure("Failed to create app data directory: " + ec.message());
  return *folder / PREFERENCES_FILE;
}

std::string preferences_text(const AppPreferences& preferences) { return records::write_indented_text(preferences); }

Result<AppPreferences> load_preferences(const AppPaths& app) {
  log::debug(PREFERENCES_LOG_TARGET, "Loading preferences from disk");
  auto path = preferences_path(app);
  if (!path) return failure(path.error());
  std::error_code ec;
  // Absence is a success with the defaults (theme dark, width 500), unlike a file that exists but
  // cannot be read or parsed.
  if (!std::filesystem::exists(*path, ec)) {
    log::info(PREFERENCES_LOG_TARGET, "Preferences file not found, using defaults");
    return AppPreferences{};
  }
  auto text = fs::read_file(*path);
  if (!text) {
    const std::string message = "Failed to read preferences file: " + text.error();
    log::error(PREFERENCES_LOG_TARGET, message);
    return failure(message);
  }
  auto preferences = records::read_text<AppPreferences>(*text);
  if (!preferences) {
    log::error(PREFERENCES_LOG_TARGET, "Failed to parse preferences JSON: " + preferences.error());
    return failure("Failed to parse preferences: " + preferences.error());
  }
  log::info(PREFERENCES_LOG_TARGET, "Successfully loaded preferences");
  return std::move(*preferences);
}

Status save_preferences(const AppPaths& app, const AppPreferences& preferences) {
  // The checks come before the path is built, so a refused record leaves folder and file as they
  // were.
  if (auto st = validate_theme(preferences.theme); !st) return st;
  if (auto st = validate_compact_window_width(preferences.compact_window_width); !st) return st;
  // A shortcut that cannot be registered would be read back at every start.
  if (auto st = validate_quick_pane_shortcut(preferences.quick_pane_shortcut); !st) return st;
  log::debug(PREFERENCES_LOG_TARGET, "Saving preferences to disk: " + records::debug_text(preferences));
  auto path = preferences_path(app);
  if (!path) return failure(path.error());
  std::string text;
  // nlohmann/json throws when it has to write a string that is not valid UTF-8. The text is
  // complete before the write starts, so such a failure never reaches the file.
  try {
    text = preferences_text(preferences);
  } catch (const nlohmann::json::exception& e) {
    const std::string message = std::string("Failed to serialize preferences: ") + e.what();
    log::error(PREFERENCES_LOG_TARGET, message);
    return failure(message);
  }
  if (auto st = fs::atomic_write(*path, text); !st) {
    const std::string message = "Failed to write preferences file: " + st.error();
    log::error(PREFERENCES_LOG_TARGET, message);
    return failure(message);
  }
  log::info(PREFERENCES_LOG_TARGET, "Successfully saved preferences to " + path->string());
  return {};
}

// An absent file, a failed read and a record without a shortcut look the same to the caller; read
// and parse failures show only as warnings in the log.
std::optional<std::string> read_preferences_file(const AppPaths& app) {
  auto path = preferences_path(app);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return std::nullopt;
  auto text = fs::read_file(*path);
  if (!text) {
    log::warn(PREFERENCES_LOG_TARGET, "Failed to read preferences: " + text.error());
    return std::nullopt;
  }
  auto preferences = records::read_text<AppPreferences>(*text);
  if (!preferences) {
    log::warn(PREFERENCES_LOG_TARGET, "Failed to parse preferences: " + preferences.error());
    return std::nullopt;
  }
  return preferences->quick_pane_shortcut;
}

Result<std::string> greet(std::string_view name) {
  if (auto st = check_max_chars(name, GREET_NAME_MAX_CHARS, "Name"); !st) {
    log::warn(PREFERENCES_LOG_TARGET, "Invalid greet input: " + st.error());
    return failure(st.error());
  }
  log::info(PREFERENCES_LOG_TARGET, "Greeting user: " + std::string(name));
  return "Hello, " + std::string(name) + "! You have been greeted from the tamrix back end.";
}

nlohmann::json app_preferences_type_def(records::TypeCollection& types) {
  return records::describe<AppPreferences>(types);
}

}  // namespace tamrix::settings
