/*
 * Finds a vocab.json on disk and turns it into a character-to-index map. Searching and reading are
 * separate steps that keep no state and report failure as a Result; the loader joins them once per
 * process and turns a failure into a message and an empty map.
 */
#include "asr/ctc_vocabulary.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "asr/speech_utils.hpp"
#include "settings/app_paths.hpp"
#include "settings/model_paths.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* VOCAB_FILE = "vocab.json";

}  // namespace

// The environment variables win, in the order listed, and one that names no regular file is passed
// over silently. After that the first existing candidate is taken, so the order of the pushes is
// the order of preference.
Result<stdfs::path> find_fallback_vocabulary_file() {
  for (const char* name : {"ZENTIK_WAV2VEC2_VOCAB_PATH", "ZENTIK_VOCAB_PATH", "VOCAB_JSON_PATH"}) {
    if (const char* v = std::getenv(name); v != nullptr && is_regular_file_quiet(v)) return stdfs::path(v);
  }
  std::vector<stdfs::path> candidates;
  if (const char* dev = std::getenv(std::string(settings::DEV_SOURCE_DIR_ENV).c_str());
      dev != nullptr && *dev != '\0') {
    candidates.push_back(stdfs::path(dev) / "resources" / VOCAB_FILE);
  }
  std::error_code ec;
  if (const stdfs::path cwd = stdfs::current_path(ec); !ec) {
    candidates.push_back(cwd / settings::DEV_SHELL_PROJECT_DIR / "resources" / VOCAB_FILE);
    candidates.push_back(cwd / "resources" / VOCAB_FILE);
  }
  if (auto exe = settings::executable_path(); exe && exe->has_parent_path()) {
    const stdfs::path canonical = stdfs::weakly_canonical(*exe, ec);
    // Falls back to the path as given when it cannot be resolved.
    const stdfs::path e = (ec ? *exe : canonical).parent_path();
    for (const stdfs::path& p :
         {e / "resources" / VOCAB_FILE, e / ".." / "Resources" / "resources" / VOCAB_FILE,
          e / ".." / "resources" / VOCAB_FILE, e / VOCAB_FILE, e / ".." / VOCAB_FILE, e / ".." / ".." / VOCAB_FILE}) {
      candidates.push_back(p);
    }
    stdfs::path ancestor = e;
    // Climbs at most three folders and stops at the root, which is its own parent: /opt/app/bin
    // tries /opt/app, /opt and /.
    for (int i = 0; i < 3 && ancestor.has_parent_path() && ancestor.parent_path() != ancestor; ++i) {
      ancestor = ancestor.parent_path();
      candidates.push_back(ancestor / "resources" / VOCAB_FILE);
      candidates.push_back(ancestor / settings::DEV_SHELL_PROJECT_DIR / "resources" / VOCAB_FILE);
    }
  }
  for (const auto& c : candidates) {
    if (is_regular_file_quiet(c)) return c;
  }
  return failure("vocab.json 未找到");
}

Result<CharVocabulary> read_char_vocabulary(const stdfs::path& path) {
  auto bytes = fs::read_file(path);
  if (!bytes) return failure("读取词汇表失败：" + bytes.error());
  if (!text::is_valid_utf8(*bytes)) return failure("读取词汇表失败：stream did not contain valid UTF-8");
  auto json = json::parse(*bytes);
  if (!json) return failure("解析词汇表 JSON 失败：" + json.error());
  if (!json->is_object()) return failure("解析词汇表 JSON 失败：invalid type: expected a map");
  CharVocabulary vocabulary;
  for (const auto& [token, index] : json->items()) {
    // Checked before short and long tokens are told apart, so one negative, fractional or too
    // large index rejects the whole file. The range test also keeps the 32-bit cast below from
    // cutting a value silently.
    if (!index.is_number_unsigned() || index.get<std::uint64_t>() > UINT32_MAX) {
      return failure("解析词汇表 JSON 失败：invalid value for `" + token + "`, expected a non-negative index");
    }
    if (text::count_scalars(token) != 1) continue;
    std::size_t pos = 0;
    vocabulary[text::decode_scalar(token, pos)] = static_cast<std::uint32_t>(index.get<std::uint64_t>());
  }
  return vocabulary;
}

const CharVocabulary& load_fallback_ctc_vocabulary() {
  static CharVocabulary vocabulary;
  static std::once_flag once;
  // Concurrent first callers wait for one load; the map is not written afterwards, so it can be
  // read without a lock. A reported failure is final too: a file added later is not noticed.
  std::call_once(once, [] {
    const auto path = find_fallback_vocabulary_file();
    const auto found = path ? read_char_vocabulary(*path) : Result<CharVocabulary>(failure(path.error()));
    if (found) {
      vocabulary = *found;
    } else {
      std::fputs(("⚠️ 加载词汇表失败：" + found.error() + ", 使用空映射\n").c_str(), stderr);
    }
  });
  return vocabulary;
}

}  // namespace tamrix::asr
