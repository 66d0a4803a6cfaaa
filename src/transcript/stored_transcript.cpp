/*
 * Builds the full transcript record of a media file from the workspace database and answers repeat
 * requests from a short process-wide list of records built earlier. A request first finds the
 * newest transcript row, then either copies out the kept record whose stamp matches that row or
 * runs the full read and keeps its result. After an edit, a kept record stamped with the
 * generation from before the edit is patched in place, by one of two routes chosen by whether
 * unnamed segments moved in undescribed ways. The list's mutex is not recursive, so it must be
 * released before the full read, which locks it again.
 */
#include "transcript/stored_transcript.hpp"

#include <algorithm>
#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "db/row_values.hpp"
#include "support/char_alignment.hpp"
#include "support/parallel_pieces.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {
namespace {

using RangesBySegment = std::unordered_map<std::int32_t, std::vector<TranscriptTextRangeRecord>>;

// Segments whose word texts one thread re-cuts, at least.
constexpr std::size_t SEGMENTS_REALIGNED_PER_PIECE = 250;

// Loads one kind of mark for the whole transcript at once and groups it by segment id, so the
// caller need not query per segment. Marks keep their loaded order within a group, and a segment
// without marks has no entry, which take_group turns into an empty list.
Result<RangesBySegment> load_marks(db::Connection& conn, workspace::MarkTable table, std::int64_t transcript_id) {
  auto marks = workspace::load_transcript_marks(conn, table, transcript_id);
  if (!marks) return failure(std::move(marks.error()));
  RangesBySegment out;
  for (auto& m : *marks) out[m.segment_id].push_back(std::move(m));
  return out;
}

// The transcript row's own members of the record.
Status fill_row(StoredTranscriptRecord& record, workspace::TranscriptRow& row) {
  // All three narrowings come before the first assignment, so an id or time that does not fit
  // leaves the record untouched. That matters when the record is a kept copy being refreshed.
  auto id = db::checked_int32(row.id, "transcript_id");
  if (!id) return failure(std::move(id.error()));
  auto media = db::checked_int32(row.media_file_id, "media_file_id");
  if (!media) return failure(std::move(media.error()));
  auto updated = db::checked_int32(row.updated_at, "updated_at");
  if (!updated) return failure(std::move(updated.error()));
  record.transcript_id = *id;
  record.media_file_id = *media;
  record.language = std::move(row.language);
  record.status = std::move(row.status);
  // A null plain text becomes an empty string here, so readers of the record cannot tell the two
  // apart.
  record.plain_text = row.plain_text.value_or("");
  record.updated_at = *updated;
  return {};
}

// Expects the segment's text and words to be set already, since the words are re-cut along that
// text. The marks are only attached and play no part in the cut.
void finish_segment(StoredTranscriptSegment& s, std::vector<TranscriptTextRangeRecord> deleted,
                    std::vector<TranscriptTextRangeRecord> highlighted) {
  realign_word_texts(s);
  s.deleted_ranges = std::move(deleted);
  s.highlighted_ranges = std::move(highlighted);
}

// Moves the group out and leaves its entry in the map, so each segment's group can be taken only
// once; a second call for the same id would find it emptied.
std::vector<TranscriptTextRangeRecord> take_group(RangesBySegment& ranges, std::int32_t segment_id) {
  auto it = ranges.find(segment_id);
  return it == ranges.end() ? std::vector<TranscriptTextRangeRecord>{} : std::move(it->second);
}

// The words_json each segment of a kept record was read from, by segment id.
using StoredWords = std::unordered_map<std::int32_t, std::optional<std::string>>;

// One kept record with what decides its reuse: the database path and media key find it, while the
// transcript id and generation tell whether it still matches the store. The words_json strings are
// kept beside the parsed words so that a later full read can compare them and skip parsing.
struct KeptCopy {
  std::filesystem::path database;
  std::string media_key;
  std::int64_t transcript_id = 0;
  std::int64_t generation = 0;
  StoredTranscriptRecord record;
  StoredWords words_json;
};

// The record and what its segments' words were read from. A segment whose text and words_json are
// what `earlier` was read from takes the words `earlier` read (already re-cut along that text).
Status read_whole(db::Connection& conn, workspace::TranscriptRow& row, KeptCopy& out, KeptCopy* earlier) {
  // Only the speed of the reads below depends on it: they read correctly without the map.
  (void)conn.map_for_reading();
  auto speakers = workspace::load_transcript_speakers(conn, row.id);
  if (!speakers) return failure(std::move(speakers.error()));
  auto sources = workspace::load_stored_segment_sources(conn, row.id);
  if (!sources) return failure(std::move(sources.error()));
  auto deleted = load_marks(conn, workspace::MarkTable::DeletedTextRanges, row.id);
  if (!deleted) return failure(std::move(deleted.error()));
  auto highlighted = load_marks(conn, workspace::MarkTable::HighlightedTextRanges, row.id);
  if (!highlighted) return failure(std::move(highlighted.error()));
  std::unordered_map<std::int32_t, StoredTranscriptSegment*> before;
  if (earlier) {
    before.reserve(earlier->record.segments.size());
    for (auto& s : earlier->record.segments) before.emplace(s.id, &s);
  }
  std::vector<StoredTranscriptSegment> segments;
  segments.reserve(sources->size());
  // Positions of the segments whose words must be parsed. They index both `segments` and
  // `sources`, which run in parallel because each source adds exactly one segment.
  std::vector<std::size_t> unread;
  for (auto& source : *sources) {
    StoredTranscriptSegment& s = segments.emplace_back(std::move(source.segment));
    const auto was = before.find(s.id);
    const auto was_words = earlier ? earlier->words_json.find(s.id) : StoredWords::iterator{};
    // The order of these tests matters: without an earlier copy the map is empty, so the first
    // test fails before `earlier` is dereferenced. Text and words_json must both match, because
    // the kept words were cut along that text; a corrected text with unchanged words_json still
    // needs a new cut.
    if (was != before.end() && was_words != earlier->words_json.end() && was->second->text == s.text &&
        was_words->second == source.words_json) {
      s.words = std::move(was->second->words);
    } else {
      unread.push_back(segments.size() - 1);
    }
    // Marks are taken from the fresh read even when the words are reused, since a mark can change
    // while text and words_json stay the same.
    s.deleted_ranges = take_group(*deleted, s.id);
    s.highlighted_ranges = take_group(*highlighted, s.id);
  }
  // Each piece writes only to the segments listed in its own part of `unread`, and neither vector
  // grows during the loop, so the threads need no lock. With 600 unread segments and at least 250
  // in a piece, no more than two pieces can be made.
  parallel::for_each_piece(unread.size(), SEGMENTS_REALIGNED_PER_PIECE, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      StoredTranscriptSegment& s = segments[unread[i]];
      s.words = workspace::read_stored_words((*sources)[unread[i]].words_json);
      realign_word_texts(s);
    }
  });
  if (auto st = fill_row(out.record, row); !st) return failure(std::move(st.error()));
  out.record.speakers = std::move(*speakers);
  out.record.segments = std::move(segments);
  out.words_json.clear();
  out.words_json.reserve(sources->size());
  // Runs after the parsing above, which still reads these strings from `sources`; moving them out
  // earlier would leave it nothing to parse.
  for (std::size_t i = 0; i < sources->size(); ++i) {
    out.words_json.emplace(out.record.segments[i].id, std::move((*sources)[i].words_json));
  }
  return {};
}

