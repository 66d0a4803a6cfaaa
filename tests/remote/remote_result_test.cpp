#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote/remote_result.hpp"
#include "testing/segments.hpp"

namespace tamrix::remote {
namespace {

using transcript::Segment;
using transcript::WordTimestamp;
using transcript::testing::segment;

constexpr const char* INVALID = "The remote service returned invalid timestamps";
constexpr const char* EMPTY = "The remote service returned no transcription";

TEST(RemoteTranscriptionResult, SegmentsAndSubtitleForms) {
  struct Case {
    const char* what;
    const char* result;
    std::vector<Segment> expected;
  };
  const Case cases[] = {
      {"missing ends come from the next start, the last from the fallback",
       R"({"segments":[{"start":1,"text":"a"},{"start":3.5,"content":"b"}]})",
       {segment(std::nullopt, 1, 3.5, "a"), segment(std::nullopt, 3.5, 10, "b")}},
      {"start equal to end is accepted; a non-object element is empty from 0",
       R"({"segments":[{"start":4,"end":4,"text":"x"},7,{"start":6}]})",
       {segment(std::nullopt, 4, 4, "x"), segment(std::nullopt, 0, 6, ""), segment(std::nullopt, 6, 10, "")}},
      {"text present but not a string hides content",
       R"({"segments":[{"start":0,"end":1,"text":5,"content":"c"}]})",
       {segment(std::nullopt, 0, 1, "")}},
      {"speaker as given, a number as its JSON text, null hides the second spelling",
       R"({"segments":[{"start":0,"end":1,"speaker_id":3},{"start":1,"end":2,"speakerId":"s"},
                       {"start":2,"end":3,"speaker_id":null,"speakerId":"t"}]})",
       {segment("3", 0, 1, ""), segment("s", 1, 2, ""), segment(std::nullopt, 2, 3, "")}},
      {"letter pieces joined; blank-led, digit and empty pieces stay apart; confidences",
       R"({"segments":[{"start":0,"end":9,"words":[
            {"word":"hel","start":0,"end":1,"probability":0.8,"confidence":0.3},{"text":"lo","start":1,"end":2},
            {"word":" x","start":2,"end":3,"probability":null,"confidence":0.3},
            {"word":"1","start":3},{"word":"2","end":5},{"word":"ab"},{"word":""},"odd"]}]})",
       {segment(std::nullopt, 0, 9, "",
                std::vector<WordTimestamp>{{"hello", 0, 2, 0.8f},
                                           {" x", 2, 3, std::nullopt},
                                           {"1", 3, 9, std::nullopt},
                                           {"2", 0, 5, std::nullopt},
                                           {"ab", 0, 9, std::nullopt},
                                           {"", 0, 9, std::nullopt},
                                           {"", 0, 9, std::nullopt}})}},
      {"an empty word array is an empty list",
       R"({"segments":[{"start":0,"end":1,"words":[]}]})",
       {segment(std::nullopt, 0, 1, "", std::vector<WordTimestamp>{})}},
      {"subtitle text with CRLF, index lines and a bad block",
       "{\"segments\":[],\"srt\":\"1\\r\\n00:00:01,000 --> 00:00:02,500\\r\\nline one\\r\\nline two\\r\\n\\r\\n"
       "2\\n1 --> 2\\nskipped\\n\\n3\\nno time line\\n\\n00:00:03,000 --> 00:00:04,000\"}",
       {segment(std::nullopt, 1, 2.5, "line one line two"), segment(std::nullopt, 3, 4, "")}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_remote_transcription_result(nlohmann::json::parse(c.result), 10);
    ASSERT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.what;
  }
}

TEST(RemoteTranscriptionResult, RefusedResults) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"segments":[{"start":0,"end":1},{"start":5,"end":4}]})", INVALID},
      {R"({"segments":[{"start":-1,"end":1}]})", INVALID},
      {R"({"segments":[{"start":2}]})", INVALID},  // fallback end 1 lies before the start
      {"null", EMPTY},
      {R"({"segments":[]})", EMPTY},
      {R"({"srt":"1\n1 --> 2\ntext"})", EMPTY},
      {R"({"srt":7})", EMPTY},
  };
  for (const auto& [result, expected] : cases) {
    const auto parsed = parse_remote_transcription_result(nlohmann::json::parse(result), 1);
    ASSERT_FALSE(parsed.has_value()) << result;
    EXPECT_EQ(parsed.error(), expected) << result;
  }
}

}  // namespace
}  // namespace tamrix::remote
