#include "workspace/subtitle_search.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/row_mapping.hpp"
#include "settings/text_normalize.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::workspace {

// The candidate row as the statement gives it, before its emotions and sound events are added.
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
  std::string vad_ids;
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
      computed("vad_ids", &T::vad_ids, "transcript_segments.vad_ids"),
  };
};

namespace tamrix::workspace {
namespace {

// The two placeholders in text order: the workspace, the highlight flag. No ORDER BY: sorting here
// would carry every column through SQLite's sorter; the rows are put in order afterwards.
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
         " WHERE latest.media_file_id = media_files.id ORDER BY latest.updated_at DESC, latest.id DESC LIMIT 1)";
}

// The sign of `real - integer`, compared exactly, as SQLite compares a REAL with an INTEGER.
int compare_real_integer(double real, std::int64_t integer) {
  constexpr double TWO_63 = 9223372036854775808.0;
  if (real < -TWO_63) return -1;
  if (real >= TWO_63) return 1;
  const double whole = std::trunc(real);
  const auto whole_integer = static_cast<std::int64_t>(whole);
  if (whole_integer != integer) return whole_integer < integer ? -1 : 1;
  return real > whole ? 1 : (real < whole ? -1 : 0);
}

// The canonical emotion of every voice-activity row that has one, by row id. A segment's emotions
// are those of the rows its vad_ids name.
using VoiceEmotions = std::vector<std::pair<std::int64_t, std::string>>;

Result<VoiceEmotions> load_voice_emotions(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT vads.id, vads.emotion FROM vads WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''"
      " ORDER BY vads.id");
  if (!st) return failure(std::move(st.error()));
  VoiceEmotions out;
  auto walked = st->for_each_row([&](const db::Statement& row) {
    if (auto label = settings::canonical_emotion_label(row.column_text(1))) out.emplace_back(row.column_int64(0), *label);
  });
  if (!walked) return failure(std::move(walked.error()));
  return out;
}

// The ids of a vad_ids array written the usual way ("[]", "[3,4]"), without a JSON document; any
// other spelling gives nothing and is read by SQLite itself.
std::optional<std::vector<std::int64_t>> plain_id_list(std::string_view text) {
  std::vector<std::int64_t> ids;
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  skip_space();
  if (at == text.size() || text[at] != '[') return std::nullopt;
  ++at;
  skip_space();
  if (at < text.size() && text[at] == ']') {
    ++at;
  } else {
    for (;;) {
      skip_space();
      const std::size_t begin = at;
      if (at < text.size() && text[at] == '-') ++at;
      const std::size_t digits = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == digits || (text[digits] == '0' && at - digits > 1)) return std::nullopt;
      std::int64_t id = 0;
      if (std::from_chars(text.data() + begin, text.data() + at, id).ec != std::errc{}) return std::nullopt;
      ids.push_back(id);
      skip_space();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == ']') {
        ++at;
        break;
      }
      return std::nullopt;
    }
  }
  skip_space();
  if (at != text.size()) return std::nullopt;
  return ids;
}

