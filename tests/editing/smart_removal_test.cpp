// smart_remove_transcript_words on transcripts saved through the real save path: one whole run whose
// marks are read back, a second run that finds nothing new, undoing the run, the user's own marks,
// the settings from the configuration store, and the vector database missing or holding vectors.
#include <gtest/gtest.h>

#include "editing/smart_removal.hpp"
#include "settings/config_store.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/timeline_commands.hpp"
#include "workspace/transcript_access.hpp"

namespace tamrix::editing {
namespace {

using transcript::testing::segment;

// Saves a transcript through the fixture, runs the smart removal on it and compares both the
// answer and the marks read back from the database with literal strings. Offsets in those strings
// count characters, not bytes: 嗯， is 0-2 although it takes six bytes in UTF-8. Segment ids exist
// only after a save, so the helpers speak of segments by index and translate to ids where a key
// needs one. Marks stay in the workspace between runs, so within a test each later run sees what
// the earlier ones stored.
std::string rendered_ranges(const std::vector<TranscriptTextRangeInput>& ranges) {
  std::string out;
  for (const auto& r : ranges) {
    if (!out.empty()) out += "|";
    out += std::to_string(r.start_offset) + "-" + std::to_string(r.end_offset) + ":" + r.text;
  }
  return out;
}

// The settings paths lie under the test's own root, so a value written by one test stays out of
// the real user configuration.
class SmartRemoval : public transcript::testing::SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    app_.emplace(settings::AppPaths::fixed(root() / "roaming", root() / "local"));
  }
  Result<SmartRemoveTranscriptWordsResult> run() {
    return smart_remove_transcript_words(*app_, workspace_id(), media());
  }
  // Loads afresh on each call, so it shows the marks as they are at that moment. A failed load is
  // reported and gives an empty record, which lets the loops over its segments simply do nothing.
  transcript::StoredTranscriptRecord record() {
    auto r = transcript::load_stored_transcript(conn(), media());
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : transcript::StoredTranscriptRecord{};
  }
  // Every deleted range of the transcript as "segment index:start-end:text:type", in segment order.
  std::string stored_marks() {
    std::string out;
    const auto r = record();
    for (std::size_t i = 0; i < r.segments.size(); ++i)
      for (const auto& m : r.segments[i].deleted_ranges)
        out += std::to_string(i) + ":" + std::to_string(m.start_offset) + "-" + std::to_string(m.end_offset) + ":" +
               m.text + ":" + m.removal_type.value_or("") + "|";
    return out;
  }
  // Turns a key written with segment indexes into the stored form: "#0-#1" becomes "11-12" when
  // the first two segments have the ids 11 and 12. "start" has no "#" and passes through
  // unchanged.
  std::string gap_key(const std::string& form) {
    const auto r = record();
    std::string out = form;
    // Goes from the highest index down, because "#1" is also the beginning of "#10" and replacing
    // it first would leave a stray 0 behind the wrong id.
    for (std::size_t i = r.segments.size(); i-- > 0;) {
      const std::string name = "#" + std::to_string(i);
      for (auto at = out.find(name); at != std::string::npos; at = out.find(name))
        out.replace(at, name.size(), std::to_string(r.segments[i].id));
    }
    return out;
  }
  std::optional<settings::AppPaths> app_;
};

// A talk with a leading pause, fillers in both languages, a stutter, a sentence started three times
// and a long pause before the other speaker.
transcript::Transcript talk() {
  // The start, segments 0 to 1 and segments 4 to 5 each have a pause of 1 s; the other pauses last
  // 0.5, 0.2 and 0.3 s. The default settings mark the first three and leave the rest.
  transcript::Transcript t;
  t.segments = {
      segment("A", 1.0, 2.0, "嗯，大家好"),
      segment("A", 3.0, 5.0, "我我我觉得这个想法不错"),
      segment("A", 5.5, 7.0, "我们今天来聊一聊，这台相机的"),
      segment("A", 7.2, 9.0, "我们今天来聊一聊，这款相机的画质"),
      segment("A", 9.3, 14.0, "我们今天来聊一聊，这款相机的画质表现和续航能力到底怎么样"),
      segment("B", 15.0, 17.0, "um, I think it works"),
  };
  return t;
}

