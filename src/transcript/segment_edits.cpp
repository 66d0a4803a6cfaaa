/*
 * Applies one user edit at a time to a stored transcript: split, merge, speaker change or text
 * mark. An edit opens a TranscriptEdit, does its lookups and writes through that scope's
 * connection, and ends in commit, which returns the transcript read again. Returning early with a
 * failure destroys the scope uncommitted, so earlier writes are undone without clean-up code in
 * the edits. Split and merge share a strict order: collect the marks, rewrite the rows and
 * indexes, then put marks and gap keys onto the new segments. Speaker and mark commands are thin
 * wrappers over assign_speaker and edit_ranges.
 */
#include "transcript/segment_edits.hpp"

#include <functional>
#include <memory>

#include "db/row_values.hpp"
#include "records/record.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "transcript/mark_placement.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/speakers.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"

namespace tamrix::transcript {
namespace {

std::string with_id(std::string_view before, std::int64_t id, std::string_view after = {}) {
  return std::string(before) + std::to_string(id) + std::string(after);
}

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte and decodes from there. For
// a three-byte character alone in the string, start goes 3, 2, 1 in the loop and the last step
// makes it 0. The caller makes sure the string is not empty.
char32_t last_scalar(std::string_view s) {
  std::size_t start = s.size();
  while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) --start;
  std::size_t pos = start;
  return text::decode_scalar(s, pos);
}

// A segment stored without words gives an empty list, not a failure, so callers can tell "no
// words" from words that could not be read.
Result<std::vector<StoredTranscriptWord>> segment_words(const std::optional<std::string>& words_json) {
  if (!words_json) return std::vector<StoredTranscriptWord>{};
  return records::read_text<std::vector<StoredTranscriptWord>>(*words_json);
}

// How an edit words the failures of its transaction: its opening and its commit, each given
// SQLite's text.
struct TransactionTexts {
  // Called when the transaction cannot begin; nothing has been written at that point.
  std::function<std::string(std::string_view)> open;
  // Called when the commit itself fails. Failures of single writes are worded by the edit that
  // made them.
  std::function<std::string(std::string_view)> commit;
};

// "Failed to <action>: <error>" for both.
TransactionTexts failing_to(std::string_view action) {
  // The action is copied into the lambda because the string_view may refer to text that is gone
  // when a failure is finally worded. Both members get their own copy of the lambda.
  const auto worded = [action = std::string(action)](std::string_view e) { return failed_to(action, e); };
  return {worded, worded};
}

// One edit of a media file's newest transcription, from its opening to its answer, the same for
// every edit: the transcript found, its transaction begun and its generation read first thing in
// it; the edit's writes in between; then the generation read last thing before the commit, so the
// re-read knows what the edit alone changed, and the answer is the record after the commit. An edit
// that fails before the commit leaves its transaction to roll back with the scope.
class TranscriptEdit {
 public:
  // The only way to get a TranscriptEdit, since the constructor is private: whoever holds one has
  // a transcript that was found and a transaction that has begun. On a failure here the locals are
  // destroyed in reverse order, so the transaction ends before its connection.
  static Result<TranscriptEdit> open(std::int32_t workspace_id, const std::string& media_file_path,
                                     TransactionTexts texts) {
    auto t = workspace::open_workspace_transcript(workspace_id, media_file_path,
                                                  std::string(workspace::TRANSCRIPT_NOT_FOUND));
    if (!t) return failure(std::move(t.error()));
    // The transaction names the connection, which must not move with the scope.
    auto transcript = std::make_unique<workspace::WorkspaceTranscript>(std::move(*t));
    // Begun on the connection at its heap address. Moving the unique_ptr into the result later
    // leaves that address unchanged, so the transaction still refers to a live connection.
    auto tx = transcript->conn().transaction();
    if (!tx) return failure(texts.open(tx.error()));
    // Read inside the transaction and before any write, so it describes the same state that the
    // edit's lookups see.
    auto before = workspace::load_transcript_generation(transcript->conn(), transcript->transcript_id);
    if (!before) return failure(std::move(before.error()));
    return TranscriptEdit(std::move(transcript), std::move(*tx), *before, media_file_path, std::move(texts));
  }

