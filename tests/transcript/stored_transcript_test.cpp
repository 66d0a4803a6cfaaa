// The loader's kept copies: every edit answers with exactly what a whole read of the transcript
// gives, also through a run of splits and merges that renumbers the segments in the answer alone,
// and a write made by another path (another connection, a re-save, a speaker renamed, a
// rolled-back transaction, words changed under an unchanged text) is seen by the next load or edit.
#include "transcript/stored_transcript.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "records/record.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"

namespace tamrix::transcript {
namespace {

using testing::exec_or_fail;
using testing::segment;
using testing::word;

class KeptTranscripts : public testing::SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    save_or_fail(interview("Hello world again."));
  }
  static Transcript interview(const std::string& first) {
    Transcript t;
    t.segments = {
        segment("A", 0.0, 2.0, first,
                std::vector{word("Hello", 0.0, 0.4), word("world", 0.5, 1.0), word("again.", 1.0, 2.0)}),
        segment("B", 2.0, 3.0, "你好，世界。", std::vector{word("你好", 2.0, 2.5), word("世界", 2.5, 3.0)}),
        segment("A", 3.0, 4.0, "tail end", std::vector{word("tail", 3.0, 3.5), word("end", 3.5, 4.0)}),
    };
    return t;
  }
  StoredTranscriptRecord loaded() {
    auto r = load_workspace_media_transcript(workspace_id(), media());
    EXPECT_TRUE(r && *r) << (r ? "nothing" : r.error());
    return r && *r ? **r : StoredTranscriptRecord{};
  }
  // A whole read: another connection's no-op write first makes every kept copy stale.
  std::string read_whole() {
    exec_or_fail(conn(), "UPDATE transcripts SET status = status");
    return records::write_text(loaded());
  }
};

TEST_F(KeptTranscripts, EveryEditAnswersWithWhatAWholeReadGives) {
  using Edit = std::function<Result<StoredTranscriptRecord>(const StoredTranscriptRecord&)>;
  const auto range = [](const StoredTranscriptRecord& r, std::size_t s) {
    return std::vector<TranscriptTextRangeInput>{{r.segments.at(s).id, 0, 2, "He"}};
  };
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"mark deleted",
       [&](const auto& r) { return mark_transcript_text_ranges_deleted(workspace_id(), media(), range(r, 0)); }},
      {"unmark deleted",
       [&](const auto& r) { return unmark_transcript_text_ranges_deleted(workspace_id(), media(), range(r, 0)); }},
      {"mark highlighted",
       [&](const auto& r) { return mark_transcript_text_ranges_highlighted(workspace_id(), media(), range(r, 2)); }},
      {"mark nothing", [&](const auto&) { return mark_transcript_text_ranges_deleted(workspace_id(), media(), {}); }},
      {"split",
       [&](const auto& r) {
         return split_transcript_segment_at_word(workspace_id(), media(), (*r.segments.at(0).words).at(0).id);
       }},
      {"merge",
       [&](const auto& r) {
         return merge_transcript_segments(workspace_id(), media(), r.segments.at(0).id, r.segments.at(1).id);
       }},
      {"new speaker for one",
       [&](const auto& r) {
         return assign_transcript_segment_speaker(workspace_id(), media(), r.segments.at(1).id, "Cleo");
       }},
      {"speaker from one on",
       [&](const auto& r) {
         return assign_transcript_speaker_from_segment(workspace_id(), media(), r.segments.at(0).id, "Dan");
       }},
      {"speaker cleared",
       [&](const auto& r) {
         return assign_transcript_segment_speaker(workspace_id(), media(), r.segments.at(2).id, " ");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredTranscriptRecord before = loaded();  // kept, and current
    auto answer = c.edit(before);
    ASSERT_TRUE(answer) << answer.error();
    const std::string answered = records::write_text(*answer);
    EXPECT_EQ(answered, read_whole());
    EXPECT_EQ(records::write_text(loaded()), answered);
  }
}

