/*
 * Finds pauses, fillers, repeats and retakes in a stored transcript and records them as deletion
 * marks. smart_remove_transcript_words drives the run: it loads the settings and the record, turns
 * the record into borrowed views, and passes them to find_removals while a second thread reads the
 * subtitle vectors. The findings then lose whatever is already deleted, are split into fillers and
 * duplicates, and go to store_marks. The record loaded at the start has to outlive the views and
 * the reading thread, since both look into it. When something was marked, the record is loaded
 * again after the commit so that the answer shows the new marks.
 */
#include "editing/smart_removal.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "asr/speech_utils.hpp"
#include "db/database_files.hpp"
#include "editing/removal_rules.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcript_marks.hpp"

namespace tamrix::editing {
namespace {

// Both ends are allowed values, and low must not exceed high, because std::clamp is undefined
// otherwise.
struct Range {
  std::int32_t low;
  std::int32_t high;
};
// Out-of-range settings are pulled to the nearest limit rather than refused: a duplicate
// min_length of 1 becomes 2, and a max_frequency of 50 becomes 20.
constexpr Range MIN_DURATION_RANGE{0, 10000};
constexpr Range PADDING_RANGE{0, 3000};
constexpr Range OFFSET_RANGE{0, 3000};
constexpr Range MIN_LENGTH_RANGE{2, 40};
constexpr Range MAX_FREQUENCY_RANGE{2, 20};

void clamp_into(std::int32_t& value, Range range) { value = std::clamp(value, range.low, range.high); }

// Letters and digits only, lower-cased: how a found range and a filler word are compared.
std::string letters_and_digits(std::string_view text) {
  // "Um," and "u-m" both come out as "um", so punctuation and case do not affect the comparison.
  std::string kept;
  // The loop has no step of its own: decode_scalar moves pos past the character it has read, which
  // may be several bytes long.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_scalar(text, pos);
    if (asr::is_alphanumeric(c)) text::append_scalar(kept, c);
  }
  return text::to_lower(kept);
}

// The subtitle vectors of the transcript's segments, from the workspace's vector database (never
// created here).
Result<SegmentEmbeddings> read_segment_embeddings(workspace::WorkspaceDatabases& databases,
                                                  const std::vector<SegmentView>& segments) {
  auto conn = databases.existing_vector();
  if (!conn) return failure(std::move(conn.error()));
  // A missing database is a failure here, but the command turns it into a warning and carries on
  // with the text detectors.
  if (*conn == nullptr)
    return failure("Failed to read vector database metadata " + db::vector_database_path(databases.root()).string() +
                   ": No such file or directory");
  // One slot per segment, at the same index as its view. A segment without a stored vector keeps
  // an empty one, so the positions never shift.
  SegmentEmbeddings vectors(segments.size());
  if (segments.empty()) return vectors;
  std::vector<std::int64_t> ids;
  ids.reserve(segments.size());
  for (const SegmentView& s : segments) ids.push_back(s.id);
  auto rows = workspace::load_subtitle_embeddings(**conn, ids);
  if (!rows) return failure(std::move(rows.error()));
  // The rows are checked before the next loop moves their embeddings out.
  if (auto checked = workspace::check_subtitle_embeddings(*rows); !checked) return failure(std::move(checked.error()));
  std::unordered_map<std::int64_t, std::vector<float>> by_id;
  // If two rows carry the same segment id, the later one wins.
  for (auto& row : *rows) by_id.insert_or_assign(row.segment_id, std::move(row.embedding));
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (auto it = by_id.find(segments[i].id); it != by_id.end()) vectors[i] = it->second;
  return vectors;
}

using DeletedBySegment = std::map<std::int32_t, std::vector<OffsetSpan>>;

// Keyed by segment id. A segment with nothing deleted gets no entry, because the key is created
// only inside the inner loop; without_deleted relies on that to return such findings whole.
DeletedBySegment deleted_ranges_of(const transcript::StoredTranscriptRecord& record) {
  DeletedBySegment out;
  for (const auto& s : record.segments)
    for (const auto& r : s.deleted_ranges) out[s.id].emplace_back(r.start_offset, r.end_offset);
  return out;
}

// One finding can come back as several pieces, or as none when all of it is already deleted, so
// callers loop over the answer.
std::vector<TranscriptTextRangeInput> without_deleted(const TranscriptTextRangeInput& range,
                                                      const DeletedBySegment& deleted) {
  const auto it = deleted.find(range.segment_id);
  if (it == deleted.end()) return {range};
  return subtract_existing_ranges(range, it->second);
}

// The marks of one run, written in one transaction. Each writer nests a savepoint in it, and under a
// savepoint SQLite keeps every statement's page images until the commit: a thousand marks make megabytes
// of statement journal, which would spill into a temporary file written page by page. This command's
// connection keeps its temporary data in memory instead (the database's own journal is untouched).
Status store_marks(db::Connection& conn, std::int64_t transcript_id,
                   const std::vector<TranscriptTextRangeInput>& fillers,
                   const std::vector<TranscriptTextRangeInput>& duplicates, const std::vector<std::string>& gap_keys) {
  // This comes before the transaction opens, since SQLite can refuse to change the temporary
  // storage while one is active.
  if (auto st = conn.exec("PRAGMA temp_store = MEMORY"); !st)
    return failure("Failed to store smart cleanup marks: " + st.error());
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to store smart cleanup marks: " + tx.error());
  if (!fillers.empty())
    if (auto st = workspace::insert_deleted_text_ranges(conn, transcript_id, fillers, workspace::REMOVAL_TYPE_FILLER);
        !st)
      return st;
  if (!duplicates.empty())
    if (auto st =
            workspace::insert_deleted_text_ranges(conn, transcript_id, duplicates, workspace::REMOVAL_TYPE_DUPLICATE);
        !st)
      return st;
  if (!gap_keys.empty())
    if (auto st = workspace::insert_deleted_gaps(conn, transcript_id, gap_keys); !st) return st;
  // Reached only when each writer that had something to store has succeeded; an earlier failure
  // returns without committing.
  if (auto st = tx->commit(); !st) return failure("Failed to store smart cleanup marks: " + st.error());
  return {};
}

}  // namespace

