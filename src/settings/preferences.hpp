// Preferences: the few user choices that shape the windows themselves and must be known before
// the interface loads anything else (colour theme, compact window width, quick pane shortcut,
// interface language), kept in preferences.json in the roaming data folder.
//
// The interface loads and saves the whole record; start-up reads only the quick pane shortcut.
// A save writes a uniquely named temporary file beside preferences.json and renames it over the
// old file, so two saves at once never leave a mixed file and a failed save leaves the previous
// file untouched. No state in memory; any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "records/fields.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view PREFERENCES_FILE = "preferences.json";
inline constexpr std::uint32_t COMPACT_WINDOW_WIDTH_MIN = 400;
inline constexpr std::uint32_t COMPACT_WINDOW_WIDTH_MAX = 1000;
inline constexpr std::uint32_t DEFAULT_COMPACT_WINDOW_WIDTH = 500;
inline constexpr std::size_t GREET_NAME_MAX_CHARS = 100;

struct AppPreferences {
  std::string theme = "dark";  // "light", "dark" or "system"
  std::uint32_t compact_window_width = DEFAULT_COMPACT_WINDOW_WIDTH;
  std::optional<std::string> quick_pane_shortcut;  // nothing: the default shortcut
  std::optional<std::string> language;             // nothing: the system language
  bool operator==(const AppPreferences&) const = default;
};

// "{field} too long (max {max} characters)" when `text` has more than `max` characters (scalars).
Status check_max_chars(std::string_view text, std::size_t max, std::string_view field);
Status validate_theme(std::string_view theme);
// The failure text is translated into the message language.
Status validate_compact_window_width(std::uint32_t width);
// Nothing (the default shortcut) passes; a text passes when it reads as a key combination.
Status validate_quick_pane_shortcut(const std::optional<std::string>& shortcut);

// preferences.json in the roaming data folder, which is created when missing.
Result<std::filesystem::path> preferences_path(const AppPaths& app);
// For start-up: the stored quick pane shortcut; nothing on any failure.
std::optional<std::string> read_preferences_file(const AppPaths& app);

// The commands.
Result<AppPreferences> load_preferences(const AppPaths& app);
Status save_preferences(const AppPaths& app, const AppPreferences& preferences);
Result<std::string> greet(std::string_view name);

// The record's indented JSON text, members in declared order, absent fields as null.
std::string preferences_text(const AppPreferences& preferences);

// The description of AppPreferences for the interface's typed bindings (a reference to the type,
// registered once in `types`).
nlohmann::json app_preferences_type_def(records::TypeCollection& types);

}  // namespace tamrix::settings

template <>
struct tamrix::records::Fields<tamrix::settings::AppPreferences> {
  using T = tamrix::settings::AppPreferences;
  static constexpr std::string_view name = "AppPreferences";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/settings/preferences.hpp");
  static constexpr std::string_view docs =
      "Application preferences that persist to disk.\nOnly contains settings that should be saved between sessions.";
  static constexpr auto list = std::tuple{
      field("theme", &T::theme),
      field("compact_window_width", &T::compact_window_width, may_be_absent,
            records::docs("Width of the main window when the left sidebar is hidden.")),
      field("quick_pane_shortcut", &T::quick_pane_shortcut,
            records::docs("Global shortcut for quick pane (e.g., \"CommandOrControl+Shift+.\")\n"
                          "If None, uses the default shortcut")),
      field("language", &T::language,
            records::docs("User's preferred language (e.g., \"en\", \"es\", \"de\")\n"
                          "If None, uses system locale detection")),
  };
};
