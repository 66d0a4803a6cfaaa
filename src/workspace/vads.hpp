// Voice-activity store: the table vads of a workspace database, the speech intervals of a media
// file in seconds on the file's own time line, with their order, the transcript they came from and
// the emotion analysis of each interval.
//
// A video's rows are always replaced as a whole, inside one transaction, so they carry
// segment_index 0, 1, 2, ... in the order given, one transcript_id and one created_at. The emotion
// columns are written only by update_vad_emotions, which checks every update before it writes any
// and then stores all of them or none. When a video has no rows yet, load_or_restore_video_vads
// restores them from the newest transcription's document.
//
// Every failure is a translated "rust.vad.error.*" message.
//
// Thread-safety: no state; callers on the same file are serialised by SQLite. The restore reads
// and then replaces without a lock of its own: two concurrent restores store the same ranges twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/media_time.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// A speech interval in seconds.
using VadRange = media_time::SecondsSpan;

// One vads row.
struct VadWire {
  std::int64_t id = 0;
  std::int64_t video_id = 0;
  std::int32_t segment_index = 0;  // 32-bit, as the emotion sidecar exchanges it
  double start_time = 0;
  double end_time = 0;
  std::optional<std::int64_t> speaker_id;
  std::optional<double> confidence;
  std::optional<std::int32_t> channel_index;
  std::optional<std::string> emotion;
  std::optional<double> emotion_confidence;
  std::optional<double> valence;
  std::optional<double> arousal;
  std::optional<double> dominance;
};

// The analysis values of one row that the checks look at (the emotion label is not checked).
struct VadAnalysisUpdate {
  std::optional<std::int64_t> speaker_id;
  std::optional<std::string> emotion;
  std::optional<double> emotion_confidence;
  std::optional<double> valence;
  std::optional<double> arousal;
  std::optional<double> dominance;
};

// The checks an analysis update of row `id` must pass before it is written.
Status check_vad_analysis_update(std::int64_t id, const VadAnalysisUpdate& update);
// Ids of the rows that overlap the span [start, end) strictly, in row order; an unusable span
// (not finite, or start not before end) selects nothing.
std::vector<std::int64_t> vads_overlapping(const std::vector<VadWire>& rows, double start, double end);
// The translated message of a "rust.vad.error.*" key with the database error as {{error}}.
std::string vad_error_from_db(std::string_view key, std::string_view error);

// Replaces every row of the video by the ranges, in order, in one transaction.
Status replace_video_vads(db::Connection& conn, std::int64_t video_id, std::optional<std::int64_t> transcript_id,
                          const std::vector<VadRange>& ranges, std::int64_t created_at);
// The video's rows ordered by segment_index, then id.
Result<std::vector<VadWire>> load_video_vads(db::Connection& conn, std::int64_t video_id);
// Stores the ranges only when the video has no rows; stored rows win.
Status store_vads_if_missing(db::Connection& conn, const std::vector<VadRange>& ranges, std::int64_t video_id,
                             std::optional<std::int64_t> transcript_id, std::int64_t created_at);
// Points every row of the video at the transcript. Failures: "rust.vad.error.invalid_id" for an id
// below 1, "rust.vad.error.update_transcript_failed" with the database error.
Status link_video_vads_to_transcript(db::Connection& conn, std::int64_t video_id, std::int64_t transcript_id);
// Writes the emotion columns of the video's rows (all or none); returns the number of updates.
Result<std::size_t> update_vad_emotions(db::Connection& conn, std::int64_t video_id,
                                        const std::vector<VadWire>& updates);
// The ranges restored from the newest transcription when the table has none.
Result<std::vector<VadWire>> load_or_restore_video_vads(db::Connection& conn, std::int64_t video_id);
// Ids of the transcript's ranges that overlap [start_ms, end_ms), in segment order.
Result<std::vector<std::int64_t>> find_overlapping_vad_ids(db::Connection& conn, std::int64_t transcript_id,
                                                           std::int64_t start_ms, std::int64_t end_ms);

// Opens an existing workspace database with the default options (not created, no script run).
Result<db::Connection> open_existing_workspace_database(const std::filesystem::path& database_path);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::VadWire> {
  using T = tamrix::workspace::VadWire;
  static constexpr std::string_view name = "VadWire";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("videoId", &T::video_id),
      field("segmentIndex", &T::segment_index),
      field("startTime", &T::start_time),
      field("endTime", &T::end_time),
      field("speakerId", &T::speaker_id),
      field("confidence", &T::confidence),
      field("channelIndex", &T::channel_index),
      field("emotion", &T::emotion),
      field("emotionConfidence", &T::emotion_confidence),
      field("valence", &T::valence),
      field("arousal", &T::arousal),
      field("dominance", &T::dominance),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::VadWire> {
  static constexpr std::string_view table = "vads";
};