// One segment read whole into the copy: its row, words and marks; nothing when it is gone.
Result<std::optional<StoredTranscriptSegment>> read_segment_whole(db::Connection& conn, std::int64_t transcript_id,
                                                                  std::int32_t segment_id, StoredWords& words_json) {
  auto source = workspace::load_stored_segment_source(conn, transcript_id, segment_id);
  if (!source) return failure(std::move(source.error()));
  // A segment that no longer exists also loses its words entry, so the map does not keep text for
  // an id the record has dropped.
  if (!*source) {
    words_json.erase(segment_id);
    return std::optional<StoredTranscriptSegment>{};
  }
  StoredTranscriptSegment segment = std::move((*source)->segment);
  std::vector<TranscriptTextRangeRecord> ranges[2];
  for (auto table : {workspace::MarkTable::DeletedTextRanges, workspace::MarkTable::HighlightedTextRanges}) {
    auto marks = workspace::load_transcript_marks(conn, table, transcript_id, segment.id);
    if (!marks) return failure(std::move(marks.error()));
    // The comparison serves as the array index: false puts deleted ranges in slot 0, true puts
    // highlighted ranges in slot 1. The finish_segment call below relies on that order.
    ranges[table == workspace::MarkTable::HighlightedTextRanges] = std::move(*marks);
  }
  segment.words = workspace::read_stored_words((*source)->words_json);
  finish_segment(segment, std::move(ranges[0]), std::move(ranges[1]));
  // The string is moved into the map only after it has been parsed above. It replaces any older
  // entry, so the next full read compares against what these words really came from.
  words_json[segment.id] = std::move((*source)->words_json);
  return std::optional<StoredTranscriptSegment>{std::move(segment)};
}

