/*
 * Pins down which JSON texts the exchange records accept and what they look like when written
 * back. Each case reads a text into one record type and folds the result into a single string,
 * either the rewritten JSON or the error, which is then compared by its beginning.
 */
#include "ai/exchange_records.hpp"

#include <gtest/gtest.h>

#include "ai/agent_bridge.hpp"
#include "records/record.hpp"

namespace tamrix::ai {
namespace {

// Writing the record back makes defaults visible: fields absent from the input show up in the
// output with the values the reader gave them.
template <class T>
std::string outcome(std::string_view text) {
  auto read = records::read_text<T>(text);
  return read ? "ok " + records::write_text(*read) : "refused " + read.error();
}

TEST(ExchangeRecords, ReadAsTheAnswersGiveThem) {
  struct Case {
    std::string name;
    std::string got;
    std::string expected_prefix;
  };
  // A missing field with a default is filled in, but an explicit null is refused. An integer is
  // accepted for a time, so 12 is written as 12.0, while 12.0 is refused for an id. A negative
  // segment id passes in a duplicate range but not in a correction.
  const std::vector<Case> cases = {
      {"highlight with ids only", outcome<LlmHighlight>(R"({"start_segment_id":1,"end_segment_id":2})"),
       R"(ok {"start_segment_id":1,"end_segment_id":2,"start":0.0,"end":0.0,"type":"other","title":"","reason":"",)"
       R"("scores":{"content":0.0,"emotion":0.0,"audio":0.0,"standalone":0.0,"shareability":0.0,"overall":0.0}})"},
      {"highlight without its end segment", outcome<LlmHighlight>(R"({"start_segment_id":1})"),
       "refused missing field `end_segment_id`"},
      {"null scores", outcome<LlmHighlight>(R"({"start_segment_id":1,"end_segment_id":2,"scores":null})"), "refused "},
      {"fractional segment id", outcome<LlmHighlight>(R"({"start_segment_id":12.0,"end_segment_id":2})"), "refused "},
      {"integer start", outcome<LlmHighlight>(R"({"start_segment_id":1,"end_segment_id":2,"start":12})"),
       R"(ok {"start_segment_id":1,"end_segment_id":2,"start":12.0,)"},
      {"only an overall score", outcome<HighlightScores>(R"({"overall":87})"),
       R"(ok {"content":0.0,"emotion":0.0,"audio":0.0,"standalone":0.0,"shareability":0.0,"overall":87.0})"},
      {"negative duplicate offset",
       outcome<AgentDuplicateRange>(R"({"segment_id":1,"start_offset":-3,"end_offset":1,"text":"a"})"), "refused "},
      {"negative duplicate segment",
       outcome<AgentDuplicateRange>(R"({"segment_id":-3,"start_offset":0,"end_offset":1,"text":"a"})"),
       R"(ok {"segment_id":-3,)"},
      {"negative correction segment", outcome<ManuscriptChange>(R"({"segment_id":-1,"wrong":"a","correct":"b"})"),
       "refused "},
      {"correction without correct", outcome<ManuscriptChange>(R"({"segment_id":1,"wrong":"a"})"),
       "refused missing field `correct`"},
  };
  // Comparing the beginning lets a case stop at "refused " where the exact error text does not
  // matter.
  for (const auto& c : cases) EXPECT_TRUE(c.got.starts_with(c.expected_prefix)) << c.name << ": " << c.got;
}

}  // namespace
}  // namespace tamrix::ai