TEST_F(SmartRemoval, MarksRoundTripAndASecondRunFindsNothingNew) {
  save_or_fail(talk());
  auto first = run();
  ASSERT_TRUE(first) << first.error();
  // Of 我我我 the first two go and the last stays. Segments 2 and 3 are marked over their whole text,
  // 14 and 16 characters, while segment 4, the last and fullest attempt, has no range.
  EXPECT_EQ(rendered_ranges(first->deleted_text_ranges),
            "0-2:嗯，|0-2:我我|0-14:我们今天来聊一聊，这台相机的|0-16:我们今天来聊一聊，这款相机的画质|0-3:um,");
  EXPECT_EQ(first->deleted_gap_keys,
            (std::vector<std::string>{gap_key("start-#0"), gap_key("#0-#1"), gap_key("#4-#5")}));
  EXPECT_EQ(first->persisted_deleted_gap_keys, first->deleted_gap_keys);
  const std::string marks =
      "0:0-2:嗯，:filler|1:0-2:我我:duplicate|2:0-14:我们今天来聊一聊，这台相机的:duplicate|"
      "3:0-16:我们今天来聊一聊，这款相机的画质:duplicate|5:0-3:um,:filler|";
  EXPECT_EQ(stored_marks(), marks);
  // The answer's record is the transcript as stored now.
  std::string answered;
  // One digit per segment, so the 0 in fifth place is the retake that is kept.
  for (std::size_t i = 0; i < first->record.segments.size(); ++i)
    answered += std::to_string(first->record.segments[i].deleted_ranges.size());
  EXPECT_EQ(answered, "111101");

  auto second = run();
  ASSERT_TRUE(second) << second.error();
  // The two deleted lists hold only what this run added, while the persisted list holds every gap
  // key stored for the file. That is why the former are empty here and the latter is unchanged.
  EXPECT_TRUE(second->deleted_text_ranges.empty());
  EXPECT_TRUE(second->deleted_gap_keys.empty());
  EXPECT_EQ(second->persisted_deleted_gap_keys, first->persisted_deleted_gap_keys);
  EXPECT_EQ(stored_marks(), marks);

  // Unmarking exactly what the run answered takes the transcript back to where it was.
  ASSERT_TRUE(transcript::unmark_transcript_text_ranges_deleted(workspace_id(), media(), first->deleted_text_ranges));
  // The answer is the list of gap keys still marked after the removal.
  auto keys = workspace::unmark_transcript_gaps_deleted(workspace_id(), media(), first->deleted_gap_keys);
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_TRUE(keys->empty());
  EXPECT_EQ(stored_marks(), "");
}

