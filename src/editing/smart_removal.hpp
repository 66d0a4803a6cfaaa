// Smart removal: one command that cleans the newest transcription of a media file. It marks the
// long silences between segments as deleted gaps, and filler words, repeated words and phrases and
// retakes as deleted text ranges, tuned by "settings.remove_words".
//
// The detectors run one after another on the stored transcript: pauses, fillers and repeats
// (repeat_detection), then retakes by subtitle vectors when the workspace's vector database holds
// them (a vector database that cannot be read only costs that detector, with a warning), then
// retakes by text, which merges everything found per segment. What the transcript already has
// deleted is cut out of every finding, so a second run stores nothing new. The findings are written
// through the transcript marks store as the user's own marks are, fillers (a range whose letters and
// digits spell a filler word) with removal type "filler", everything else as "duplicate" with its
// closing punctuation, and the new gap keys, all in one transaction: the ranges and keys the command
// answers with are exactly the rows it stored, so unmarking them takes the transcript back to where
// it was.
//
// Thread-safety: no state; each call opens its own connections. The command reads the subtitle vectors on
// a thread of its own while the text detectors run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editing/repeat_detection.hpp"
#include "editing/retake_detection.hpp"
#include "records/fields.hpp"
#include "records/transcript.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::editing {

inline constexpr std::string_view SMART_REMOVAL_LOG_TARGET = "tamrix_lib::commands::transcription";

// Every number clamped into its range; filler words trimmed, blank ones and later case-insensitive
// copies dropped, the default list when none is left.
RemoveWordsSettings normalize_remove_words_settings(RemoveWordsSettings settings);
// The stored settings, normalised; only a failing configuration store is a failure.
Result<RemoveWordsSettings> read_remove_words_settings(const settings::AppPaths& app);

// One view per stored segment, in record order, borrowing from the record.
std::vector<SegmentView> segment_views(const transcript::StoredTranscriptRecord& record);

// Every detector in order: what a run would mark (ranges merged per segment, and gap keys), before
// anything already deleted is cut out.
RemovalFindings find_removals(const std::vector<SegmentView>& segments, const SegmentEmbeddings* vectors,
                              const RemoveWordsSettings& settings);
// The same, with the subtitle vectors asked for only once the pauses, fillers and repeats are found (they
// need none), so that they can be read meanwhile; nothing (a null pointer) skips the retakes by vectors.
RemovalFindings find_removals(const std::vector<SegmentView>& segments,
                              const std::function<const SegmentEmbeddings*()>& vectors,
                              const RemoveWordsSettings& settings);

// A found range's letters and digits, lower-cased, spell one of the filler words.
bool is_filler_range(const TranscriptTextRangeInput& range, const FillerSettings& settings);

struct SmartRemoveTranscriptWordsResult {
  transcript::StoredTranscriptRecord record;
  std::vector<transcript::TranscriptTextRangeInput> deleted_text_ranges;
  std::vector<std::string> deleted_gap_keys;
  std::vector<std::string> persisted_deleted_gap_keys;
};

Result<SmartRemoveTranscriptWordsResult> smart_remove_transcript_words(const settings::AppPaths& app,
                                                                       std::int32_t workspace_id,
                                                                       const std::string& media_file_path);

}  // namespace tamrix::editing

template <>
struct tamrix::records::Fields<tamrix::editing::SmartRemoveTranscriptWordsResult> {
  using T = tamrix::editing::SmartRemoveTranscriptWordsResult;
  static constexpr std::string_view name = "SmartRemoveTranscriptWordsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/editing/smart_removal.hpp");
  static constexpr auto list = std::tuple{
      field("record", &T::record),
      field("deletedTextRanges", &T::deleted_text_ranges),
      field("deletedGapKeys", &T::deleted_gap_keys),
      field("persistedDeletedGapKeys", &T::persisted_deleted_gap_keys),
  };
};