// Orders by segment index, then by id when two indexes are equal: index 3 with id 9 comes before
// index 3 with id 12. The tie-break gives the merge below one definite order.
bool in_load_order(const StoredTranscriptSegment& a, const StoredTranscriptSegment& b) {
  return a.segment_index != b.segment_index ? a.segment_index < b.segment_index : a.id < b.id;
}

// The segments after an edit that changed, made or removed only the named ones, renumbering the
// others as its shift says: the named ones are read again, the others renumbered in place.
Status refresh_named_segments(db::Connection& conn, KeptCopy& copy, const TranscriptChange& edit) {
  // A set, so a segment named twice by the edit is read and inserted once.
  const std::unordered_set<std::int32_t> named(edit.segments.begin(), edit.segments.end());
  std::vector<StoredTranscriptSegment> fresh;
  for (const std::int32_t id : named) {
    auto whole = read_segment_whole(conn, edit.transcript_id, id, copy.words_json);
    if (!whole) return failure(std::move(whole.error()));
    if (*whole) fresh.push_back(std::move(**whole));
  }
  std::sort(fresh.begin(), fresh.end(), in_load_order);
  // The others keep their order through the shift, so the fresh ones are merged in at their places.
  std::vector<StoredTranscriptSegment> out;
  out.reserve(copy.record.segments.size() + fresh.size());
  auto next = fresh.begin();
  for (StoredTranscriptSegment& s : copy.record.segments) {
    // The old version of a named segment is dropped here. Its new version, if it still exists,
    // comes from `fresh`; a removed segment has none and so disappears.
    if (named.contains(s.id)) continue;
    // The shift has to come before the comparison, because the fresh segments already carry their
    // new indexes. Say segment 7 at index 4 is split and the new segment 20 takes index 5, with
    // above 4 and by 1: segment 8 moves from 5 to 6, and both fresh segments then go in ahead of
    // it.
    if (edit.shift && s.segment_index > edit.shift->above) s.segment_index += edit.shift->by;
    for (; next != fresh.end() && in_load_order(*next, s); ++next) out.push_back(std::move(*next));
    out.push_back(std::move(s));
  }
  // Fresh segments that sort after the last unnamed one are still waiting, as are all of them when
  // the edit named every segment in the copy.
  for (; next != fresh.end(); ++next) out.push_back(std::move(*next));
  copy.record.segments = std::move(out);
  return {};
}