  db::Connection& conn() { return transcript_->conn(); }
  std::int64_t transcript_id() const { return transcript_->transcript_id; }
  // The generation the transaction began at (nothing for a transcript without its row).
  const std::optional<std::int64_t>& generation_before() const { return before_; }

  // Commits the edit that changed what `change` names (its transcript and generations are the
  // scope's) and reads the record again; `missing` is the failure when the transcript is gone by then.
  Result<StoredTranscriptRecord> commit(TranscriptChange change, std::string_view missing) {
    // Read while the transaction is still open: after the commit another connection could raise
    // the generation, and its change would then be taken for part of this edit.
    auto after = workspace::load_transcript_generation(conn(), transcript_id());
    if (!after) return failure(std::move(after.error()));
    if (auto st = tx_.commit(); !st) return failure(texts_.commit(st.error()));
    // These three fields are overwritten whatever the caller put there, so edits fill in only the
    // segments, shift and flags.
    change.transcript_id = transcript_id();
    change.generation_before = before_;
    change.generation_after = *after;
    // The edit is stored by now. A failure from here on is reported to the caller but does not
    // undo the writes.
    auto record = load_stored_transcript_after_edit(conn(), media_file_path_, change);
    if (!record) return failure(std::move(record.error()));
    // The load succeeded but found no record, which is a different outcome from a load error and
    // gets the caller's own text.
    if (!*record) return failure(std::string(missing));
    return std::move(**record);
  }

 private:
  TranscriptEdit(std::unique_ptr<workspace::WorkspaceTranscript> transcript, db::Transaction tx,
                 std::optional<std::int64_t> before, std::string media_file_path, TransactionTexts texts)
      : transcript_(std::move(transcript)),
        tx_(std::move(tx)),
        before_(before),
        media_file_path_(std::move(media_file_path)),
        texts_(std::move(texts)) {}

