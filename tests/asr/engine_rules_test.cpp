#include <gtest/gtest.h>

#include <fstream>

#include "asr/engine_rules.hpp"
#include "support/fs.hpp"

namespace tamrix::asr {
namespace {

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

TEST(EngineRules, VideoAdapterElements) {
  struct Case {
    const char* element;
    std::optional<WindowsVideoAdapter> expected;
  };
  constexpr std::uint64_t NONE = 0;
  const Case cases[] = {
      {R"({"Name":" NVIDIA RTX A4000 ","AdapterRAM":"4293918720","PNPDeviceID":" PCI\\VEN_10DE "})",
       WindowsVideoAdapter{"NVIDIA RTX A4000", "PCI\\VEN_10DE", 4293918720ULL, 3}},
      {R"({"Name":"A","AdapterRAM":" 1024 "})", WindowsVideoAdapter{"A", "", 1024, 3}},
      {R"({"Name":"A","AdapterRAM":"+1024"})", WindowsVideoAdapter{"A", "", 1024, 3}},
      {R"({"Name":"A","AdapterRAM":"-1"})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":"abc"})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":"+"})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":"18446744073709551616"})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":"18446744073709551615"})", WindowsVideoAdapter{"A", "", 18446744073709551615ULL, 3}},
      {R"({"Name":"A","AdapterRAM":2147483648})", WindowsVideoAdapter{"A", "", 2147483648ULL, 3}},
      {R"({"Name":"A","AdapterRAM":1.5})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":-5})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":null,"PNPDeviceID":7})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"Name":"A","AdapterRAM":[1]})", WindowsVideoAdapter{"A", "", NONE, 3}},
      {R"({"AdapterRAM":1024})", std::nullopt},
      {R"({"Name":"  "})", std::nullopt},
      {R"({"Name":5})", std::nullopt},
      {R"(["Name"])", std::nullopt},
      {R"("NVIDIA")", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(video_adapter_from_json(3, nlohmann::json::parse(c.element)), c.expected) << c.element;
  }
}

TEST(EngineRules, VideoAdapterListsKeepTheReportedPositions) {
  const auto list = video_adapters_from_json(
      nlohmann::json::parse(R"([{"Name":""},{"Name":"Intel(R) UHD Graphics"},42,{"Name":"AMD Radeon RX 6800"}])"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 1u);
  EXPECT_EQ(list[1].index, 3u);
  // A single object is a list of one.
  const auto one = video_adapters_from_json(nlohmann::json::parse(R"({"Name":"Only"})"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].index, 0u);

  EXPECT_FALSE(is_usable_video_adapter({"Microsoft Basic Render Driver", "", 0, 0}));
  EXPECT_FALSE(is_usable_video_adapter({"x", "root\\BasicDisplay", 0, 0}));
  EXPECT_TRUE(is_usable_video_adapter({"x", "PCI\\ROOT\\", 0, 0}));
}

}  // namespace
}  // namespace tamrix::asr
