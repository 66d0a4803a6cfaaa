// The pending correction files: their names, their writing and reading, and the listing of a
// folder that holds reviews, temporary files, the agent folder and a damaged file.
#include "ai/correction_store.hpp"
#include "ai/correction_text.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::ai {
namespace {

// Fixture with application paths inside a temporary folder. It creates no review folder, because
// the listing test begins with that folder missing.
class CorrectionStore : public tamrix::testing::TempFolderTest {
 protected:
  CorrectionStore() : TempFolderTest("tamrix-correction-store-") {}
  // A fatal failure in the base set-up ends this one too, before root() is used for the paths.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    app_ = settings::AppPaths::fixed(root() / "roaming", root() / "local");
  }
  std::filesystem::path folder() const { return root() / "local" / "ai-corrections"; }
  // Builds the same record for any task id, so tests can rebuild the expected value instead of
  // keeping it. The row fits its segment: in "a😀b" the "b" covers characters 2 to 3, and both
  // refer to segment 9.
  PendingCorrection pending(std::string task_id) const {
    PendingCorrection p;
    p.review = {std::move(task_id), 3, "/w/clip.mp4", "clip.mp4", {{"9:0", 9, "a😀b", "b", "c", 2, 3}}, 4, 5};
    p.transcript.transcript_id = 1;
    p.transcript.status = "completed";
    p.transcript.segments.push_back({});
    p.transcript.segments[0].id = 9;
    p.transcript.segments[0].text = "a😀b";
    return p;
  }

  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
};

// A task id is read as a number and the file is named after that number, so different spellings of
// one id lead to one file.
TEST_F(CorrectionStore, TaskIdsNameTheirFileOrFailWithTheReadersText) {
  const std::string failed = ai_correction_failed("");
  struct Case {
    std::string task_id;
    std::string expected;  // a file name, or the failure text
  };
  // "+007" gives 7.json. Zero and negative numbers can be read but are refused as invalid, while
  // text that is no 64-bit number fails with the reader's reason: 9223372036854775808 is one above
  // the largest value.
  const Case cases[] = {
      {"12", "12.json"},
      {"+007", "7.json"},
      {"0", i18n::lookup_message("rust.ai_correction.invalid")},
      {"-5", i18n::lookup_message("rust.ai_correction.invalid")},
      {"12a", failed + "invalid digit found in string"},
      {" 12", failed + "invalid digit found in string"},
      {"+", failed + "invalid digit found in string"},
      {"", failed + "cannot parse integer from empty string"},
      {"9223372036854775808", failed + "number too large to fit in target type"},
      {"-9223372036854775809", failed + "number too small to fit in target type"},
      {"9223372036854775807", "9223372036854775807.json"},
  };
  for (const Case& c : cases) {
    auto path = review_file_path(app_, c.task_id);
    // The expected text also tells the kind of case: a name ending in .json calls for a path,
    // anything else for that exact error.
    if (c.expected.ends_with(".json")) {
      ASSERT_TRUE(path) << c.task_id << ": " << path.error();
      EXPECT_EQ(*path, folder() / c.expected);
    } else {
      EXPECT_EQ(path.error(), c.expected) << c.task_id;
    }
  }
  // The smallest 64-bit value is still readable; it is the file naming, not the number reader,
  // that refuses negatives.
  EXPECT_EQ(parse_decimal_i64("-9223372036854775808").value(), std::numeric_limits<std::int64_t>::min());
}