  // Declared before tx_ on purpose of lifetime: members are destroyed in reverse order, so an
  // uncommitted transaction rolls back while its connection still exists. Swapping the two would
  // break that.
  std::unique_ptr<workspace::WorkspaceTranscript> transcript_;
  db::Transaction tx_;
  std::optional<std::int64_t> before_;
  std::string media_file_path_;
  TransactionTexts texts_;
};

// Copies the row's values, so the span keeps the old times and text after the stored row has been
// rewritten.
SegmentSpan span_of(const workspace::SegmentRow& row) {
  return {row.id, row.segment.start_ms, row.segment.end_ms, row.segment.text};
}

// A blank name gives an empty optional, which the callers store as "no speaker"; it is not a
// failure. A speaker created here is written on the edit's connection and so disappears again if
// the edit fails later.
Result<std::optional<std::int64_t>> resolve_speaker(db::Connection& conn, std::int64_t workspace_id,
                                                    const std::string& name) {
  if (text::trim(name).empty()) return std::optional<std::int64_t>{};
  auto id = workspace::ensure_workspace_speaker(conn, workspace_id, name);
  if (!id) return failure(std::move(id.error()));
  return std::optional<std::int64_t>{*id};
}

// Gap keys name segments by id: after a split the silence after the segment follows its right part;
// after a merge the silence after the right segment follows the merged one, and the silence between
// the two is gone with the merge.
Status rename_gap_keys(db::Connection& conn, std::int64_t transcript_id, std::int64_t from_id, std::int64_t to_id,
                       std::optional<std::string> dropped) {
  auto keys = workspace::load_deleted_gap_keys(conn, transcript_id);
  if (!keys) return failure(std::move(keys.error()));
  // The dash is part of the prefix so that id 12 matches "12-13" but not "123-124". Keys where the
  // id stands second, such as "11-12" or "start-12", do not match and stay as they are.
  const std::string prefix = std::to_string(from_id) + "-";
  std::vector<std::string> old_keys, new_keys;
  for (const std::string& key : *keys) {
    // The dropped key is removed with no successor. Merging 12 and 13 drops "12-13" and turns
    // "13-14" into "12-14"; splitting 12 into 12 and 40 drops nothing and turns "12-13" into
    // "40-13".
    if (dropped && key == *dropped) {
      old_keys.push_back(key);
    } else if (key.starts_with(prefix)) {
      old_keys.push_back(key);
      new_keys.push_back(std::to_string(to_id) + "-" + key.substr(prefix.size()));
    }
  }
  if (auto st = workspace::delete_deleted_gaps(conn, transcript_id, old_keys); !st) return st;
  return workspace::insert_deleted_gaps(conn, transcript_id, new_keys);
}

// OneSegment changes the row with the given id. FromSegmentOn works from that row's index and from
// the speaker it has before the change.
enum class SpeakerReach { OneSegment, FromSegmentOn };

// Loads the segment before anything is written. That proves it belongs to this transcript and
// supplies the index and old speaker that the forward change needs as its starting point and
// filter.
Result<StoredTranscriptRecord> assign_speaker(std::int32_t workspace_id, const std::string& media_file_path,
                                              std::int32_t segment_id, const std::string& speaker_name,
                                              SpeakerReach reach) {
  auto edit = TranscriptEdit::open(workspace_id, media_file_path, failing_to("update transcript segment speaker"));
  if (!edit) return failure(std::move(edit.error()));
  db::Connection& conn = edit->conn();
  const std::int64_t transcript = edit->transcript_id();
  const std::string missing = with_id("Transcript segment ", segment_id, " was not found for this media file");
  auto segment = workspace::load_segment_row(conn, transcript, segment_id);
  if (!segment) return failure("Failed to load transcript segment speaker: " + segment.error());
  if (!*segment) return failure(missing);
  auto speaker = resolve_speaker(conn, workspace_id, speaker_name);
  if (!speaker) return failure(std::move(speaker.error()));
  // One timestamp serves both the segment rows and the transcript row, so they agree on when the
  // edit happened.
  const std::int64_t now = time::unix_seconds_now();
  auto changed = reach == SpeakerReach::OneSegment
                     ? workspace::set_segment_speaker(conn, transcript, segment_id, *speaker, now)
                     : workspace::replace_segment_speaker_from(conn, transcript, (*segment)->segment.segment_index,
                                                               (*segment)->segment.speaker_id, *speaker, now);
  if (!changed) {
    return failure(std::string(reach == SpeakerReach::OneSegment ? "Failed to update transcript segment speaker: "
                                                                 : "Failed to update transcript segment speakers: ") +
                   changed.error());
  }
  // Zero changed rows is answered like an unknown segment, and returning here leaves the
  // transaction uncommitted.
  if (*changed == 0) return failure(missing);
  if (auto st = workspace::touch_transcript_updated_at(conn, transcript, now); !st) return failure(st.error());
  // Only the starting segment is listed by id. For the forward change, others_moved tells the
  // re-read that further segments may differ too.
  return edit->commit({.segments = {segment_id}, .others_moved = reach == SpeakerReach::FromSegmentOn},
                      "Transcript row was not found after speaker update");
}

enum class RangeEdit { Mark, Unmark };

// Shared body of the four mark commands: the table picks deleted or highlighted ranges, and the
// edit picks insert or delete. The ranges go to the writer unchanged.
Result<StoredTranscriptRecord> edit_ranges(std::int32_t workspace_id, const std::string& media_file_path,
                                           const std::vector<TranscriptTextRangeInput>& ranges,
                                           workspace::MarkTable table, RangeEdit edit, std::string_view missing) {
  // The writer joins this transaction, which is opened and committed with the writer's own texts.
  auto scope =
      TranscriptEdit::open(workspace_id, media_file_path,
                           {[table](std::string_view e) { return workspace::mark_transaction_open_failure(table, e); },
                            [table, edit](std::string_view e) {
                              // The commit text depends on the direction as well as the table,
                              // while the opening text depends on the table alone. Both lambdas
                              // capture by value, so they stay valid inside the scope that stores
                              // them.
                              return workspace::mark_transaction_commit_failure(table, edit == RangeEdit::Unmark, e);
                            }});
  if (!scope) return failure(std::move(scope.error()));
  auto written = edit == RangeEdit::Mark
                     ? workspace::insert_transcript_marks(scope->conn(), table, scope->transcript_id(), ranges)
                     : workspace::delete_transcript_marks(scope->conn(), table, scope->transcript_id(), ranges);
  if (!written) return failure(std::move(written.error()));
  // Marks do not touch who speaks, so the change says the speakers are kept. A segment with
  // several ranges is listed once per range.
  TranscriptChange changed{.speakers_kept = true};
  for (const auto& r : ranges) changed.segments.push_back(r.segment_id);
  return scope->commit(std::move(changed), missing);
}

}  // namespace