// The segments as they are after an edit that changed the named ones and moved others: those (and
// any the copy lacks) read whole, every other one taken from the copy with its index, times and
// speaker read again.
Status refresh_all_segments(db::Connection& conn, KeptCopy& copy, const TranscriptChange& edit) {
  auto outlines = workspace::load_segment_outlines(conn, edit.transcript_id);
  if (!outlines) return failure(std::move(outlines.error()));
  std::vector<StoredTranscriptSegment>& kept = copy.record.segments;
  std::unordered_map<std::int32_t, std::size_t> position;
  position.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) position.emplace(kept[i].id, i);
  const std::unordered_set<std::int32_t> reread(edit.segments.begin(), edit.segments.end());
  std::vector<StoredTranscriptSegment> out;
  out.reserve(outlines->size());
  StoredWords words_json;
  words_json.reserve(outlines->size());
  // The result follows the order of the outlines, so no sort is needed. A kept segment that has no
  // outline is never visited and drops out of the record.
  for (StoredTranscriptSegment& outline : *outlines) {
    const auto at = position.find(outline.id);
    if (at == position.end() || reread.contains(outline.id)) {
      // Gone when a writer deleted it since the outlines were read.
      auto whole = read_segment_whole(conn, edit.transcript_id, outline.id, copy.words_json);
      if (!whole) return failure(std::move(whole.error()));
      if (!*whole) continue;
      out.push_back(std::move(**whole));
    } else {
      // Text, words and marks come along with the kept segment; only the fields an edit may move
      // without naming the segment are overwritten from the outline.
      StoredTranscriptSegment s = std::move(kept[at->second]);
      s.segment_index = outline.segment_index;
      s.speaker_id = outline.speaker_id;
      s.speaker_name = std::move(outline.speaker_name);
      s.start_ms = outline.start_ms;
      s.end_ms = outline.end_ms;
      out.push_back(std::move(s));
    }
    // For a segment read again, read_segment_whole has just put the new string into the copy's
    // map, so both branches can move their string from there. Strings of vanished segments stay
    // behind in the old map, which is replaced below.
    words_json.emplace(outline.id, std::move(copy.words_json[outline.id]));
  }
  kept = std::move(out);
  copy.words_json = std::move(words_json);
  return {};
}

// The last few records built, most recently used first.
constexpr std::size_t KEPT_COPIES = 4;

// The shared list and its mutex. `find` expects the caller to hold the lock, while `take` and
// `keep` lock it themselves and so must not be called with it held.
struct KeptCopies {
  std::mutex lock;
  std::list<KeptCopy> copies;

  // Under the lock.
  std::list<KeptCopy>::iterator find(const std::filesystem::path& database, std::string_view media_key) {
    for (auto it = copies.begin(); it != copies.end(); ++it) {
      if (it->database == database && it->media_key == media_key) {
        // Splicing relinks the node without moving the record, which makes a hit cheap and keeps
        // the least recently used copy at the back, where `keep` drops it.
        copies.splice(copies.begin(), copies, it);
        return copies.begin();
      }
    }
    return copies.end();
  }

  // The copy out of the list, for a reader that replaces it.
  std::optional<KeptCopy> take(const std::filesystem::path& database, std::string_view media_key) {
    const std::lock_guard guard(lock);
    auto it = find(database, media_key);
    if (it == copies.end()) return std::nullopt;
    std::optional<KeptCopy> out{std::move(*it)};
    copies.erase(it);
    return out;
  }

  void keep(KeptCopy copy) {
    const std::lock_guard guard(lock);
    // Another thread may have kept a copy for the same media file since this one was taken out.
    // Removing it first keeps at most one copy per database and media key.
    if (auto it = find(copy.database, copy.media_key); it != copies.end()) copies.erase(it);
    copies.push_front(std::move(copy));
    // Adding a fifth record drops the one at the back, so the list never holds more than four once
    // the lock is released.
    if (copies.size() > KEPT_COPIES) copies.pop_back();
  }
};

