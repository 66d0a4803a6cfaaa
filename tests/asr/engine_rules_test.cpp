#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "asr/engine_rules.hpp"
#include "support/fs.hpp"

namespace tamrix::asr {
namespace {

TEST(EngineRules, VideoAdapterList) {
  const auto list = nlohmann::json::parse(R"([
    {"Name": " NVIDIA RTX 4070 ", "AdapterRAM": "4293918720", "PNPDeviceID": " PCI\\VEN_10DE "},
    {"AdapterRAM": 1},
    {"Name": "  ", "AdapterRAM": 1},
    {"Name": "Intel", "AdapterRAM": " 1024 "},
    {"Name": "A", "AdapterRAM": "-1"}, {"Name": "B", "AdapterRAM": "abc"}, {"Name": "C", "AdapterRAM": 2147483648},
    {"Name": "D", "AdapterRAM": 1.5}, {"Name": "E", "AdapterRAM": "+7"}, {"Name": "F", "AdapterRAM": "+"},
    42])");
  std::vector<WindowsVideoAdapter> got;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto a = video_adapter_from_json(i, list[i])) got.push_back(*a);
  }
  const std::vector<WindowsVideoAdapter> expected = {
      {"NVIDIA RTX 4070", "PCI\\VEN_10DE", 4293918720ULL, 0}, {"Intel", "", 1024, 3}, {"A", "", 0, 4},
      {"B", "", 0, 5}, {"C", "", 2147483648ULL, 6}, {"D", "", 0, 7}, {"E", "", 7, 8}, {"F", "", 0, 9}};
  EXPECT_EQ(got, expected);
}

TEST(EngineRules, WordPredicatesAndPackageFiles) {
  EXPECT_TRUE(is_english_pronoun_form("there's"));
  EXPECT_FALSE(is_english_pronoun_form("There's"));
  EXPECT_FALSE(is_english_pronoun_form(std::nullopt));
  EXPECT_FALSE(is_not_whitespace(U'\u3000'));
  EXPECT_FALSE(is_not_whitespace(U'\u0085'));
  EXPECT_TRUE(is_not_whitespace(U'\u200B'));  // zero-width space is not White_Space

  auto dir = *fs::PrivateTempDir::create("tamrix-engine-test-");
  const auto package = dir.path() / ENGINE_PACKAGE_FOLDER;
  std::filesystem::create_directories(package / "ggml.dll");
  std::ofstream(package / "vekasr.exe") << "x";
  EXPECT_FALSE(is_engine_file_missing(dir.path(), "vekasr.exe"));
  EXPECT_TRUE(is_engine_file_missing(dir.path(), "ggml.dll")) << "a folder of that name counts as missing";
  EXPECT_TRUE(is_engine_file_missing(dir.path(), "crispasr.dll"));
  std::ofstream(package / "bad\xff.dll") << "x";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(package)) {
    if (auto n = folder_file_name(entry)) names.push_back(*n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ggml.dll", "vekasr.exe"}));
}

}  // namespace
}  // namespace tamrix::asr