// True for a word made up entirely of the listed ASCII and full-width marks, after trimming: "?!"
// passes, "a." does not. Blank text is not punctuation. Other signs, such as a colon, count as
// ordinary words both when joining and when splitting.
bool is_punctuation_only(std::string_view s) {
  const std::string_view t = text::trim(s);
  if (t.empty()) return false;
  std::size_t pos = 0;
  // decode_scalar moves pos past the character it reads, which is what ends this loop.
  while (pos < t.size()) {
    switch (text::decode_scalar(t, pos)) {
      case U'!':
      case U',':
      case U'.':
      case U'?':
      case U'\uFF01':
      case U'\uFF0C':
      case U'\uFF1F':
      case U'\u3002': break;
      default: return false;
    }
  }
  return true;
}

// Builds the text word by word, looking only at the characters on both sides of each join. The
// words "Hello" "," "world" "你" "好" give "Hello, world 你好": the comma is attached, "world" and "你"
// each get a space because one side is a Latin letter, and "好" gets none.
std::string join_word_texts(const std::vector<StoredTranscriptWord>& words) {
  std::string out;
  for (const auto& w : words) {
    const std::string_view word = text::trim(w.word);
    if (word.empty()) continue;
    // The test for a non-empty result avoids a leading space and also keeps last_scalar from being
    // called on an empty string.
    if (!out.empty() && !is_punctuation_only(word)) {
      std::size_t pos = 0;
      if (is_ascii_alnum(last_scalar(out)) || is_ascii_alnum(text::decode_scalar(word, pos))) out.push_back(' ');
    }
    out += word;
  }
  return out;
}