// A function-local static is built once, on first use, even when several threads arrive together.
KeptCopies& kept_copies() {
  static KeptCopies copies;
  return copies;
}

// The row names the transcript and the generation the copy was stamped with.
bool current(const KeptCopy& copy, const workspace::TranscriptRow& row) {
  // A row without a generation never matches, since nothing would show that its data had changed.
  return copy.transcript_id == row.id && row.generation && copy.generation == *row.generation &&
         copy.record.media_file_id == row.media_file_id && copy.record.updated_at == row.updated_at;
}

// Reads the whole record and keeps it (not from inside a transaction, which could still roll back),
// with the words of the copy it replaces where they are still what is stored.
Result<std::optional<StoredTranscriptRecord>> read_and_keep(db::Connection& conn, std::string media_key,
                                                            workspace::TranscriptRow row) {
  // When nothing will be kept, the list is left alone: the earlier copy is not taken out, so it
  // stays available to other readers.
  const bool keeping = row.generation && !conn.in_transaction();
  std::optional<KeptCopy> earlier;
  if (keeping) earlier = kept_copies().take(conn.path(), media_key);
  // The generation comes from the row loaded before the segments. A write that lands during the
  // read leaves the stamp behind the store, and the next load then reads again.
  KeptCopy read{conn.path(), std::move(media_key), row.id, row.generation.value_or(0), {}, {}};
  // The read may move words out of `earlier`. If it fails, that copy is discarded with this
  // function and the next load starts without one.
  if (auto st = read_whole(conn, row, read, earlier ? &*earlier : nullptr); !st) return failure(std::move(st.error()));
  if (!keeping) return std::optional<StoredTranscriptRecord>{std::move(read.record)};
  // Copied before the record moves into the list, because the caller and the list each need their
  // own.
  std::optional<StoredTranscriptRecord> answer{read.record};
  kept_copies().keep(std::move(read));
  return answer;
}

// The media key is returned with the row so that callers can look up the kept copy without
// resolving the path again. An empty row means the media file has no transcript.
struct LatestRow {
  std::string media_key;
  std::optional<workspace::TranscriptRow> row;
};

Result<LatestRow> latest_row(db::Connection& conn, const std::string& media_file_path) {
  auto key = workspace::media_file_key(media_file_path);
  if (!key) return failure(std::move(key.error()));
  auto row = workspace::load_latest_transcript_row(conn, *key);
  if (!row) return failure(std::move(row.error()));
  return LatestRow{std::move(*key), std::move(*row)};
}

}  // namespace

void realign_word_texts(StoredTranscriptSegment& segment) {
  if (!segment.words || segment.words->empty()) return;
  std::vector<std::string_view> pieces;
  pieces.reserve(segment.words->size());
  for (const auto& w : *segment.words) pieces.push_back(w.word);
  auto cut = text::realign_pieces(pieces, segment.text);
  // Without a cut the words keep the texts they had.
  if (!cut) return;
  // The i-th piece belongs to the i-th word. Only the text is replaced, so word ids and times are
  // unaffected.
  for (std::size_t i = 0; i < cut->size(); ++i) (*segment.words)[i].word = std::move((*cut)[i]);
}

Result<std::optional<StoredTranscriptRecord>> load_stored_transcript(db::Connection& conn,
                                                                     const std::string& media_file_path) {
  auto latest = latest_row(conn, media_file_path);
  if (!latest) return failure(std::move(latest.error()));
  if (!latest->row) return std::optional<StoredTranscriptRecord>{};
  {
    KeptCopies& kept = kept_copies();
    const std::lock_guard guard(kept.lock);
    auto copy = kept.find(conn.path(), latest->media_key);
    if (copy != kept.copies.end() && current(*copy, *latest->row)) {
      // The record is copied while the lock is held, since another thread could refresh or drop
      // this copy as soon as it is released.
      return std::optional<StoredTranscriptRecord>{copy->record};
    }
  }
  return read_and_keep(conn, std::move(latest->media_key), std::move(*latest->row));
}

