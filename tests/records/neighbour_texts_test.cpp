// The small failure and default texts shared by commands of several areas.
#include "records/neighbour_texts.hpp"

#include <gtest/gtest.h>

namespace tamrix::records {
namespace {

// "No value" and a value without an "error" key end differently: {"message":"only"} falls back to
// its message, while {"error":5,"message":"text"} gives nothing, because a present "error" is
// final even when it is not a string. An empty error text is still returned as a text.
TEST(NeighbourTexts, JsonErrorMessageAndHotwords) {
  const struct {
    const char* value;  // nullptr: no value
    std::optional<std::string> message;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({"error":5,"message":"text"})", std::nullopt},  // a present "error" decides
      {R"({"message":"only"})", "only"},
      {R"({"error":""})", ""},
      {R"(["error"])", std::nullopt},
      {R"("error")", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<nlohmann::json> value;
    // A null case leaves the optional empty, which is not the same input as a parsed JSON null.
    if (c.value) value = nlohmann::json::parse(c.value);
    EXPECT_EQ(json_error_message(value), c.message) << (c.value ? c.value : "none");
  }
  // A null under "hotwords" is a found value and comes back as JSON null; only a non-object or no
  // value at all gives an empty result.
  EXPECT_EQ(settings_hotwords_value(nlohmann::json::parse(R"({"hotwords":null})")), nlohmann::json(nullptr));
  EXPECT_FALSE(settings_hotwords_value(nlohmann::json("settings")));
  EXPECT_FALSE(settings_hotwords_value(std::nullopt));
}

TEST(NeighbourTexts, DefaultsAndFailures) {
  EXPECT_EQ(unwrap_or_unknown(""), "");
  EXPECT_EQ(unwrap_or_unknown(std::nullopt), "unknown");
  EXPECT_EQ(unwrap_or_retry_message(std::nullopt), "调用失败，请稍后重试");
  // Ten characters of three UTF-8 bytes each make 30, so this fails if the file is compiled in
  // another encoding.
  EXPECT_EQ(std::string("调用失败，请稍后重试").size(), 30u);
  // Zero is a known duration; only a missing one is an error.
  EXPECT_EQ(*media_duration_or_error(0.0), 0.0);
  EXPECT_EQ(media_duration_or_error(std::nullopt).error(), "Media duration is unavailable");
  EXPECT_EQ(*supported_media_type_or_error("video", "/a.mov"), "video");
  EXPECT_EQ(supported_media_type_or_error(std::nullopt, "/a.xyz").error(), "Unsupported media file: /a.xyz");
  EXPECT_EQ(media_file_name_or_error(std::nullopt, "/").error(), "Media file has no file name: /");
  EXPECT_EQ(close_selector_error(failure("gone")).error(), "Failed to close workspace selector window: gone");
  EXPECT_TRUE(proxy_start_event_error({}));
  EXPECT_EQ(inspect_source_media_error("/m.mp4", "denied"), "Failed to inspect source media file /m.mp4: denied");
}

// Keys match byte for byte, so "A" and " a" are unknown beside "a". Repeating a known key is fine,
// and an empty selection has nothing unknown.
TEST(NeighbourTexts, UnknownSelectedKeys) {
  std::vector<ai::CorrectionReviewRow> rows(2);
  rows[0].key = "a";
  rows[1].key = "b";
  const struct {
    std::vector<std::string> selected;
    bool with_rows, unknown;
  } cases[] = {
      {{}, true, false},    {{"a"}, false, true},           {{"A"}, true, true},
      {{" a"}, true, true}, {{"a", "a", "b"}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        has_unknown_selected_key(c.selected, c.with_rows ? std::span(rows) : std::span<ai::CorrectionReviewRow>()),
        c.unknown);
  }
}

}  // namespace
}  // namespace tamrix::records