// The left half stays in the existing row, keeping its id, start and index; the right half becomes
// a new row one index later. All checks and lookups come before the first segment write.
Result<StoredTranscriptRecord> split_transcript_segment_at_word(std::int32_t workspace_id,
                                                                const std::string& media_file_path,
                                                                std::int32_t word_id) {
  auto edit = TranscriptEdit::open(workspace_id, media_file_path, failing_to("split transcript segment"));
  if (!edit) return failure(std::move(edit.error()));
  db::Connection& conn = edit->conn();
  const std::int64_t transcript = edit->transcript_id();
  const std::optional<std::int64_t>& before = edit->generation_before();
  // The kept copy, when it is the transcript as this transaction sees it, finds the word without
  // reading every segment's words.
  auto place = [&]() -> Result<std::optional<workspace::WordPlace>> {
    // The kept copy is tried only when the transcript has a generation to compare with. A miss is
    // not an answer: the search then goes on in the database.
    if (before) {
      if (auto kept = find_kept_word(conn, media_file_path, transcript, *before, word_id)) return kept;
    }
    return workspace::find_transcript_word(conn, transcript, word_id);
  }();
  if (!place) return failure("Failed to load transcript word: " + place.error());
  if (!*place) return failure(with_id("Transcript word ", word_id, " was not found for this media file"));
  auto segment = workspace::load_segment_row(conn, transcript, (*place)->segment_id);
  if (!segment) return failure("Failed to load transcript segment: " + segment.error());
  if (!*segment) return failure(with_id("Transcript segment ", (*place)->segment_id, " was not found"));
  const workspace::SegmentRow& s = **segment;
  auto words = segment_words(s.segment.words_json);
  if (!words) return failure("Failed to load transcript segment words: " + words.error());
  const auto position = static_cast<std::size_t>((*place)->position);
  // The position comes from a separate lookup, so it is checked against the word list just read
  // before it is used as an index.
  if (position >= words->size()) return failure(with_id("Transcript word ", word_id, " was not found in its segment"));
  // k is the number of words that stay left. Punctuation after the selected word goes with it: for
  // "Yes" "," "we" "can" split at "Yes", k goes from 1 to 2, giving "Yes," and "we can". From here
  // 0 < k < size holds, so neither half is an empty list.
  std::size_t k = position + 1;
  while (k < words->size() && is_punctuation_only((*words)[k].word)) ++k;
  if (k == words->size()) return failure("The selected word is already at the end of this segment");
  const std::vector<StoredTranscriptWord> left(words->begin(), words->begin() + static_cast<std::ptrdiff_t>(k));
  const std::vector<StoredTranscriptWord> right(words->begin() + static_cast<std::ptrdiff_t>(k), words->end());
  const std::string left_text = join_word_texts(left), right_text = join_word_texts(right);
  // Both lists have words, but those words may all be blank; such a split would store a segment
  // without text.
  if (text::trim(left_text).empty() || text::trim(right_text).empty()) {
    return failure("The selected word cannot split this segment");
  }
  // Each half ends or begins at its own word, limited by the old segment's bounds. For a segment
  // of 1000 to 5000 ms with words ending at 2400 and resuming at 2600, the halves are 1000 to 2400
  // and 2600 to 5000, and the pause belongs to neither. A last word ending at 900 would give a
  // left end of 1000.
  const std::int64_t left_end = std::max<std::int64_t>(s.segment.start_ms, left.back().end_ms);
  const std::int64_t right_start = std::min<std::int64_t>(s.segment.end_ms, right.front().start_ms);
  auto left_vads = workspace::find_overlapping_vad_ids(conn, transcript, s.segment.start_ms, left_end);
  if (!left_vads) return failure(std::move(left_vads.error()));
  auto right_vads = workspace::find_overlapping_vad_ids(conn, transcript, right_start, s.segment.end_ms);
  if (!right_vads) return failure(std::move(right_vads.error()));
  // Must run before the rewrite and before the old ranges are deleted, because afterwards the
  // marks can no longer be read.
  auto marks = load_marks_to_carry(conn, transcript, {span_of(s)});
  if (!marks) return failure(std::move(marks.error()));

  const std::int64_t now = time::unix_seconds_now();
  // Frees the index after the segment before the right half is inserted there. With the segment at
  // index 4, the old 5 becomes 6 and the new row takes 5.
  if (auto st = workspace::shift_segment_indexes(conn, transcript, s.segment.segment_index, 1); !st) {
    return failure("Failed to shift transcript segments: " + st.error());
  }
  auto updated =
      workspace::rewrite_segment(conn, transcript, s.id, left_end, left_text, workspace::write_stored_words(left),
                                 workspace::write_vad_ids(*left_vads), now);
  if (!updated) return failure("Failed to update left transcript segment: " + updated.error());
  // The right half keeps the segment's speaker, confidence and language.
  workspace::SegmentValues v{transcript, s.segment, workspace::write_vad_ids(*right_vads), now};
  v.segment.segment_index = s.segment.segment_index + 1;
  v.segment.start_ms = right_start;
  v.segment.text = right_text;
  v.segment.words_json = workspace::write_stored_words(right);
  auto right_id = workspace::insert_transcript_segment(conn, v);
  if (!right_id) return failure("Failed to insert right transcript segment: " + right_id.error());
  // The left half reuses the old id, so the old ranges would stay attached to it with offsets into
  // the former text. They have to be gone before carry_marks writes the new ones.
  if (auto st = workspace::delete_segment_text_ranges(conn, transcript, s.id); !st) return failure(st.error());
  // The targets carry the new times and texts, which is what the marks are matched against. Marks
  // that found no place do not fail the split.
  auto carried = carry_marks(
      conn, transcript, *marks,
      {{s.id, s.segment.start_ms, left_end, left_text}, {*right_id, right_start, s.segment.end_ms, right_text}});
  if (!carried) return failure(std::move(carried.error()));
  // The silence before the segment still borders the left half, whose id is unchanged, so only
  // keys that begin with this id move to the right half.
  if (auto st = rename_gap_keys(conn, transcript, s.id, *right_id, std::nullopt); !st) return failure(st.error());
  if (auto st = workspace::mark_transcript_edit_for_search(conn, transcript, {s.id, *right_id}); !st)
    return failure(failed_to("mark transcript search for refresh", st.error()));
  if (auto st = workspace::touch_transcript_updated_at(conn, transcript, now); !st) return failure(st.error());
  // The shift names the old segment's index and a step of +1, matching the index shift written
  // above; both halves are listed because both have new content.
  return edit->commit({.segments = {static_cast<std::int32_t>(s.id), static_cast<std::int32_t>(*right_id)},
                       .shift = IndexShift{static_cast<std::int32_t>(s.segment.segment_index), 1},
                       .speakers_kept = true},
                      "Transcript row was not found after segment split");
}