RemoveWordsSettings normalize_remove_words_settings(RemoveWordsSettings s) {
  clamp_into(s.pause.min_duration_ms, MIN_DURATION_RANGE);
  clamp_into(s.pause.prefix_padding_ms, PADDING_RANGE);
  clamp_into(s.pause.suffix_padding_ms, PADDING_RANGE);
  clamp_into(s.filler.prefix_offset, OFFSET_RANGE);
  clamp_into(s.filler.suffix_offset, OFFSET_RANGE);
  clamp_into(s.duplicate.min_length, MIN_LENGTH_RANGE);
  clamp_into(s.duplicate.max_frequency, MAX_FREQUENCY_RANGE);
  clamp_into(s.duplicate.prefix_offset, OFFSET_RANGE);
  clamp_into(s.duplicate.suffix_offset, OFFSET_RANGE);
  // Blank words go before the emptiness test below, so a list holding nothing but spaces also
  // falls back to the default words.
  s.filler.words = text::distinct_trimmed_texts(s.filler.words);
  if (s.filler.words.empty()) s.filler.words = settings::default_remove_words_settings().filler.words;
  return s;
}

Result<RemoveWordsSettings> read_remove_words_settings(const settings::AppPaths& app) {
  auto stored = settings::load_remove_words_settings(app);
  if (!stored) return failure(std::move(stored.error()));
  return normalize_remove_words_settings(std::move(*stored));
}

std::vector<SegmentView> segment_views(const transcript::StoredTranscriptRecord& record) {
  std::vector<SegmentView> views;
  views.reserve(record.segments.size());
  for (const auto& s : record.segments) {
    // An empty word list is treated like a missing one: both give a null pointer, so a detector
    // has one case to test. The pointer leads into the record, which must not change while the
    // views are in use.
    const auto* words = s.words && !s.words->empty() ? &*s.words : nullptr;
    views.push_back({s.text, words, s.id, s.start_ms, s.end_ms, s.speaker_id});
  }
  return views;
}

RemovalFindings find_removals(const std::vector<SegmentView>& segments, const SegmentEmbeddings* vectors,
                              const RemoveWordsSettings& settings) {
  // The vectors are already at hand, so the supplier just returns the pointer; null still skips
  // the vector detector.
  return find_removals(
      segments, [vectors] { return vectors; }, settings);
}

RemovalFindings find_removals(const std::vector<SegmentView>& segments,
                              const std::function<const SegmentEmbeddings*()>& vectors,
                              const RemoveWordsSettings& settings) {
  // Gap keys come from this first step alone; the retake detectors below are given only the ranges
  // and add to them.
  RemovalFindings findings = detect_repeats_and_fillers(segments, settings);
  // The supplier is called once, on the caller's thread, and may block. What it points to must
  // stay alive until the detector below returns.
  if (const SegmentEmbeddings* read = vectors())
    detect_similar_segment_retakes(findings.ranges, segments, *read, settings.duplicate);
  detect_text_retakes(findings.ranges, segments, settings.duplicate);
  return findings;
}

