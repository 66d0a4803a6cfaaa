#include "workspace/subtitle_search.hpp"

#include <algorithm>
#include <limits>

#include "db/row_mapping.hpp"
#include "settings/text_normalize.hpp"
#include "support/json_reader.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::workspace {

// The candidate row as the statement gives it, before its two JSON columns are read.
struct SubtitleSearchRow {
  std::int64_t segment_id = 0;
  std::int64_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::int64_t> speaker_id;
  std::optional<std::string> speaker_name;
  std::string emotions_json;
  std::string audio_events_json;
};

}  // namespace tamrix::workspace

template <>
struct tamrix::db::Columns<tamrix::workspace::SubtitleSearchRow> {
  using T = tamrix::workspace::SubtitleSearchRow;
  static constexpr std::string_view table = "transcript_segments";
  static constexpr auto list = std::tuple{
      computed("segment_id", &T::segment_id, "transcript_segments.id"),
      computed("media_file_id", &T::media_file_id, "media_files.id"),
      computed("relative_path", &T::relative_path, "COALESCE(relative_path.metadata_value, media_files.file_name)"),
      computed("file_name", &T::file_name, "media_files.file_name"),
      computed("start_ms", &T::start_ms, "transcript_segments.start_ms"),
      computed("end_ms", &T::end_ms, "transcript_segments.end_ms"),
      computed("text", &T::text, "transcript_segments.text"),
      computed("speaker_id", &T::speaker_id, "transcript_segments.speaker_id"),
      computed("speaker_name", &T::speaker_name, "speakers.display_name"),
      // The distinct emotions of the voice-activity rows the segment names.
      computed("emotions_json", &T::emotions_json,
               "COALESCE((SELECT json_group_array(e.emotion) FROM (SELECT DISTINCT vads.emotion AS emotion"
               " FROM json_each(transcript_segments.vad_ids) INNER JOIN vads ON vads.id = json_each.value"
               " WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> '' ORDER BY vads.emotion) AS e), '[]')"),
      // The distinct sound events of the file overlapping the segment, speech and silence left out.
      computed("audio_events_json", &T::audio_events_json,
               "COALESCE((SELECT json_group_array(json_object('id', e.event_id, 'label', e.label)) FROM"
               " (SELECT DISTINCT soundevents.event_id AS event_id, soundevents.label AS label FROM soundevents"
               " WHERE soundevents.video_id = media_files.id AND soundevents.event_id NOT IN (?, ?)"
               " AND soundevents.start_time * 1000.0 < transcript_segments.end_ms"
               " AND soundevents.end_time * 1000.0 > transcript_segments.start_ms"
               " ORDER BY soundevents.label, soundevents.event_id) AS e), '[]')"),
  };
};

