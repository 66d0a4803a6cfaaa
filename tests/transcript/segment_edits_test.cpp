// The user's edits of a stored transcript, each through its command body on a transcript saved by
// the real save path.
#include "transcript/segment_edits.hpp"

#include <gtest/gtest.h>

#include "testing/saved_workspace.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/transcript_marks.hpp"

namespace tamrix::transcript {
namespace {

using testing::count;
using testing::exec_or_fail;
using testing::segment;
using testing::word;

// Works on a freshly saved transcript of three segments. The helpers load the record again on each
// call, so the ids and texts they give are those after the last edit, and their positions count
// from the current segment order.
class SegmentEdits : public testing::SavedWorkspace {
 protected:
  // Segments: 0 "Hello, world again." (words Hello , world again .), 1 "你好世界" (你好 世界), 2 "tail".
  void SetUp() override {
    SavedWorkspace::SetUp();
    Transcript t;
    t.segments = {
        segment("A", 0.0, 2.0, "Hello, world again.",
                std::vector{word("Hello", 0.0, 0.4), word(",", 0.4, 0.5), word("world", 0.5, 1.0),
                            word("again", 1.0, 1.8), word(".", 1.8, 2.0)}),
        segment("A", 2.0, 3.0, "你好世界", std::vector{word("你好", 2.0, 2.5), word("世界", 2.5, 3.0)}),
        segment("B", 3.0, 4.0, "tail", std::vector{word("tail", 3.0, 4.0)}),
    };
    save_or_fail(t);
  }
  // EXPECT is used because a method that returns a value cannot use ASSERT. After a failed load
  // the empty record makes the callers' at() throw instead of reading past the end.
  StoredTranscriptRecord record() {
    auto r = load_stored_transcript(conn(), media());
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : StoredTranscriptRecord{};
  }
  std::int32_t segment_id(std::size_t index) { return record().segments.at(index).id; }
  // The segment must have words, since the optional is dereferenced unchecked.
  std::int32_t word_id(std::size_t segment, std::size_t word) {
    return (*record().segments.at(segment).words).at(word).id;
  }
  // Prints the stored segment_index rather than the position in the list, so an edit that leaves a
  // hole or a duplicate in the numbering shows up in the comparison.
  std::string indexes_and_texts() {
    std::string out;
    for (const auto& s : record().segments) out += std::to_string(s.segment_index) + ":" + s.text + "|";
    return out;
  }
};

TEST(JoinWordTexts, SpacesOnlyAroundLatinLettersAndDigits) {
  std::vector<StoredTranscriptWord> words;
  for (std::string w : {"Hello", " world ", ",", "", "你", "好", "AI", "\u3000", "3", "。"})
    words.push_back({0, w, 0, 0, {}});
  // " world " is trimmed, and the empty and the ideographic-space words add nothing. A space goes
  // in only where both neighbours are letters or digits and at least one is Latin: "Hello world",
  // "好 AI", "AI 3", but none beside "," or "。".
  EXPECT_EQ(join_word_texts(words), "Hello world,你好 AI 3。");
  EXPECT_TRUE(is_punctuation_only(" ！？ "));
  EXPECT_FALSE(is_punctuation_only("!a"));
  // Blanks are skipped, but at least one punctuation mark must remain for the answer to be true.
  EXPECT_FALSE(is_punctuation_only("  "));
}

TEST_F(SegmentEdits, SplitAtEachKindOfBoundary) {
  struct Case {
    std::size_t segment, word;
    std::string failure;  // empty: splits
  };
  // Punctuation after the selected word goes to the left part, so a split after "again" would
  // leave nothing on the right, just as a split after the last word would.
  const Case refused[] = {
      {0, 3, "The selected word is already at the end of this segment"},  // "again" before a lone "."
      {1, 1, "The selected word is already at the end of this segment"},  // the last word
      {2, 0, "The selected word is already at the end of this segment"},  // the only word
  };
  for (const Case& c : refused) {
    auto r = split_transcript_segment_at_word(workspace_id(), media(), word_id(c.segment, c.word));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  auto unknown = split_transcript_segment_at_word(workspace_id(), media(), 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Transcript word 999 was not found for this media file");
  // The refused splits must have left both texts and indexes untouched; the splits below start
  // from this state.
  EXPECT_EQ(indexes_and_texts(), "0:Hello, world again.|1:你好世界|2:tail|");

  // After "Hello" the comma goes left; the CJK segment splits between its words.
  auto split = split_transcript_segment_at_word(workspace_id(), media(), word_id(0, 0));
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(indexes_and_texts(), "0:Hello,|1:world again.|2:你好世界|3:tail|");
  const auto& right = split->segments[1];
  // The right part starts where its first word does, "world" at 0.5 s, not where "Hello" or the
  // comma ends, and keeps the old segment's end.
  EXPECT_EQ(right.start_ms, 500);
  EXPECT_EQ(right.end_ms, 2000);
  EXPECT_EQ(right.speaker_name, "A");
  // The first split moved the CJK segment from index 1 to 2.
  auto cjk = split_transcript_segment_at_word(workspace_id(), media(), word_id(2, 0));
  ASSERT_TRUE(cjk) << cjk.error();
  EXPECT_EQ(indexes_and_texts(), "0:Hello,|1:world again.|2:你好|3:世界|4:tail|");
}

TEST_F(SegmentEdits, SplitAndMergeCarryMarksOnBothSides) {
  // Taken before the split, because the ranges and the gap key below name the segment by id.
  const std::int32_t first = segment_id(0);
  // "world" (7-12) and "again." (13-19) deleted, ", wor" across the cut highlighted.
  ASSERT_TRUE(mark_transcript_text_ranges_deleted(workspace_id(), media(),
                                                  {{first, 7, 12, "world"}, {first, 13, 19, "again."}}));
  ASSERT_TRUE(mark_transcript_text_ranges_highlighted(workspace_id(), media(), {{first, 0, 5, "Hello"}}));
  // A gap key is "<left id>-<right id>" and names the silence between two neighbouring segments.
  ASSERT_TRUE(workspace::insert_deleted_gaps(conn(), record().transcript_id,
                                             {std::to_string(first) + "-" + std::to_string(segment_id(1))}));
  // Word 1 is the comma, so the cut gives "Hello," and "world again.".
  auto split = split_transcript_segment_at_word(workspace_id(), media(), word_id(0, 1));
  ASSERT_TRUE(split) << split.error();
  const auto& left = split->segments[0];
  const auto& right = split->segments[1];
  ASSERT_EQ(left.highlighted_ranges.size(), 1u);
  EXPECT_EQ(left.highlighted_ranges[0].start_offset, 0);
  ASSERT_EQ(right.deleted_ranges.size(), 2u);
  // The right part begins at old offset 7, so its ranges move back by 7: 7-12 becomes 0-5 and 13
  // becomes 6.
  EXPECT_EQ(right.deleted_ranges[0].start_offset, 0);
  EXPECT_EQ(right.deleted_ranges[0].end_offset, 5);
  EXPECT_EQ(right.deleted_ranges[1].start_offset, 6);
  EXPECT_TRUE(left.deleted_ranges.empty());

  // The silence after the split segment now follows its right part.
  const std::string next = std::to_string(split->segments[2].id);
  const std::string after_right = std::to_string(right.id) + "-" + next;
  auto gaps = workspace::load_deleted_gap_keys(conn(), split->transcript_id);
  ASSERT_TRUE(gaps);
  // Comparing the whole list also proves that the key was replaced and not merely added to.
  EXPECT_EQ(*gaps, std::vector<std::string>{after_right});
  // Marks the silence between the two halves, which ceases to exist once they are merged.
  ASSERT_TRUE(workspace::insert_deleted_gaps(conn(), split->transcript_id,
                                             {std::to_string(left.id) + "-" + std::to_string(right.id)}));

  auto merged = merge_transcript_segments(workspace_id(), media(), left.id, right.id);
  ASSERT_TRUE(merged) << merged.error();
  gaps = workspace::load_deleted_gap_keys(conn(), split->transcript_id);
  ASSERT_TRUE(gaps);
  // The inner key is gone, and the one after the right part is named by the surviving left id
  // again.
  EXPECT_EQ(*gaps, std::vector<std::string>{std::to_string(left.id) + "-" + next});
  const auto& whole = merged->segments[0];
  EXPECT_EQ(whole.text, "Hello, world again.");
  EXPECT_EQ(whole.id, left.id);
  ASSERT_EQ(whole.deleted_ranges.size(), 2u);
  // "Hello," is 6 units and the joining space 1, so the right part's offsets 0 and 6 return to 7
  // and 13.
  EXPECT_EQ(whole.deleted_ranges[0].start_offset, 7);
  EXPECT_EQ(whole.deleted_ranges[1].start_offset, 13);
  ASSERT_EQ(whole.highlighted_ranges.size(), 1u);
  EXPECT_EQ(indexes_and_texts(), "0:Hello, world again.|1:你好世界|2:tail|");
}

TEST_F(SegmentEdits, MergeRefusesWhatIsNotANeighbourPair) {
  // The same id twice does not make a pair, and neighbours given in reverse order are refused too.
  const struct {
    std::size_t left, right;
    std::string failure;
  } cases[] = {
      {0, 0, "Transcript segments were not found for merge"},
      {0, 2, "Only adjacent transcript segments can be merged"},
      {1, 0, "Only adjacent transcript segments can be merged"},
  };
  for (const auto& c : cases) {
    auto r = merge_transcript_segments(workspace_id(), media(), segment_id(c.left), segment_id(c.right));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  auto merged = merge_transcript_segments(workspace_id(), media(), segment_id(1), segment_id(2));
  ASSERT_TRUE(merged) << merged.error();
  // The join puts a space between "界" and "tail" because one side is Latin.
  EXPECT_EQ(indexes_and_texts(), "0:Hello, world again.|1:你好世界 tail|");
}

TEST_F(SegmentEdits, RangesAreCheckedAtTheUtf16EdgesOfTheText) {
  // "a😀𠀀b": one unit, two (emoji), two (CJK Ext-B), one: six UTF-16 units.
  exec_or_fail(conn(), "UPDATE transcript_segments SET text = 'a😀𠀀b' WHERE segment_index = 2");
  const std::int32_t id = segment_id(2);
  struct Case {
    std::int32_t start, end;
    bool stored;
  };
  // Ends are exclusive, so 6 is the last valid end. The refused ranges run past the text, are
  // empty, start below zero or are reversed. Counting code points would give a length of 4, and
  // UTF-8 bytes 10.
  const Case cases[] = {{0, 6, true},  {1, 3, true},   {5, 6, true}, {6, 7, false},
                        {2, 2, false}, {-1, 1, false}, {3, 1, false}};
  for (const Case& c : cases) {
    auto r = mark_transcript_text_ranges_deleted(workspace_id(), media(), {{id, c.start, c.end, "x"}});
    EXPECT_EQ(r.has_value(), c.stored) << c.start << "-" << c.end;
    if (!c.stored) {
      EXPECT_EQ(r.error(), "The marked range " + std::to_string(c.start) + "–" + std::to_string(c.end) +
                               " does not lie inside the text of transcript segment " + std::to_string(id) +
                               " (6 characters)");
    }
  }
  // The three accepted ranges overlap, yet each keeps its own row.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_deleted_text_ranges"), 3);
  // A list with one bad range stores none of it.
  auto mixed = mark_transcript_text_ranges_highlighted(workspace_id(), media(), {{id, 0, 1, "a"}, {id, 0, 9, "x"}});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_highlighted_text_ranges"), 0);
  // Unmarking goes by exact offsets, not by the text sent: 0-6 is removed despite "other text",
  // while 1-3 and 5-6 stay although they lie inside it.
  auto unmarked = unmark_transcript_text_ranges_deleted(workspace_id(), media(), {{id, 0, 6, "other text"}});
  ASSERT_TRUE(unmarked) << unmarked.error();
  EXPECT_EQ(unmarked->segments[2].deleted_ranges.size(), 2u);
}

TEST_F(SegmentEdits, SpeakersAreAssignedToOneSegmentOrCarriedForward) {
  // Speakers by index: A A B; add a fourth segment with A and a fifth with none.
  exec_or_fail(conn(),
               "INSERT INTO transcript_segments (transcript_id, speaker_id, segment_index, start_ms, end_ms, "
               "text) SELECT transcript_id, speaker_id, 3, 4000, 5000, 'four' FROM transcript_segments WHERE "
               "segment_index = 0; INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, "
               "end_ms, text) SELECT id, 4, 5000, 6000, 'five' FROM transcripts");
  // One character per segment, "-" for no speaker; this reads clearly because the names used here
  // are single letters.
  const auto speakers = [&] {
    std::string out;
    for (const auto& s : record().segments) out += s.speaker_name.value_or("-");
    return out;
  };
  ASSERT_EQ(speakers(), "AABA-");
  auto from = assign_transcript_speaker_from_segment(workspace_id(), media(), segment_id(1), " C ");
  ASSERT_TRUE(from) << from.error();
  // Starting at segment 1, later segments with the same former speaker A follow, so index 3
  // changes too. The earlier A, the B and the segment without a speaker stay. The name is stored
  // trimmed.
  EXPECT_EQ(speakers(), "ACBC-");
  // A segment without a speaker can also be the starting point.
  ASSERT_TRUE(assign_transcript_speaker_from_segment(workspace_id(), media(), segment_id(4), "B"));
  EXPECT_EQ(speakers(), "ACBCB");
  ASSERT_TRUE(assign_transcript_segment_speaker(workspace_id(), media(), segment_id(0), "  "));
  // A blank name clears the speaker of that one segment.
  EXPECT_EQ(speakers(), "-CBCB");
  // Both segments given C share a single speaker row.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM speakers WHERE display_name = 'C'"), 1);
  auto elsewhere = assign_transcript_segment_speaker(workspace_id(), media(), 999, "C");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "Transcript segment 999 was not found for this media file");
}

}  // namespace
}  // namespace tamrix::transcript
