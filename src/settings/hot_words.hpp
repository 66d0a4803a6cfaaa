// Hot-word import: reads the hot-word list that the product family's other desktop application
// keeps in com.zentik/hot_words.json under the user's home folder and returns its distinct words.
// Nothing is written and no setting changes; the interface merges the words into its own list.
// Failures are single texts in the message language. No state; any thread may call these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/fields.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view ZENTIK_APP_DIR = "com.zentik";
inline constexpr std::string_view ZENTIK_HOTWORD_FILE = "hot_words.json";

struct ZentikHotword {
  std::string word;
};

struct ZentikLanguageHotwords {
  std::vector<ZentikHotword> hot_words;
};

struct ZentikHotwordSyncResult {
  std::string file_path;
  std::vector<std::string> hotwords;
  bool operator==(const ZentikHotwordSyncResult&) const = default;
};

// The four candidate files below `home`, in the order they are tried.
std::vector<std::filesystem::path> zentik_hotword_candidates(const std::filesystem::path& home);
Result<std::filesystem::path> find_zentik_hotword_file(const std::filesystem::path& home);
// The distinct trimmed words in file order.
Result<std::vector<std::string>> read_zentik_hotwords(const std::filesystem::path& path);

// The command.
Result<ZentikHotwordSyncResult> load_zentik_hotwords(const AppPaths& app);

// The description of ZentikHotwordSyncResult for the interface's typed bindings.
nlohmann::json zentik_hotword_sync_result_type_def(records::TypeCollection& types);

}  // namespace tamrix::settings

template <>
struct tamrix::records::Fields<tamrix::settings::ZentikHotword> {
  using T = tamrix::settings::ZentikHotword;
  static constexpr std::string_view name = "ZentikHotword";
  static constexpr auto list = std::tuple{field("word", &T::word)};
};

template <>
struct tamrix::records::Fields<tamrix::settings::ZentikLanguageHotwords> {
  using T = tamrix::settings::ZentikLanguageHotwords;
  static constexpr std::string_view name = "ZentikLanguageHotwords";
  // A group without the key has no words; null is still refused.
  static constexpr auto list = std::tuple{field("hot_words", &T::hot_words, defaulted)};
};

template <>
struct tamrix::records::Fields<tamrix::settings::ZentikHotwordSyncResult> {
  using T = tamrix::settings::ZentikHotwordSyncResult;
  static constexpr std::string_view name = "ZentikHotwordSyncResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/settings/hot_words.hpp");
  static constexpr auto list = std::tuple{
      field("filePath", &T::file_path),
      field("hotwords", &T::hotwords),
  };
};
