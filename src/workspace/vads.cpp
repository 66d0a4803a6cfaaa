#include "workspace/vads.hpp"

#include <cmath>

#include "db/database.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "records/transcript_document.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::workspace {
namespace {

// The newest transcription of a video, whose document the restore reads.
struct NewestTranscription {
  std::int64_t id = 0;
  std::string raw_result_json;
  std::int64_t updated_at = 0;
};

}  // namespace
}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::NewestTranscription> {
  using T = tamrix::workspace::NewestTranscription;
  static constexpr std::string_view name = "NewestTranscription";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("raw_result_json", &T::raw_result_json),
      field("updated_at", &T::updated_at),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::NewestTranscription> {
  static constexpr std::string_view table = "transcripts";
};

namespace tamrix::workspace {
namespace {

std::unexpected<std::string> vad_failure(std::string_view key, std::string_view error) {
  return failure(vad_error_from_db(key, error));
}

std::optional<std::string> trimmed_emotion(const std::optional<std::string>& emotion) {
  if (!emotion) return std::nullopt;
  const std::string_view t = text::trim(*emotion);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Result<std::optional<NewestTranscription>> newest_transcription(db::Connection& conn, std::int64_t video_id) {
  auto st = conn.prepare("SELECT " + db::select_list<NewestTranscription>() +
                         " FROM transcripts WHERE media_file_id = ? AND task_type = "
                         "'transcription' ORDER BY updated_at DESC, id DESC LIMIT 1");
  if (!st) return vad_failure("rust.vad.error.query_failed", st.error());
  st->bind(1, video_id);
  auto row = st->step();
  if (!row) return vad_failure("rust.vad.error.query_failed", row.error());
  if (!*row) return std::optional<NewestTranscription>{};
  auto newest = db::read_row<NewestTranscription>(*st);
  if (!newest) return vad_failure("rust.vad.error.query_failed", newest.error());
  return std::optional<NewestTranscription>{std::move(*newest)};
}

}  // namespace

Status check_vad_analysis_update(std::int64_t id, const VadAnalysisUpdate& update) {
  if (id <= 0) return failure(i18n::tr("rust.vad.error.invalid_id"));
  if (update.speaker_id && *update.speaker_id <= 0) return failure(i18n::tr("rust.vad.error.invalid_speaker_id"));
  if (update.emotion_confidence) {
    const double c = *update.emotion_confidence;
    if (!std::isfinite(c) || c < 0.0 || c > 1.0) return failure(i18n::tr("rust.vad.error.invalid_emotion_confidence"));
  }
  const std::pair<const char*, const std::optional<double>*> dimensions[] = {
      {"valence", &update.valence}, {"arousal", &update.arousal}, {"dominance", &update.dominance}};
  for (const auto& [name, value] : dimensions) {
    if (*value && !std::isfinite(**value)) {
      return failure(i18n::tr("rust.vad.error.invalid_emotion_dimension", {{"name", name}}));
    }
  }
  return {};
}

std::vector<std::int64_t> vads_overlapping(const std::vector<VadWire>& rows, double start, double end) {
  std::vector<std::int64_t> ids;
  if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) return ids;
  for (const VadWire& row : rows) {
    // NaN compares false both ways, so a row with a NaN bound is never selected.
    if (row.start_time < end && row.end_time > start) ids.push_back(row.id);
  }
  return ids;
}

std::string vad_error_from_db(std::string_view key, std::string_view error) {
  return i18n::tr(key, {{"error", std::string(error)}});
}

Status replace_video_vads(db::Connection& conn, std::int64_t video_id, std::optional<std::int64_t> transcript_id,
                          const std::vector<VadRange>& ranges, std::int64_t created_at) {
  auto tx = conn.transaction();
  if (!tx) return vad_failure("rust.vad.error.start_replacement_failed", tx.error());
  if (auto cleared = conn.execute("DELETE FROM vads WHERE video_id = ?", video_id); !cleared) {
    return vad_failure("rust.vad.error.clear_failed", cleared.error());
  }
  auto insert = conn.prepare(
      "INSERT INTO vads (video_id, transcript_id, segment_index, start_time, end_time, confidence, channel_index, "
      "created_at) VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)");
  if (!insert) return vad_failure("rust.vad.error.insert_failed", insert.error());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    insert->reset();
    insert->bind_all(video_id, transcript_id, static_cast<std::int64_t>(i), ranges[i].start, ranges[i].end, created_at);
    if (auto ran = insert->run(); !ran) return vad_failure("rust.vad.error.insert_failed", ran.error());
  }
  if (auto committed = tx->commit(); !committed) {
    return vad_failure("rust.vad.error.commit_replacement_failed", committed.error());
  }
  return {};
}

Result<std::vector<VadWire>> load_video_vads(db::Connection& conn, std::int64_t video_id) {
  auto st = conn.prepare("SELECT " + db::select_list<VadWire>() +
                         " FROM vads WHERE video_id = ? ORDER BY segment_index ASC, id ASC");
  if (!st) return vad_failure("rust.vad.error.query_failed", st.error());
  st->bind(1, video_id);
  auto rows = db::read_rows<VadWire>(*st);
  if (!rows) return vad_failure("rust.vad.error.query_failed", rows.error());
  return rows;
}

Status store_vads_if_missing(db::Connection& conn, const std::vector<VadRange>& ranges, std::int64_t video_id,
                             std::optional<std::int64_t> transcript_id, std::int64_t created_at) {
  if (ranges.empty()) return {};
  auto stored = load_video_vads(conn, video_id);
  if (!stored) return failure(std::move(stored.error()));
  if (!stored->empty()) return {};
  return replace_video_vads(conn, video_id, transcript_id, ranges, created_at);
}

Result<std::size_t> update_vad_emotions(db::Connection& conn, std::int64_t video_id,
                                        const std::vector<VadWire>& updates) {
  if (video_id <= 0) return failure(i18n::tr("rust.vad.error.invalid_id"));
  for (const VadWire& u : updates) {
    if (u.video_id != video_id || u.id < 1) return failure(i18n::tr("rust.vad.error.invalid_id"));
  }
  for (const VadWire& u : updates) {
    const VadAnalysisUpdate check{std::nullopt, u.emotion, u.emotion_confidence, u.valence, u.arousal, u.dominance};
    if (auto st = check_vad_analysis_update(u.id, check); !st) return failure(std::move(st.error()));
  }

  auto tx = conn.transaction();
  if (!tx) return vad_failure("rust.vad.error.update_analysis_failed", tx.error());
  auto update = conn.prepare(
      "UPDATE vads SET emotion = ?, emotion_confidence = ?, valence = ?, arousal = ?, dominance = ? "
      "WHERE id = ? AND video_id = ?");
  if (!update) return vad_failure("rust.vad.error.update_analysis_failed", update.error());
  for (const VadWire& u : updates) {
    update->reset();
    update->bind_all(trimmed_emotion(u.emotion), u.emotion_confidence, u.valence, u.arousal, u.dominance, u.id,
                     video_id);
    if (auto ran = update->run(); !ran) return vad_failure("rust.vad.error.update_analysis_failed", ran.error());
    if (conn.changes() == 0) {
      return failure(i18n::tr("rust.vad.error.emotion_target_missing", {{"vad_id", std::to_string(u.id)}}));
    }
  }
  if (auto committed = tx->commit(); !committed) {
    return vad_failure("rust.vad.error.update_analysis_failed", committed.error());
  }
  return updates.size();
}

Result<db::Connection> open_existing_workspace_database(const std::filesystem::path& database_path) {
  db::OpenOptions options;
  options.create_if_missing = false;
  auto conn = db::Connection::open(database_path, options);
  if (!conn) return vad_failure("rust.vad.error.query_failed", conn.error());
  return conn;
}

Result<std::vector<VadWire>> load_or_restore_video_vads(db::Connection& conn, std::int64_t video_id) {
  auto rows = load_video_vads(conn, video_id);
  if (!rows || !rows->empty()) return rows;
  auto newest = newest_transcription(conn, video_id);
  if (!newest) return failure(std::move(newest.error()));
  if (!*newest) return std::vector<VadWire>{};
  auto document = transcript::read_transcript_text((*newest)->raw_result_json);
  if (!document) return std::vector<VadWire>{};
  std::vector<VadRange> ranges;
  ranges.reserve(document->vad_segments.size());
  for (const auto& s : document->vad_segments) ranges.push_back({s.start, s.end});
  if (auto st = store_vads_if_missing(conn, ranges, video_id, (*newest)->id, (*newest)->updated_at); !st) {
    return failure(std::move(st.error()));
  }
  return load_video_vads(conn, video_id);
}

Status link_video_vads_to_transcript(db::Connection& conn, std::int64_t video_id, std::int64_t transcript_id) {
  if (video_id < 1 || transcript_id < 1) return failure(i18n::tr("rust.vad.error.invalid_id"));
  auto done = conn.execute("UPDATE vads SET transcript_id = ? WHERE video_id = ?", transcript_id, video_id);
  if (!done) return vad_failure("rust.vad.error.update_transcript_failed", done.error());
  return {};
}

Result<std::vector<std::int64_t>> find_overlapping_vad_ids(db::Connection& conn, std::int64_t transcript_id,
                                                           std::int64_t start_ms, std::int64_t end_ms) {
  if (transcript_id <= 0) return failure(i18n::tr("rust.vad.error.invalid_id"));
  if (start_ms < 0 || start_ms >= end_ms) {
    return failure(i18n::tr("rust.vad.error.invalid_span",
                            {{"start_ms", std::to_string(start_ms)}, {"end_ms", std::to_string(end_ms)}}));
  }
  auto st = conn.prepare(
      "SELECT id FROM vads WHERE transcript_id = ? AND start_time < ? AND end_time > ? "
      "ORDER BY segment_index ASC, id ASC");
  if (!st) return vad_failure("rust.vad.error.query_failed", st.error());
  st->bind_all(transcript_id, media_time::ms_to_seconds(end_ms), media_time::ms_to_seconds(start_ms));
  auto ids = db::read_value_list<std::int64_t>(*st, "vads.id");
  if (!ids) return vad_failure("rust.vad.error.query_failed", ids.error());
  return ids;
}

}  // namespace tamrix::workspace
