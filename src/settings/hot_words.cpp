/*
 * Locates another application's hot-word file under the home folder and turns it into one list of
 * distinct words. load_zentik_hotwords drives the chain: home folder, first existing candidate,
 * then reading, decoding and deduplication. The first step that fails ends the chain, and its
 * translated text becomes the result. No state is kept between calls, so each one searches and
 * reads again.
 */
#include "settings/hot_words.hpp"
#include "records/record.hpp"

#include <system_error>
#include <unordered_set>

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::settings {

// The locations of all desktop platforms are returned whatever system this runs on; a folder that
// belongs to another system is normally absent, and the search passes over it.
std::vector<std::filesystem::path> zentik_hotword_candidates(const std::filesystem::path& home) {
  return {
      home / "Library" / "Application Support" / ZENTIK_APP_DIR / ZENTIK_HOTWORD_FILE,
      home / "AppData" / "Roaming" / ZENTIK_APP_DIR / ZENTIK_HOTWORD_FILE,
      home / ".local" / "share" / ZENTIK_APP_DIR / ZENTIK_HOTWORD_FILE,
      home / ".config" / ZENTIK_APP_DIR / ZENTIK_HOTWORD_FILE,
  };
}

Result<std::filesystem::path> find_zentik_hotword_file(const std::filesystem::path& home) {
  const auto candidates = zentik_hotword_candidates(home);
  std::string checked;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable candidate does not throw; it counts as
    // not found and the next one is tried.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (!checked.empty()) checked += ", ";
    checked += candidate.string();
  }
  return failure(i18n::tr("rust.zentik_hotwords.error.file_not_found", {{"paths", checked}}));
}

Result<std::vector<std::string>> read_zentik_hotwords(const std::filesystem::path& path) {
  auto text = fs::read_file(path);
  std::string read_error;
  if (!text) read_error = text.error();
  else if (!text::is_valid_utf8(*text)) read_error = "stream did not contain valid UTF-8";
  if (!read_error.empty())
    return failure(
        i18n::tr("rust.zentik_hotwords.error.read_failed", {{"path", path.string()}, {"error", read_error}}));
  auto languages = records::read_text<std::vector<ZentikLanguageHotwords>>(*text);
  if (!languages)
    return failure(
        i18n::tr("rust.zentik_hotwords.error.parse_failed", {{"path", path.string()}, {"error", languages.error()}}));
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  for (const auto& language : *languages) {
    for (const auto& entry : language.hot_words) {
      std::string word(text::trim(entry.word));
      // Comparison is exact and follows the trim: " Foo" and "Foo" give one entry, while "foo"
      // stays a second one. The set holds its own copy, so the word can be moved afterwards.
      if (word.empty() || !seen.insert(word).second) continue;
      words.push_back(std::move(word));
    }
  }
  // A well-formed file without usable words is a failure too, so a successful result has at least
  // one word.
  if (words.empty()) return failure(i18n::tr("rust.zentik_hotwords.error.empty"));
  return words;
}

Result<ZentikHotwordSyncResult> load_zentik_hotwords(const AppPaths& app) {
  auto home = app.home_dir();
  if (!home) return failure(i18n::tr("rust.zentik_hotwords.error.home_directory_failed", {{"error", home.error()}}));
  auto path = find_zentik_hotword_file(*home);
  if (!path) return failure(path.error());
  auto words = read_zentik_hotwords(*path);
  if (!words) return failure(words.error());
  log::info("tamrix_lib::commands::zentik",
            "Loaded Zentik hotwords: path=" + path->string() + " hotword_count=" + std::to_string(words->size()));
  return ZentikHotwordSyncResult{path->string(), std::move(*words)};
}

nlohmann::json zentik_hotword_sync_result_type_def(records::TypeCollection& types) {
  return records::describe<ZentikHotwordSyncResult>(types);
}

}  // namespace tamrix::settings
