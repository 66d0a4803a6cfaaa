// The export requests as the interface sends them and as the export tasks store them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/export_request.hpp"
#include "records/record.hpp"

namespace tamrix::exporting {
namespace {

using nlohmann::json;

template <class T>
void expect_reading(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [text, error] : cases) {
    auto read = records::read<T>(json::parse(text));
    if (error.empty()) {
      EXPECT_TRUE(read) << text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << text;
      EXPECT_NE(read.error().find(error), std::string::npos) << text << ": " << read.error();
    }
  }
}

TEST(ExportRequests, MediaRequestsReadTheirFormsAndRefuseTheRest) {
  expect_reading<ExportMediaRequest>({
      {R"({"mediaFilePath":"a","mode":"delete","segments":[],"format":"mp4"})", ""},
      {R"({"mediaFilePath":"a","mode":{"delete":null},"segments":[["1","2"]],"format":"mp4","extra":1})", ""},
      {R"(["a",null,"highlight",[{"start":"1","end":"2"}],null,null,"mp4"])", ""},
      {R"({})", "missing field `mediaFilePath`"},
      {R"({"mediaFilePath":"a","mode":"delete","segments":[]})", "missing field `format`"},
      {R"({"MediaFilePath":"a","mode":"delete","segments":[],"format":"mp4"})", "missing field `mediaFilePath`"},
      {R"({"mediaFilePath":"a","mode":"Delete","segments":[],"format":"mp4"})",
       "unknown variant `Delete`, expected `highlight` or `delete`"},
      {R"({"mediaFilePath":"a","mode":{"delete":true},"segments":[],"format":"mp4"})", "invalid type: boolean `true`"},
      {R"({"mediaFilePath":"a","mode":"delete","segments":null,"format":"mp4"})", "invalid type: null"},
      {R"({"mediaFilePath":"a","mode":"delete","segments":[{"start":12.5,"end":"2"}],"format":"mp4"})",
       "invalid type: floating point `12.5`, expected a string"},
      {R"({"mediaFilePath":"a","mode":"delete","segments":[],"bitrate":5,"format":"mp4"})",
       "invalid type: integer `5`"},
      {R"({"mediaFilePath":"a","mode":"delete","segments":[],"format":null})", "invalid type: null"},
      {R"(["a",null,"highlight",[]])", "struct ExportMediaRequest with 7 elements"},
      {R"("a")", "struct ExportMediaRequest"},
  });
}

TEST(ExportRequests, TimelineFrameAndShotRequests) {
  expect_reading<ExportTimelineRequest>({
      {R"({"mediaFilePath":"a","timelineName":"t","mode":"highlight","segments":[],"format":"otio"})", ""},
      {R"(["a",null,"t","delete",[],"fcpxml"])", ""},
      {R"(["a",null,"t","delete",[]])", "struct ExportTimelineRequest with 6 elements"},
      {R"({"mediaFilePath":"a","timelineName":"t","mode":"highlight","segments":[]})", "missing field `format`"},
  });
  expect_reading<ExportVideoFrameRequest>({
      {R"({"mediaFilePath":"a","outputDirectory":"o","timestampSeconds":12})", ""},
      {R"(["a","o",1.5])", ""},
      {R"(["a","o"])", "struct ExportVideoFrameRequest with 3 elements"},
      {R"(["a","o",1,2])", "4"},
      {R"({"mediaFilePath":"a","outputDirectory":"o","timestampSeconds":"12"})", "invalid type: string"},
  });
  expect_reading<ExportShotsRequest>({
      {R"({"mediaFilePath":"a","outputDirectory":"o","fileName":"","mergeShots":false,"shots":[[0,-5,10]]})", ""},
      {R"({"mediaFilePath":"a","outputDirectory":"o","fileName":"f","shots":[]})", "missing field `mergeShots`"},
      {R"({"mediaFilePath":"a","outputDirectory":"o","fileName":"f","mergeShots":false,"shots":[[0,2147483648,1]]})",
       "2147483648"},
      {R"({"mediaFilePath":"a","outputDirectory":"o","fileName":"f","mergeShots":false,"shots":[[0,1.5,2]]})",
       "invalid type"},
      {R"({"mediaFilePath":"a","outputDirectory":"o","fileName":"f","mergeShots":false,"shots":[[0,1]]})",
       "struct ExportShotInput with 3 elements"},
  });
}

TEST(ExportRequests, StoredRequestsHoldEveryKey) {
  ExportMediaRequest media{"a.mp4",      std::nullopt, ExportMode::Highlight, {{"1", "2"}}, std::nullopt,
                           std::nullopt, "mp4"};
  EXPECT_EQ(records::write_text(media),
            R"({"mediaFilePath":"a.mp4","outputFilePath":null,"mode":"highlight","segments":[{"start":"1","end":"2"}],)"
            R"("resolution":null,"bitrate":null,"format":"mp4"})");
  EXPECT_EQ(records::read_text<ExportMediaRequest>(records::write_text(media)), media);
  ExportShotsRequest shots{"a.mp4", "/o", "reel", true, {{1, 0, 1500}}};
  EXPECT_EQ(records::write_text(shots), R"({"mediaFilePath":"a.mp4","outputDirectory":"/o","fileName":"reel",)"
                                        R"("mergeShots":true,"shots":[{"shotIndex":1,"startMs":0,"endMs":1500}]})");
}

}  // namespace
}  // namespace tamrix::exporting