bool is_filler_range(const TranscriptTextRangeInput& range, const FillerSettings& settings) {
  // The whole range has to spell one filler word. With "um" in the list, "Um," matches, while "um
  // so" becomes "umso" and does not.
  const std::string spelled = letters_and_digits(range.text);
  return std::any_of(settings.words.begin(), settings.words.end(),
                     [&](const std::string& w) { return letters_and_digits(w) == spelled; });
}

Result<SmartRemoveTranscriptWordsResult> smart_remove_transcript_words(const settings::AppPaths& app,
                                                                       std::int32_t workspace_id,
                                                                       const std::string& media_file_path) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto settings = read_remove_words_settings(app);
  if (!settings) return failure(std::move(settings.error()));
  db::Connection& conn = databases->main();
  auto loaded = transcript::load_stored_transcript(conn, media_file_path);
  if (!loaded) return failure(std::move(loaded.error()));
  if (!*loaded) return failure(std::string(workspace::TRANSCRIPT_NOT_FOUND));
  const transcript::StoredTranscriptRecord& record = **loaded;
  const auto views = segment_views(record);

  // The vectors come from the other database (its own connection): reading them takes about as long as
  // the text detectors that go first, so the two overlap. The future waits for the thread however this
  // call ends.
  std::future<Result<SegmentEmbeddings>> reading =
      std::async(std::launch::async, [&] { return read_segment_embeddings(*databases, views); });
  // Declared outside the supplier because find_removals keeps using the pointer into it after the
  // supplier has returned.
  std::optional<Result<SegmentEmbeddings>> vectors;
  const RemovalFindings findings = find_removals(
      views,
      [&]() -> const SegmentEmbeddings* {
        // A future gives up its result only once, which is enough because find_removals asks for
        // the vectors a single time.
        vectors = reading.get();
        if (*vectors) return &**vectors;
        log::warn(SMART_REMOVAL_LOG_TARGET,
                  "Subtitle vector cleanup unavailable, using text matching: " + vectors->error());
        return nullptr;
      },
      *settings);

  auto stored_keys = workspace::load_deleted_gap_keys(conn, record.transcript_id);
  if (!stored_keys) return failure(std::move(stored_keys.error()));

  const DeletedBySegment deleted = deleted_ranges_of(record);
  // The texts are views into the record. If an id occurs twice, the first segment's text is kept.
  std::unordered_map<std::int32_t, std::string_view> segment_texts;
  for (const auto& s : record.segments) segment_texts.try_emplace(s.id, s.text);

  // Fillers are stored as found; the rest take their closing punctuation with them. The answer
  // lists exactly what is stored, in the order found, so unmarking it undoes the run.
  SmartRemoveTranscriptWordsResult result;
  std::vector<TranscriptTextRangeInput> fillers, duplicates;
  for (const auto& found : findings.ranges) {
    for (auto& piece : without_deleted(found, deleted)) {
      if (is_filler_range(piece, settings->filler)) {
        // Copied for the store first, then moved into the answer; the other order would store an
        // emptied piece.
        fillers.push_back(piece);
        result.deleted_text_ranges.push_back(std::move(piece));
        continue;
      }
      const auto text = segment_texts.find(piece.segment_id);
      if (text == segment_texts.end()) continue;
      // Cut a second time, because the added punctuation may reach into text that is already
      // deleted even though the piece itself did not.
      for (auto& stored : without_deleted(append_trailing_punctuation(std::move(piece), text->second), deleted)) {
        duplicates.push_back(stored);
        result.deleted_text_ranges.push_back(std::move(stored));
      }
    }
  }
  const std::set<std::string> known(stored_keys->begin(), stored_keys->end());
  // Keys that are already stored are left out, so the answer names only the gaps this run adds.
  result.deleted_gap_keys = text::texts_not_in_set(findings.gap_keys, known);

  if (auto st = store_marks(conn, record.transcript_id, fillers, duplicates, result.deleted_gap_keys); !st)
    return failure(std::move(st.error()));

  if (!result.deleted_text_ranges.empty() || !result.deleted_gap_keys.empty()) {
    auto again = transcript::load_stored_transcript(conn, media_file_path);
    if (!again) return failure(std::move(again.error()));
    if (!*again) return failure("Transcript row was not found after smart cleanup");
    result.record = std::move(**again);
  } else {
    // Nothing was marked, so the record read at the start is still current and a second load is
    // saved.
    result.record = record;
  }
  // Read after the commit, so this list holds the gaps deleted earlier as well as the new ones.
  auto persisted = workspace::load_deleted_gap_keys(conn, record.transcript_id);
  if (!persisted) return failure(std::move(persisted.error()));
  result.persisted_deleted_gap_keys = std::move(*persisted);
  return result;
}

}  // namespace tamrix::editing