TEST_F(CorrectionStore, ReviewsAreListedByNumberAndADamagedFileIsReportedAndHidesNoOther) {
  EXPECT_TRUE(list_pending_ai_corrections(app_)->empty()) << "a missing folder lists nothing";
  // Written with 12 before 3, so the order of the listing cannot come from the order of writing.
  for (const std::string id : {"12", "3"})
    ASSERT_TRUE(write_pending_correction(folder() / (id + ".json"), pending(id)));
  // The path is given directly, which goes around the check on task ids and leaves a review whose
  // name is no number.
  ASSERT_TRUE(write_pending_correction(folder() / "abc.json", pending("abc")));
  // A complete record under another extension must be passed over because of its name, not its
  // content.
  std::ofstream(folder() / "5.tmp") << records::write_text(pending("5"));
  // The text breaks off after the first member name, as an incomplete write would leave it.
  std::ofstream(folder() / "4.json") << "{\"review\":";
  std::filesystem::create_directories(folder() / "agent_bridge");
  // A readable review one folder deeper must not appear, so the listing has to stay on its own
  // level.
  std::ofstream(folder() / "agent_bridge" / "6.json") << records::write_text(pending("6"));

  ::testing::internal::CaptureStdout();
  // Output is captured around this one call, so the logged text belongs to the listing and not to
  // the set-up.
  auto listed = list_pending_ai_corrections(app_);
  const std::string logged = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> ids;
  for (const auto& r : *listed) ids.push_back(r.task_id);
  // Numbers sort by value, 3 before 12, where plain text order would put 12 first. The name that
  // is no number comes ahead of both.
  EXPECT_EQ(ids, (std::vector<std::string>{"abc", "3", "12"}));
  EXPECT_EQ(listed->at(1), pending("3").review);
  // The damaged review is said so and set aside with its bytes, not left out unseen.
  EXPECT_NE(logged.find("A damaged AI correction review was set aside and is not listed"), std::string::npos) << logged;
  EXPECT_NE(logged.find((folder() / "4.json").string()), std::string::npos) << logged;
  EXPECT_FALSE(std::filesystem::exists(folder() / "4.json"));
  // The new name no longer ends in .json, and the bytes are kept as they were so that the content
  // can still be examined.
  EXPECT_EQ(*fs::read_file(folder() / "4.json.unreadable"), "{\"review\":");

  // The file is the compact record, written whole, and reads back to the same value.
  auto back = read_pending_correction(folder() / "3.json");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(records::write_text(*back), records::write_text(pending("3")));
  EXPECT_EQ(*fs::read_file(folder() / "3.json"), records::write_text(pending("3")));
  EXPECT_TRUE(read_pending_correction(folder() / "4.json.unreadable").error().starts_with(ai_correction_failed("")));
  // A missing file and a damaged one fail with the same opening text; the detail after it is not
  // compared.
  EXPECT_TRUE(read_pending_correction(folder() / "8.json").error().starts_with(ai_correction_failed("")));
}

TEST_F(CorrectionStore, RecordsReadStrictly) {
  // The row is left open after "start", so that the cases below supply that value and the end and
  // differ in nothing else.
  const std::string row = R"({"key":"1:0","segmentId":1,"originalText":"ab","wrong":"a","correct":"b","start":)";
  // An empty range for a one-character "wrong" is read without complaint. Whether a row fits its
  // text is checked when rows are applied.
  EXPECT_TRUE(records::read_text<CorrectionReviewRow>(row + R"(0,"end":0})")) << "relations are not the reader's";
  EXPECT_FALSE(records::read_text<CorrectionReviewRow>(row + R"(-1,"end":1})"));
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit offset can hold; it must
  // fail and not wrap round to 0.
  EXPECT_FALSE(records::read_text<CorrectionReviewRow>(row + R"(4294967296,"end":1})"));
  EXPECT_FALSE(records::read_text<CorrectionReviewRow>(row + R"(1.0,"end":1})"));
  // The transcript member is missing, and a pending correction without its snapshot could not be
  // checked for staleness.
  EXPECT_FALSE(records::read_text<PendingCorrection>(R"({"review":)" + records::write_text(pending("1").review) + "}"));
  // An array is read by position in the order of the members, and all seven values are needed: the
  // last case drops one and fails.
  auto positional = records::read_text<CorrectionReviewRow>(R"(["1:0",1,"ab","a","b",0,1])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->key, "1:0");
  EXPECT_FALSE(records::read_text<CorrectionReviewRow>(R"(["1:0",1,"ab","a","b",0])"));
}

}  // namespace
}  // namespace tamrix::ai