TEST_F(SmartRemoval, TheUsersOwnMarksAreCutOutAndKept) {
  save_or_fail(talk());
  const auto segments = record().segments;
  // Marks the middle 我 of the stutter, which lies inside the range 0-2 that the run would
  // otherwise mark itself.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), {{segments[1].id, 1, 2, "我"}}));
  ASSERT_TRUE(workspace::mark_transcript_gaps_deleted(workspace_id(), media(), {gap_key("#0-#1")}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  // The stutter's 0-2 minus the user's 1-2 leaves 0-1.
  EXPECT_EQ(rendered_ranges(result->deleted_text_ranges),
            "0-2:嗯，|0-1:我|0-14:我们今天来聊一聊，这台相机的|0-16:我们今天来聊一聊，这款相机的画质|0-3:um,");
  EXPECT_EQ(result->deleted_gap_keys, (std::vector<std::string>{gap_key("start-#0"), gap_key("#4-#5")}));
  // The gap the user marked is missing from the run's own list but stands here, ahead of the two
  // keys the run added.
  EXPECT_EQ(result->persisted_deleted_gap_keys,
            (std::vector<std::string>{gap_key("#0-#1"), gap_key("start-#0"), gap_key("#4-#5")}));
  const std::string marks = stored_marks();
  // The two neighbouring ranges stay separate, each with its own type, so the user's mark can
  // still be told from the one the run made.
  EXPECT_NE(marks.find("1:0-1:我:duplicate|1:1-2:我:manual|"), std::string::npos) << marks;
}

TEST_F(SmartRemoval, SettingsComeFromTheConfigurationStore) {
  save_or_fail(talk());
  // " UM " has to match the "um," of the last segment, so the words are compared without
  // surrounding blanks and without regard to case. The list replaces the default fillers instead
  // of adding to them.
  ASSERT_TRUE(settings::write_config_value(
      *app_, settings::KEY_REMOVE_WORDS,
      {{"pause", {{"minDurationMs", 999999}, {"prefixPaddingMs", 0}, {"suffixPaddingMs", 0}}},
       {"filler", {{"words", {" UM "}}, {"prefixOffset", 0}, {"suffixOffset", 0}}},
       {"duplicate", {{"minLength", 40}, {"maxFrequency", 6}, {"prefixOffset", 0}, {"suffixOffset", 0}}}}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  // No pause reaches 10 s, 嗯 is no filler now, the stutter is shorter than 40 units; the retakes stay.
  EXPECT_EQ(rendered_ranges(result->deleted_text_ranges),
            "0-14:我们今天来聊一聊，这台相机的|0-16:我们今天来聊一聊，这款相机的画质|0-3:um,");
  EXPECT_TRUE(result->deleted_gap_keys.empty());

  // A value that is no RemoveWordsSettings counts as the defaults.
  ASSERT_TRUE(settings::write_config_value(*app_, settings::KEY_REMOVE_WORDS, "loud"));
  auto defaults = run();
  ASSERT_TRUE(defaults) << defaults.error();
  // The three other ranges were stored by the run above, so only the two that the custom settings
  // had left out are new.
  EXPECT_EQ(rendered_ranges(defaults->deleted_text_ranges), "0-2:嗯，|0-2:我我");
}

TEST_F(SmartRemoval, VectorsOfTheWorkspaceFindRetakesTheTextAloneMisses) {
  transcript::Transcript t;
  t.segments = {segment("A", 0.0, 3.0, "我们这次发布的新产品在性能方面有很大提升，感谢大家"),
                segment("A", 4.0, 8.0, "我们这次发布的新产品在性能方面有很大的提升")};
  save_or_fail(t);
  // This run stores no text mark, so the one with vectors below starts from the same unmarked
  // text.
  auto without = run();
  ASSERT_TRUE(without) << without.error();
  EXPECT_TRUE(without->deleted_text_ranges.empty());

  // Both segments get the same vector of length 1, which makes their cosine similarity 1 without
  // any embedding model.
  std::vector<float> v(workspace::SUBTITLE_EMBEDDING_DIMENSION, 0.0F);
  v[7] = 1.0F;
  const auto segments = record().segments;
  ASSERT_TRUE(workspace::replace_subtitle_embeddings(vector(), {{segments[0].id, v}, {segments[1].id, v}}));
  auto with = run();
  ASSERT_TRUE(with) << with.error();
  // The mark ends after the comma at 21; 感谢大家 has no counterpart in the second segment and stays.
  EXPECT_EQ(rendered_ranges(with->deleted_text_ranges), "0-21:我们这次发布的新产品在性能方面有很大提升，");
}

TEST_F(SmartRemoval, WithoutVectorDatabaseOrSegmentsOrTranscript) {
  EXPECT_EQ(run().error(), std::string(workspace::TRANSCRIPT_NOT_FOUND));

  transcript::Transcript empty;
  save_or_fail(empty);
  const auto before = record();
  auto nothing = run();
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->deleted_text_ranges.empty());
  EXPECT_TRUE(nothing->deleted_gap_keys.empty());
  // With no segments the run succeeds and leaves the stored record untouched, its time of change
  // included.
  EXPECT_EQ(nothing->record.updated_at, before.updated_at);

  save_or_fail(talk());
  std::filesystem::remove(db::vector_database_path(folder()));
  auto text_only = run();
  ASSERT_TRUE(text_only) << text_only.error();
  // The same five ranges as in the first test: none of them depends on vectors.
  EXPECT_EQ(text_only->deleted_text_ranges.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(db::vector_database_path(folder())));  // never created by the command

  EXPECT_FALSE(smart_remove_transcript_words(*app_, workspace_id(), (root() / "elsewhere.mp4").string()));
}

}  // namespace
}  // namespace tamrix::editing
