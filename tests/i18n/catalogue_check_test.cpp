// Tests i18n/catalogue.cpp against every message key the code under src/ uses.
// Guards the catalogue as the tree grows: every key written in the program's code has texts, every
// text has both languages, and the two languages of a key take the same placeholders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/messages.hpp"

using namespace tamrix::i18n;

namespace {

// Collects the names between double braces, so "{{path}}: {{error}}" gives "error" and "path". A
// multiset keeps repeats, which the check for a placeholder used twice depends on; a plain set
// would hide them. Names holding anything but lower-case letters, digits and underscores do not
// match the pattern.
std::multiset<std::string> placeholders(const std::string& text) {
  static const std::regex placeholder(R"(\{\{([a-z0-9_]+)\}\})");
  std::multiset<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    // Group 1 is the bare name; group 0 would carry the braces too.
    names.insert((*it)[1].str());
  }
  return names;
}

// One place where a key is written. The path is relative to the source root and serves the failure
// messages, so a key used in several places appears once for each.
struct KeyUse {
  std::string key;
  std::string where;
};

// String literals naming a message key, in the program's own code (not tests: they use missing
// keys on purpose). A literal ending in "." or "_" is the fixed part of a key its caller assembles.
std::vector<KeyUse> keys_used_in_code() {
  // The quotes belong to the match, so the key must fill the whole literal: "rust.common.ok" is
  // taken, a literal with a space after the key is not. The raw string needs its own delimiter
  // because the pattern contains a closing parenthesis followed by a quote, which would end a
  // plain raw string.
  static const std::regex literal(R"re("(rust\.[A-Za-z0-9_.]+)")re");
  std::vector<KeyUse> uses;
  const std::filesystem::path root = TAMRIX_SOURCE_DIR;
  for (const char* folder : {"src", "app"}) {
    // recursive_directory_iterator throws on a folder that does not exist, so an absent one is
    // skipped first.
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc")) continue;
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      // The regex iterators point into this string, so it has to be a named object that outlives
      // the loop.
      const std::string text = content.str();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
        uses.push_back({(*it)[1].str(), std::filesystem::relative(entry.path(), root).string()});
      }
    }
  }
  return uses;
}

}  // namespace

// Equal sizes, together with each English key being found in the Chinese table, leave no room for
// a key that exists in Chinese alone.
TEST(CatalogueCheck, BothLanguagesHoldTheSameKeysWithTexts) {
  const MessageCatalogue& catalogue = message_catalogue();
  ASSERT_FALSE(catalogue.en.empty());
  EXPECT_EQ(catalogue.en.size(), catalogue.zh.size());
  // At least two parts must follow "rust": "rust.common.ok" passes, "rust.ok" does not. Capitals
  // are allowed from the second of these parts on, as in "rust.cuda.error.CudaOutOfMemory".
  static const std::regex scheme(R"(rust\.[a-z0-9_]+(\.[A-Za-z0-9_]+)+)");
  for (const auto& [key, english] : catalogue.en) {
    EXPECT_TRUE(std::regex_match(key, scheme)) << key;
    auto chinese = catalogue.zh.find(key);
    // A fatal assertion, because the lines below dereference the iterator.
    ASSERT_NE(chinese, catalogue.zh.end()) << key << " has no Chinese text";
    EXPECT_FALSE(english.empty()) << key;
    EXPECT_FALSE(chinese->second.empty()) << key;
  }
}

TEST(CatalogueCheck, LanguagesAgreeOnPlaceholders) {
  const MessageCatalogue& catalogue = message_catalogue();
  for (const auto& [key, english] : catalogue.en) {
    auto chinese = catalogue.zh.find(key);
    // A missing Chinese text is already reported by the test above; here it would just leave
    // nothing to compare.
    if (chinese == catalogue.zh.end()) continue;
    const auto names = placeholders(english);
    EXPECT_EQ(names, placeholders(chinese->second)) << key;
    // The set drops repeats: a text with {{a}} twice gives two names against a set of one, and the
    // sizes differ.
    EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size())
        << key << " uses a placeholder twice";
  }
}

TEST(CatalogueCheck, EveryKeyUsedInCodeHasTexts) {
  const MessageCatalogue& catalogue = message_catalogue();
  for (const KeyUse& use : keys_used_in_code()) {
    // For an assembled key just the fixed part is known, so one catalogue key beginning with it is
    // enough. Searching the English table suffices, since the first test holds both tables to the
    // same keys.
    if (use.key.ends_with('.') || use.key.ends_with('_')) {
      bool any = false;
      for (const auto& [key, text] : catalogue.en) {
        if (key.starts_with(use.key)) {
          any = true;
          break;
        }
      }
      EXPECT_TRUE(any) << use.where << ": no catalogue key begins with " << use.key;
    } else {
      EXPECT_TRUE(catalogue.en.contains(use.key) && catalogue.zh.contains(use.key))
          << use.where << ": " << use.key << " is not in the catalogue";
    }
  }
}

// Pins exact texts, looked up with their placeholders still unfilled. The last row has the same
// English wording in both tables, so a Chinese entry need not be in Chinese.
TEST(CatalogueCheck, TellingRows) {
  struct Case {
    const char* key;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"rust.common.ok", "OK", "确定"},
      {"rust.error.unknown", "Unknown error", "未知错误"},
      {"rust.agent_bridge.error", "AI Agent result processing failed: {{error}}", "AI Agent 结果处理失败：{{error}}"},
      {"rust.transcript.log.vad_transcript_result", "Merged VAD transcription result:\n{{text}}",
       "VAD 合并块转录结果：\n{{text}}"},
      {"rust.cuda.error.CudaOutOfMemory", "CUDA ran out of GPU memory", "CUDA 显存不足"},
      {"rust.ai_correction.detail_33", "Failed to build HTTP client: {{arg0}}",
       "Failed to build HTTP client: {{arg0}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_message(c.key, "en"), c.english) << c.key;
    EXPECT_EQ(lookup_message(c.key, "zh"), c.chinese) << c.key;
  }
}

// Arguments are matched by name, not by position: the English sentence shows 12, 3, 30 and the
// Chinese one 12, 30, 3 from the same list.
TEST(CatalogueCheck, ChineseMayReorderPlaceholders) {
  const std::vector<MessageArg> args{{"vad_count", "12"}, {"segment_count", "3"}, {"seconds", "30"}};
  EXPECT_EQ(translate_message("rust.transcript.log.vad_segments_merged", "en", args),
            "VAD detected 12 speech segments and merged them into 3 transcription chunks at 30 seconds per chunk");
  EXPECT_EQ(translate_message("rust.transcript.log.vad_segments_merged", "zh", args),
            "VAD 检测到 12 个语音段落，按 30 秒合并为 3 个转录块");
}