// Splits leave segment ids out of index order, so each later step renumbers segments whose ids are
// not in order; every answer must still be what a whole read gives, indexes dense.
TEST_F(KeptTranscripts, SplitsAndMergesInTurnAnswerWhatAWholeReadGives) {
  const auto word_of = [&](std::size_t segment, std::size_t word) {
    return (*loaded().segments.at(segment).words).at(word).id;
  };
  const auto merge_at = [&](std::size_t left) {
    const auto r = loaded();
    return merge_transcript_segments(workspace_id(), media(), r.segments.at(left).id, r.segments.at(left + 1).id);
  };
  const struct {
    const char* name;
    std::function<Result<StoredTranscriptRecord>()> edit;
    const char* texts;
  } steps[] = {
      {"split the last", [&] { return split_transcript_segment_at_word(workspace_id(), media(), word_of(2, 0)); },
       "Hello world again.|你好，世界。|tail|end|"},
      {"split the first", [&] { return split_transcript_segment_at_word(workspace_id(), media(), word_of(0, 1)); },
       "Hello world|again.|你好，世界。|tail|end|"},
      {"split the middle", [&] { return split_transcript_segment_at_word(workspace_id(), media(), word_of(2, 0)); },
       "Hello world|again.|你好|世界|tail|end|"},
      {"merge across an old boundary", [&] { return merge_at(1); }, "Hello world|again.你好|世界|tail|end|"},
      {"merge the last two", [&] { return merge_at(3); }, "Hello world|again.你好|世界|tail end|"},
      {"merge the first two", [&] { return merge_at(0); }, "Hello world again.你好|世界|tail end|"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    loaded();  // kept, and current
    auto answer = step.edit();
    ASSERT_TRUE(answer) << answer.error();
    std::string texts;
    for (std::size_t i = 0; i < answer->segments.size(); ++i) {
      EXPECT_EQ(answer->segments[i].segment_index, static_cast<std::int32_t>(i));
      texts += answer->segments[i].text + "|";
    }
    EXPECT_EQ(texts, step.texts);
    EXPECT_EQ(records::write_text(*answer), read_whole());
  }
}

TEST_F(KeptTranscripts, WritesByOtherPathsAreSeenByTheNextLoadAndEdit) {
  const auto first_text = [&] { return loaded().segments.at(0).text; };
  const auto mark_last = [&] {
    const auto r = loaded();
    return mark_transcript_text_ranges_deleted(workspace_id(), media(), {{r.segments.at(2).id, 0, 4, "tail"}});
  };
  // Another connection changes a segment; the next edit (of another segment) answers with the change.
  ASSERT_EQ(first_text(), "Hello world again.");
  exec_or_fail(conn(), "UPDATE transcript_segments SET text = 'Hello there.' WHERE segment_index = 0");
  auto marked = mark_last();
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked->segments.at(0).text, "Hello there.");
  EXPECT_EQ(records::write_text(*marked), read_whole());

  // Another connection moves a word and renumbers another under texts left as they were; the next
  // load shows both, and a split finds the word by its new id.
  exec_or_fail(conn(),
               "UPDATE transcript_segments SET words_json = json_set(json_set(words_json, '$[0].startMs', 60), "
               "'$[1].id', 4242) WHERE segment_index = 1");
  const auto moved = loaded().segments.at(1);
  EXPECT_EQ((*moved.words).at(0).start_ms, 60);
  EXPECT_EQ((*moved.words).at(1).id, 4242);
  EXPECT_EQ(records::write_text(loaded()), read_whole());
  exec_or_fail(conn(),
               "UPDATE transcript_segments SET words_json = json_set(words_json, '$[0].id', 4343) "
               "WHERE segment_index = 1");
  auto split = split_transcript_segment_at_word(workspace_id(), media(), 4343);
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(split->segments.at(1).text, "你好");
  EXPECT_EQ(split->segments.at(2).text, "世界");
  EXPECT_EQ(records::write_text(*split), read_whole());
  auto merged = merge_transcript_segments(workspace_id(), media(), split->segments.at(1).id, split->segments.at(2).id);
  ASSERT_TRUE(merged) << merged.error();

  // A re-save through the save path.
  save_or_fail(interview("Hello world once more."));
  EXPECT_EQ(first_text(), "Hello world once more.");

  // A speaker renamed and a mark removed elsewhere.
  exec_or_fail(conn(), "UPDATE speakers SET display_name = 'Ava' WHERE display_name = 'A'");
  EXPECT_EQ(loaded().segments.at(2).speaker_name, "Ava");
  exec_or_fail(conn(), "DELETE FROM transcript_deleted_text_ranges");
  EXPECT_TRUE(loaded().segments.at(2).deleted_ranges.empty());

  // A load inside a transaction that rolls back keeps nothing of what it saw.
  {
    auto tx = conn().transaction();
    ASSERT_TRUE(tx);
    exec_or_fail(conn(), "UPDATE transcript_segments SET text = 'never' WHERE segment_index = 1");
    auto inside = load_stored_transcript(conn(), media());
    ASSERT_TRUE(inside && *inside);
    EXPECT_EQ((*inside)->segments.at(1).text, "never");
  }
  EXPECT_EQ(loaded().segments.at(1).text, "你好，世界。");
  EXPECT_EQ(records::write_text(loaded()), read_whole());
}

}  // namespace
}  // namespace tamrix::transcript