// The left row survives and takes over the right one's words and end time; the right row is
// deleted. The caller must pass the two in transcript order.
Result<StoredTranscriptRecord> merge_transcript_segments(std::int32_t workspace_id, const std::string& media_file_path,
                                                         std::int32_t left_segment_id, std::int32_t right_segment_id) {
  auto edit = TranscriptEdit::open(workspace_id, media_file_path, failing_to("merge transcript segments"));
  if (!edit) return failure(std::move(edit.error()));
  db::Connection& conn = edit->conn();
  const std::int64_t transcript = edit->transcript_id();
  if (left_segment_id == right_segment_id) return failure("Transcript segments were not found for merge");
  auto left_row = workspace::load_segment_row(conn, transcript, left_segment_id);
  if (!left_row) return failure("Failed to load transcript segments for merge: " + left_row.error());
  auto right_row = workspace::load_segment_row(conn, transcript, right_segment_id);
  if (!right_row) return failure("Failed to load transcript segments for merge: " + right_row.error());
  if (!*left_row || !*right_row) return failure("Transcript segments were not found for merge");
  const workspace::SegmentRow& l = **left_row;
  const workspace::SegmentRow& r = **right_row;
  // Swapped ids fail here as well: with the left at 5 and the right at 4, the test compares 4 with
  // 6.
  if (r.segment.segment_index != l.segment.segment_index + 1)
    return failure("Only adjacent transcript segments can be merged");
  auto left_words = segment_words(l.segment.words_json);
  if (!left_words) return failure("Failed to load transcript words for merge: " + left_words.error());
  auto right_words = segment_words(r.segment.words_json);
  if (!right_words) return failure("Failed to load transcript words for merge: " + right_words.error());
  std::vector<StoredTranscriptWord> words = std::move(*left_words);
  words.insert(words.end(), right_words->begin(), right_words->end());
  std::string merged;
  if (!words.empty()) {
    merged = join_word_texts(words);
  } else {
    // With no words on either side, the stored texts are the only source. Blank pieces are
    // skipped, so one empty side adds no stray space.
    for (std::string_view piece : {text::trim(l.segment.text), text::trim(r.segment.text)}) {
      if (piece.empty()) continue;
      if (!merged.empty()) merged.push_back(' ');
      merged += piece;
    }
  }
  // Covers the whole merged time, including any silence between the two segments.
  auto vads = workspace::find_overlapping_vad_ids(conn, transcript, l.segment.start_ms, r.segment.end_ms);
  if (!vads) return failure(std::move(vads.error()));
  // Takes the marks of both segments while their rows and old texts still exist; the deletes below
  // remove them.
  auto marks = load_marks_to_carry(conn, transcript, {span_of(l), span_of(r)});
  if (!marks) return failure(std::move(marks.error()));

  const std::int64_t now = time::unix_seconds_now();
  if (auto st = workspace::delete_segment_text_ranges(conn, transcript, r.id); !st) return failure(st.error());
  if (auto st = workspace::delete_segment_text_ranges(conn, transcript, l.id); !st) return failure(st.error());
  // The start time is not passed because the row keeps the left segment's. Its index stays too, so
  // only the segments after the right one have to move.
  auto updated = workspace::rewrite_segment(conn, transcript, l.id, r.segment.end_ms, merged,
                                            workspace::write_stored_words(words), workspace::write_vad_ids(*vads), now);
  if (!updated) return failure("Failed to update merged transcript segment: " + updated.error());
  // Has to come before the shift: the right segment's index must be vacant for the next one to
  // move into. With the pair at 4 and 5, deleting 5 lets 6 become 5 and 7 become 6.
  if (auto st = workspace::delete_segment(conn, transcript, r.id); !st) {
    return failure("Failed to delete merged right transcript segment: " + st.error());
  }
  if (auto st = workspace::shift_segment_indexes(conn, transcript, r.segment.segment_index, -1); !st) {
    return failure("Failed to shift transcript segments for merge: " + st.error());
  }
  // Marks from both old segments now have a single target, the merged segment under the left id.
  auto carried = carry_marks(conn, transcript, *marks, {{l.id, l.segment.start_ms, r.segment.end_ms, merged}});
  if (!carried) return failure(std::move(carried.error()));
  if (auto st = rename_gap_keys(conn, transcript, r.id, l.id, std::to_string(l.id) + "-" + std::to_string(r.id)); !st) {
    return failure(st.error());
  }
  // Only the left id is marked, since the right segment's row no longer exists.
  if (auto st = workspace::mark_transcript_edit_for_search(conn, transcript, {l.id}); !st)
    return failure(failed_to("mark transcript search for refresh", st.error()));
  if (auto st = workspace::touch_transcript_updated_at(conn, transcript, now); !st) return failure(st.error());
  // Both ids are listed, the deleted one included, and the shift is -1 from the right segment's
  // old index. Unlike the split, this change does not claim that the speakers were kept, because
  // the right segment's assignment went with its row.
  return edit->commit({.segments = {static_cast<std::int32_t>(l.id), static_cast<std::int32_t>(r.id)},
                       .shift = IndexShift{static_cast<std::int32_t>(r.segment.segment_index), -1}},
                      "Transcript row was not found after segment merge");
}