namespace tamrix::workspace {
namespace {

// The four placeholders in text order: the two excluded event ids, the workspace, the highlight flag.
std::string candidate_query() {
  return "SELECT " + db::select_list<SubtitleSearchRow>() +
         " FROM transcript_segments"
         " INNER JOIN transcripts ON transcripts.id = transcript_segments.transcript_id"
         " INNER JOIN media_files ON media_files.id = transcripts.media_file_id"
         " LEFT JOIN speakers ON speakers.id = transcript_segments.speaker_id"
         " LEFT JOIN media_file_metadata AS relative_path ON relative_path.media_file_id = media_files.id"
         " AND relative_path.metadata_key = 'relative_path'"
         " WHERE media_files.project_space_id = ?"
         " AND (? = 0 OR EXISTS (SELECT 1 FROM highlights WHERE highlights.video_id = media_files.id"
         " AND highlights.selected = 1 AND highlights.start_time * 1000.0 < transcript_segments.end_ms"
         " AND highlights.end_time * 1000.0 > transcript_segments.start_ms))"
         " AND transcripts.id = (SELECT latest.id FROM transcripts AS latest"
         " WHERE latest.media_file_id = media_files.id ORDER BY latest.updated_at DESC, latest.id DESC LIMIT 1)"
         " ORDER BY relative_path, transcript_segments.start_ms, transcript_segments.id";
}

Result<nlohmann::json> json_array(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return failure(std::move(value.error()));
  if (!value->is_array()) return failure("expected a JSON array, got " + text);
  return std::move(*value);
}

// The canonical labels of the emotion texts, sorted by their bytes, without repeats.
Result<std::vector<std::string>> canonical_emotions(const std::string& emotions_json) {
  auto list = json_array(emotions_json);
  if (!list) return failure(std::move(list.error()));
  std::vector<std::string> out;
  for (const auto& element : *list) {
    if (!element.is_string()) return failure("expected an emotion text, got " + element.dump());
    if (auto label = settings::canonical_emotion_label(element.get_ref<const std::string&>())) out.push_back(*label);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::vector<analysis::WorkspaceSubtitleSearchAudioEvent>> audio_events(const std::string& events_json) {
  auto list = json_array(events_json);
  if (!list) return failure(std::move(list.error()));
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> out;
  for (const auto& element : *list) {
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string() || !element.contains("label") ||
        !element["label"].is_string())
      return failure("expected an audio event {id, label}, got " + element.dump());
    out.push_back({element["id"].get<std::string>(), element["label"].get<std::string>()});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.label != b.label ? a.label < b.label : a.id < b.id;
  });
  return out;
}

Result<SubtitleSearchHit> subtitle_hit_from_row(SubtitleSearchRow row) {
  auto emotions = canonical_emotions(row.emotions_json);
  if (!emotions) return failure(std::move(emotions.error()));
  auto events = audio_events(row.audio_events_json);
  if (!events) return failure(std::move(events.error()));
  return SubtitleSearchHit{row.segment_id,  row.media_file_id,       std::move(row.relative_path),
                           std::move(row.file_name), row.start_ms, row.end_ms,
                           std::move(row.text), row.speaker_id,    std::move(row.speaker_name),
                           std::move(*emotions),    std::move(*events)};
}

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

Result<std::vector<SubtitleSearchHit>> load_subtitle_search_hits(db::Connection& conn, std::int64_t workspace_id,
                                                                 bool only_highlights) {
  auto st = conn.prepare(candidate_query());
  if (!st) return failure(std::move(st.error()));
  st->bind_all(std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID), workspace_id,
               std::int64_t{only_highlights ? 1 : 0});
  auto rows = db::read_rows<SubtitleSearchRow>(*st);
  if (!rows) return failure(std::move(rows.error()));
  std::vector<SubtitleSearchHit> hits;
  hits.reserve(rows->size());
  for (auto& row : *rows) {
    auto hit = subtitle_hit_from_row(std::move(row));
    if (!hit) return failure(std::move(hit.error()));
    hits.push_back(std::move(*hit));
  }
  return hits;
}

std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> facet_entries(
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>>& rows) {
  std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> out;
  for (const auto& [name, id] : rows)
    if (name && fits_i32(id)) out.push_back({static_cast<std::int32_t>(id), *name});
  return out;
}

Result<analysis::WorkspaceSubtitleSearchFacets> load_subtitle_search_facets(db::Connection& conn,
                                                                            std::int64_t workspace_id) {
  analysis::WorkspaceSubtitleSearchFacets facets;

  auto speakers = conn.prepare(
      "SELECT speakers.id, speakers.display_name FROM speakers WHERE speakers.project_space_id = ?"
      " AND speakers.voice_profile_json IS NOT NULL AND TRIM(speakers.voice_profile_json) <> ''"
      " ORDER BY speakers.display_name COLLATE NOCASE, speakers.id");
  if (!speakers) return failure(std::move(speakers.error()));
  auto speaker_rows = speakers->bind_all(workspace_id).collect([](const db::Statement& row) {
    return std::pair{row.column<std::optional<std::string>>(1), row.column_int64(0)};
  });
  if (!speaker_rows) return failure(std::move(speaker_rows.error()));
  facets.speakers = facet_entries(*speaker_rows);

  auto emotions = conn.prepare(
      "SELECT DISTINCT vads.emotion FROM vads INNER JOIN media_files ON media_files.id = vads.video_id"
      " WHERE media_files.project_space_id = ? AND vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''"
      " ORDER BY vads.emotion");
  if (!emotions) return failure(std::move(emotions.error()));
  auto emotion_rows = emotions->bind_all(workspace_id).collect([](const db::Statement& row) { return row.column_text(0); });
  if (!emotion_rows) return failure(std::move(emotion_rows.error()));
  std::vector<std::string> labels;
  for (const auto& text : *emotion_rows)
    if (auto label = settings::canonical_emotion_label(text)) labels.push_back(*label);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  for (auto& label : labels) facets.emotions.push_back({label, label});

  auto events = conn.prepare(
      "SELECT soundevents.event_id, MIN(soundevents.label) FROM soundevents"
      " INNER JOIN media_files ON media_files.id = soundevents.video_id"
      " WHERE media_files.project_space_id = ? AND soundevents.event_id NOT IN (?, ?)"
      " GROUP BY soundevents.event_id ORDER BY MIN(soundevents.label), soundevents.event_id");
  if (!events) return failure(std::move(events.error()));
  auto event_rows = events->bind_all(workspace_id, std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID))
                        .collect([](const db::Statement& row) {
                          return analysis::WorkspaceSubtitleSearchValueFacet{row.column_text(0), row.column_text(1)};
                        });
  if (!event_rows) return failure(std::move(event_rows.error()));
  facets.audio_events = std::move(*event_rows);
  return facets;
}

}  // namespace tamrix::workspace
