// Tests export/davinci_commands.hpp (its request records).
// The DaVinci requests as the interface sends them: keys, positional forms and the three defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/davinci_commands.hpp"
#include "records/record.hpp"

namespace tamrix::exporting {
namespace {

// Turns the result of reading a T into one string, so successes and failures can share the same
// kind of table. A record that was read is written back as text, which makes the defaults visible
// next to the members that were sent.
template <class T>
std::string outcome(std::string_view text) {
  // Command arguments arrive parsed, so failures carry no text positions.
  auto read = records::read<T>(nlohmann::json::parse(text));
  return read ? "ok " + records::write_text(*read) : read.error();
}

// In the array form, members are filled in order, so ["a",[],false] sets compactTimeline to false
// and leaves autoAddSubtitles at its default. Whole numbers are accepted for seconds and written
// back as 3.0. Reading checks only the shape: the highlight that runs from 5 to 1 is accepted, and
// its unknown key "x" is dropped.
TEST(DavinciRecords, RequestsAreReadByKeyOrPositionWithTheirDefaults) {
  const std::pair<std::string, std::string> cases[] = {
      {outcome<DavinciInsertClipsRequest>(R"({"sourceFilePath":"a","clips":[]})"),
       R"(ok {"sourceFilePath":"a","clips":[],"compactTimeline":true,"autoAddSubtitles":false})"},
      {outcome<DavinciInsertClipsRequest>(R"({"sourceFilePath":"a","clips":[],"compactTimeline":false})"),
       R"(ok {"sourceFilePath":"a","clips":[],"compactTimeline":false,"autoAddSubtitles":false})"},
      {outcome<DavinciInsertClipsRequest>(R"(["a",[]])"),
       R"(ok {"sourceFilePath":"a","clips":[],"compactTimeline":true,"autoAddSubtitles":false})"},
      {outcome<DavinciInsertClipsRequest>(R"(["a",[],false])"),
       R"(ok {"sourceFilePath":"a","clips":[],"compactTimeline":false,"autoAddSubtitles":false})"},
      {outcome<DavinciClip>(R"({"startSeconds":3,"endSeconds":4.5,"text":"t"})"),
       R"(ok {"startSeconds":3.0,"endSeconds":4.5,"text":"t","subtitles":[]})"},
      {outcome<DavinciClip>(R"([1,2,"t"])"), R"(ok {"startSeconds":1.0,"endSeconds":2.0,"text":"t","subtitles":[]})"},
      {outcome<DavinciTimelineHighlight>(R"({"clipPath":"c","inSeconds":5,"outSeconds":1,"x":0})"),
       R"(ok {"clipPath":"c","inSeconds":5.0,"outSeconds":1.0})"},
      {outcome<DavinciSubtitle>(R"([0,1,"s"])"), R"(ok {"startSeconds":0.0,"endSeconds":1.0,"text":"s"})"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// A default stands in for a missing key only, so an explicit null is an error even where a default
// exists. Unknown keys are not reported: the misspelt inSecond shows up as a missing inSeconds. An
// empty object names startSeconds, the first of the members it lacks. Arrays fail on length in
// both directions: five values are too many for the four members of an insert request, and two are
// too few for the three of a subtitle.
TEST(DavinciRecords, MalformedRequestsNameTheirFirstFault) {
  const std::pair<std::string, std::string> cases[] = {
      {outcome<DavinciInsertClipsRequest>(R"({"sourceFilePath":"a","clips":[],"compactTimeline":null})"),
       "invalid type: null, expected a boolean"},
      {outcome<DavinciClip>(R"({"startSeconds":1,"endSeconds":2,"text":"t","subtitles":null})"),
       "invalid type: null, expected a sequence"},
      {outcome<DavinciClip>(R"({"startSeconds":"3","endSeconds":4,"text":"t"})"),
       "invalid type: string \"3\", expected f64"},
      {outcome<DavinciCreateTimelineRequest>("{}"), "missing field `name`"},
      {outcome<DavinciClip>("{}"), "missing field `startSeconds`"},
      {outcome<DavinciTimelineHighlight>(R"({"clipPath":"c","inSecond":1,"outSeconds":2})"),
       "missing field `inSeconds`"},
      {outcome<DavinciInsertClipsRequest>(R"(["a",[],true,false,1])"),
       "invalid length 5, expected fewer elements in array"},
      {outcome<DavinciSubtitle>("[0,1]"), "invalid length 2, expected struct DavinciSubtitle with 3 elements"},
      {outcome<DavinciCreateTimelineRequest>(R"(["n"])"),
       "invalid length 1, expected struct DavinciCreateTimelineRequest with 2 elements"},
      {outcome<DavinciClip>("7"), "invalid type: integer `7`, expected struct DavinciClip"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tamrix::exporting