Result<StoredTranscriptRecord> assign_transcript_segment_speaker(std::int32_t workspace_id,
                                                                 const std::string& media_file_path,
                                                                 std::int32_t segment_id,
                                                                 const std::string& speaker_name) {
  return assign_speaker(workspace_id, media_file_path, segment_id, speaker_name, SpeakerReach::OneSegment);
}

// The comparison is with the speaker the starting segment has before the change. With speakers A,
// A, B, A and the second segment chosen, the second and fourth change, while the first and the B
// segment stay.
Result<StoredTranscriptRecord> assign_transcript_speaker_from_segment(std::int32_t workspace_id,
                                                                      const std::string& media_file_path,
                                                                      std::int32_t segment_id,
                                                                      const std::string& speaker_name) {
  return assign_speaker(workspace_id, media_file_path, segment_id, speaker_name, SpeakerReach::FromSegmentOn);
}

// Only the range table is written; the segment's text and words stay complete, which is why the
// mark can be taken back.
Result<StoredTranscriptRecord> mark_transcript_text_ranges_deleted(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTextRangeInput>& ranges) {
  return edit_ranges(workspace_id, media_file_path, ranges, workspace::MarkTable::DeletedTextRanges, RangeEdit::Mark,
                     "Transcript row was not found after deletion mark update");
}

Result<StoredTranscriptRecord> unmark_transcript_text_ranges_deleted(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTextRangeInput>& ranges) {
  return edit_ranges(workspace_id, media_file_path, ranges, workspace::MarkTable::DeletedTextRanges, RangeEdit::Unmark,
                     "Transcript row was not found after deletion unmark update");
}

Result<StoredTranscriptRecord> mark_transcript_text_ranges_highlighted(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTextRangeInput>& ranges) {
  return edit_ranges(workspace_id, media_file_path, ranges, workspace::MarkTable::HighlightedTextRanges,
                     RangeEdit::Mark, "Transcript row was not found after highlight mark update");
}

Result<StoredTranscriptRecord> unmark_transcript_text_ranges_highlighted(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTextRangeInput>& ranges) {
  return edit_ranges(workspace_id, media_file_path, ranges, workspace::MarkTable::HighlightedTextRanges,
                     RangeEdit::Unmark, "Transcript row was not found after highlight unmark update");
}

}  // namespace tamrix::transcript