// The canonical labels of the rows that the segment's vad_ids name, sorted by their bytes, once each.
Result<std::vector<std::string>> segment_emotions(db::Connection& conn, const std::string& vad_ids,
                                                  const VoiceEmotions& emotions) {
  std::vector<std::string> out;
  if (emotions.empty()) return out;
  if (auto ids = plain_id_list(vad_ids)) {
    for (std::int64_t id : *ids) {
      auto found = std::lower_bound(emotions.begin(), emotions.end(), id,
                                    [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
      if (found != emotions.end() && found->first == id) out.push_back(found->second);
    }
  } else {
    auto st = conn.prepare(
        "SELECT DISTINCT vads.emotion FROM json_each(?) INNER JOIN vads ON vads.id = json_each.value"
        " WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''");
    if (!st) return failure(std::move(st.error()));
    auto walked = st->bind_all(vad_ids).for_each_row([&](const db::Statement& row) {
      if (auto label = settings::canonical_emotion_label(row.column_text(0))) out.push_back(*label);
    });
    if (!walked) return failure(std::move(walked.error()));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The sound events of one media file (speech and silence left out), by start: the times already
// in milliseconds as SQLite computes them, and for each event the latest end among it and those
// before it, so a walk back from a segment's end stops where nothing earlier can still reach it.
struct FileSoundEvents {
  std::vector<double> start_ms;
  std::vector<double> end_ms;
  std::vector<double> reach_ms;
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> events;
};

Result<std::unordered_map<std::int64_t, FileSoundEvents>> load_sound_events(db::Connection& conn,
                                                                           std::int64_t workspace_id) {
  auto st = conn.prepare(
      "SELECT soundevents.video_id, soundevents.start_time * 1000.0 AS start_ms, soundevents.end_time * 1000.0,"
      " soundevents.event_id, soundevents.label FROM soundevents"
      " INNER JOIN media_files ON media_files.id = soundevents.video_id"
      " WHERE media_files.project_space_id = ? AND soundevents.event_id NOT IN (?, ?)"
      " ORDER BY soundevents.video_id, start_ms");
  if (!st) return failure(std::move(st.error()));
  std::unordered_map<std::int64_t, FileSoundEvents> out;
  auto walked = st->bind_all(workspace_id, std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID))
                    .for_each_row([&](const db::Statement& row) {
                      FileSoundEvents& file = out[row.column_int64(0)];
                      const double end = row.column_double(2);
                      file.start_ms.push_back(row.column_double(1));
                      file.end_ms.push_back(end);
                      file.reach_ms.push_back(file.reach_ms.empty() ? end : std::max(file.reach_ms.back(), end));
                      file.events.push_back({row.column_text(3), row.column_text(4)});
                    });
  if (!walked) return failure(std::move(walked.error()));
  return out;
}

// The distinct events overlapping the segment (starting before its end, ending after its start),
// by label, then id.
std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> segment_audio_events(const FileSoundEvents& file,
                                                                              std::int64_t start_ms,
                                                                              std::int64_t end_ms) {
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> out;
  const auto started = static_cast<std::size_t>(
      std::partition_point(file.start_ms.begin(), file.start_ms.end(),
                           [&](double start) { return compare_real_integer(start, end_ms) < 0; }) -
      file.start_ms.begin());
  for (std::size_t i = started; i-- > 0;) {
    if (compare_real_integer(file.reach_ms[i], start_ms) <= 0) break;
    if (compare_real_integer(file.end_ms[i], start_ms) > 0) out.push_back(file.events[i]);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.label != b.label ? a.label < b.label : a.id < b.id;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.label == b.label && a.id == b.id; }),
            out.end());
  return out;
}

// The order of the hits: relative path (by its bytes, as SQLite's BINARY collation compares text),
// start, segment id. Paths are ranked once, since every row of a file carries the same one.
std::vector<std::size_t> search_order(const std::vector<SubtitleSearchRow>& rows) {
  std::vector<std::string_view> paths;
  for (const auto& row : rows)
    if (paths.empty() || paths.back() != row.relative_path) paths.push_back(row.relative_path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::size_t> rank(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rank[i] = i > 0 && rows[i].relative_path == rows[i - 1].relative_path
                  ? rank[i - 1]
                  : static_cast<std::size_t>(std::lower_bound(paths.begin(), paths.end(), rows[i].relative_path) -
                                             paths.begin());
  }
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    if (rows[a].start_ms != rows[b].start_ms) return rows[a].start_ms < rows[b].start_ms;
    return rows[a].segment_id < rows[b].segment_id;
  });
  return order;
}

}  // namespace

Result<std::vector<SubtitleSearchHit>> load_subtitle_search_hits(db::Connection& conn, std::int64_t workspace_id,
                                                                 bool only_highlights) {
  // Three reads, one snapshot: the candidates, then the emotions and the sound events they refer to,
  // each in one pass (per segment, the two would be a subquery each: 4 s over 100,000 segments).
  auto snapshot = conn.transaction(db::TransactionMode::Deferred);
  if (!snapshot) return failure(std::move(snapshot.error()));
  auto st = conn.prepare(candidate_query());
  if (!st) return failure(std::move(st.error()));
  st->bind_all(workspace_id, std::int64_t{only_highlights ? 1 : 0});
  auto rows = db::read_rows<SubtitleSearchRow>(*st);
  if (!rows) return failure(std::move(rows.error()));
  std::vector<SubtitleSearchHit> hits;
  if (rows->empty()) return hits;
  auto emotions = load_voice_emotions(conn);
  if (!emotions) return failure(std::move(emotions.error()));
  auto sound_events = load_sound_events(conn, workspace_id);
  if (!sound_events) return failure(std::move(sound_events.error()));

  hits.reserve(rows->size());
  const FileSoundEvents no_events;
  for (std::size_t index : search_order(*rows)) {
    SubtitleSearchRow& row = (*rows)[index];
    auto row_emotions = segment_emotions(conn, row.vad_ids, *emotions);
    if (!row_emotions) return failure(std::move(row_emotions.error()));
    const auto file = sound_events->find(row.media_file_id);
    auto events = segment_audio_events(file == sound_events->end() ? no_events : file->second, row.start_ms, row.end_ms);
    hits.push_back({row.segment_id, row.media_file_id, std::move(row.relative_path), std::move(row.file_name),
                    row.start_ms, row.end_ms, std::move(row.text), row.speaker_id, std::move(row.speaker_name),
                    std::move(*row_emotions), std::move(events)});
  }
  return hits;
}

std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> facet_entries(
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>>& rows) {
  std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> out;
  for (const auto& [name, id] : rows)
    if (name && std::in_range<std::int32_t>(id)) out.push_back({static_cast<std::int32_t>(id), *name});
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