Result<std::optional<StoredTranscriptRecord>> load_stored_transcript_after_edit(db::Connection& conn,
                                                                                const std::string& media_file_path,
                                                                                const TranscriptChange& edit) {
  auto latest = latest_row(conn, media_file_path);
  if (!latest) return failure(std::move(latest.error()));
  if (!latest->row) return std::optional<StoredTranscriptRecord>{};
  workspace::TranscriptRow& row = *latest->row;
  // Patching needs the edited transcript to be the newest one, a generation from both ends of the
  // edit, and no open transaction. Failing any of these, the full read at the end answers instead.
  if (row.id == edit.transcript_id && edit.generation_before && edit.generation_after && !conn.in_transaction()) {
    KeptCopies& kept = kept_copies();
    const std::lock_guard guard(kept.lock);
    auto copy = kept.find(conn.path(), latest->media_key);
    // Compared with the generation before the edit rather than through `current`, because the row
    // already carries the later one. With a copy at 7 and an edit from 7 to 9, the copy is
    // patched; a copy at 6 missed a write and is not.
    if (copy != kept.copies.end() && copy->transcript_id == row.id && copy->generation == *edit.generation_before) {
      Status st;
      if (!edit.speakers_kept) {
        auto speakers = workspace::load_transcript_speakers(conn, row.id);
        if (speakers) copy->record.speakers = std::move(*speakers);
        else st = failure(std::move(speakers.error()));
      }
      // Each step runs only if the one before succeeded. Refreshing the row's fields also renews
      // the update time, which `current` compares on the next load.
      if (st) st = fill_row(copy->record, row);
      if (st)
        st = edit.others_moved ? refresh_all_segments(conn, *copy, edit) : refresh_named_segments(conn, *copy, edit);
      if (!st) {
        // A failed refresh may have moved segments or strings out of the copy already, so it is
        // removed rather than left for another reader.
        kept.copies.erase(copy);
        return failure(std::move(st.error()));
      }
      // The edit's own generation, not the row's: a writer that came after it is not in this copy.
      copy->generation = *edit.generation_after;
      return std::optional<StoredTranscriptRecord>{copy->record};
    }
  }
  return read_and_keep(conn, std::move(latest->media_key), std::move(row));
}

std::optional<workspace::WordPlace> find_kept_word(const db::Connection& conn, const std::string& media_file_path,
                                                   std::int64_t transcript_id, std::int64_t generation,
                                                   std::int32_t word_id) {
  auto key = workspace::media_file_key(media_file_path);
  if (!key) return std::nullopt;
  KeptCopies& kept = kept_copies();
  const std::lock_guard guard(kept.lock);
  auto copy = kept.find(conn.path(), *key);
  // No match gives the same empty answer as an unknown word, so a caller cannot take it as proof
  // that the word does not exist.
  if (copy == kept.copies.end() || copy->transcript_id != transcript_id || copy->generation != generation) {
    return std::nullopt;
  }
  // The first in the stored rows' order, by segment id, as the lookup in the store finds it.
  std::optional<workspace::WordPlace> found;
  for (const StoredTranscriptSegment& s : copy->record.segments) {
    // The record is ordered by index, not by id, so a hit does not end the search. With a hit in
    // segment 12, segment 9 further on is still searched and would win, while segment 15 is
    // skipped.
    if (!s.words || (found && found->segment_id < s.id)) continue;
    for (std::size_t i = 0; i < s.words->size(); ++i) {
      if ((*s.words)[i].id == word_id) {
        found = workspace::WordPlace{s.id, static_cast<std::int64_t>(i)};
        break;
      }
    }
  }
  return found;
}

Result<std::optional<StoredTranscriptRecord>> load_workspace_media_transcript(std::int32_t workspace_id,
                                                                              const std::string& media_file_path) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  return load_stored_transcript(databases->main(), media_file_path);
}

}  // namespace tamrix::transcript
