/*
 * Gathers what a subtitle search shows: first the slim list of a workspace's candidate segments,
 * then, for the segments that are kept, the full hit with text, speaker, emotions and sound
 * events. A reader begins with a deferred transaction on its connection, so its queries see one
 * state of the database. candidates runs before hit, because a candidate names its file by
 * position in the list that candidates returns. Statements, voice emotions and sound events stay
 * in the reader after their first use and serve later calls. The facets to filter by are loaded
 * apart from the reader, on a bare connection.
 */
#include "workspace/subtitle_search.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "db/row_mapping.hpp"
#include "db/row_values.hpp"
#include "workspace/emotion_labels.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::workspace {

// A candidate's row, read for the hits that are kept.
struct SubtitleSearchDetail {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::int64_t> speaker_id;
  // Also empty when the segment has a speaker id but the LEFT JOIN in hit finds no speakers row
  // for it.
  std::optional<std::string> speaker_name;
  // The stored JSON array text of vads ids, not yet parsed; emotions turns it into labels.
  std::string vad_ids;
};

}  // namespace tamrix::workspace

// Each field has a rule of the same name in Rows below, which gives the SQL expression it is read
// from; the two lists change together.
template <>
struct tamrix::records::Fields<tamrix::workspace::SubtitleSearchFile> {
  using T = tamrix::workspace::SubtitleSearchFile;
  static constexpr std::string_view name = "SubtitleSearchFile";
  static constexpr auto list = std::tuple{
      field("media_file_id", &T::media_file_id),
      field("relative_path", &T::relative_path),
      field("file_name", &T::file_name),
      field("transcript_id", &T::transcript_id),
  };
};

// The expressions rely on the aliases latest and relative_path, which files_query defines in its
// joins, so this select list works only in a query that has them. A file without a relative_path
// entry takes its file name as its path.
template <>
struct tamrix::db::Rows<tamrix::workspace::SubtitleSearchFile> {
  static constexpr std::string_view table = "media_files";
  static constexpr std::array rules{
      db::computed("media_file_id", "media_files.id"),
      db::computed("relative_path", "COALESCE(relative_path.metadata_value, media_files.file_name)"),
      db::computed("file_name", "media_files.file_name"),
      db::computed("transcript_id", "latest.id"),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::SubtitleSearchDetail> {
  using T = tamrix::workspace::SubtitleSearchDetail;
  static constexpr std::string_view name = "SubtitleSearchDetail";
  static constexpr auto list = std::tuple{
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
      field("text", &T::text),
      field("speaker_id", &T::speaker_id),
      field("speaker_name", &T::speaker_name),
      field("vad_ids", &T::vad_ids),
  };
};

// The speaker's name comes from a second table, so a query with this select list must join
// speakers, as hit does.
template <>
struct tamrix::db::Rows<tamrix::workspace::SubtitleSearchDetail> {
  static constexpr std::string_view table = "transcript_segments";
  static constexpr std::array rules{
      db::computed("start_ms", "transcript_segments.start_ms"),
      db::computed("end_ms", "transcript_segments.end_ms"),
      db::computed("text", "transcript_segments.text"),
      db::computed("speaker_id", "transcript_segments.speaker_id"),
      db::computed("speaker_name", "speakers.display_name"),
      db::computed("vad_ids", "transcript_segments.vad_ids"),
  };
};

namespace tamrix::workspace {
namespace {

// The workspace's media files with their newest transcript (files without one have no candidates).
std::string files_query() {
  // The inner SELECT yields at most one transcript per file: the latest updated_at, and of equal
  // times the higher id, so that 9 wins over 7. The rows come unordered; candidates sorts them by
  // path.
  return "SELECT " + db::select_list<SubtitleSearchFile>() +
         " FROM media_files"
         " INNER JOIN transcripts AS latest ON latest.id = (SELECT newest.id FROM transcripts AS newest"
         " WHERE newest.media_file_id = media_files.id ORDER BY newest.updated_at DESC, newest.id DESC LIMIT 1)"
         " LEFT JOIN media_file_metadata AS relative_path ON relative_path.media_file_id = media_files.id"
         " AND relative_path.metadata_key = 'relative_path'"
         " WHERE media_files.project_space_id = ?";
}

// The segments of one transcript in the order of start, then id, with the columns the needs ask
// for in the order id, start_ms, end_ms, speaker_id, vad_ids; with highlights, only those
// overlapping a selected highlight of the file. The placeholders: the transcript, then (with
// highlights) the media file. Without vad_ids every column comes from the transcript-and-start
// index, so the rows themselves (their words above all) are not read.
std::string segments_query(bool only_highlights, const SubtitleSearchNeeds& needs) {
  // The columns appended here are read by position in read_candidate, so both functions must test
  // the same needs in the same order.
  std::string sql = "SELECT transcript_segments.id";
  if (needs.times) sql += ", transcript_segments.start_ms, transcript_segments.end_ms";
  if (needs.speaker_id) sql += ", transcript_segments.speaker_id";
  if (needs.vad_ids) sql += ", transcript_segments.vad_ids";
  sql += " FROM transcript_segments WHERE transcript_segments.transcript_id = ?";
  // Highlight times are in seconds and segment times in milliseconds, hence the factor. Both
  // comparisons are strict, so touching is not overlapping: a highlight from 1.5 to 2.0 covers
  // 1500 to 2000 and leaves out a segment that starts at 2000. EXISTS keeps a segment single when
  // several highlights overlap it.
  if (only_highlights)
    sql +=
        " AND EXISTS (SELECT 1 FROM highlights WHERE highlights.video_id = ? AND highlights.selected = 1"
        " AND highlights.start_time * 1000.0 < transcript_segments.end_ms"
        " AND highlights.end_time * 1000.0 > transcript_segments.start_ms)";
  return sql + " ORDER BY transcript_segments.start_ms, transcript_segments.id";
}

// One row of segments_query into a candidate.
Status read_candidate(const db::Statement& row, const SubtitleSearchNeeds& needs, SubtitleSearchCandidates& found,
                      SubtitleSearchCandidate& segment) {
  // Counts through the result columns in step with the optional ones: with speaker_id as the only
  // need, it is column 1; with the times as well, it is column 3.
  int column = 0;
  Status status;
  const auto take = [&](std::string_view name, auto& target) {
    // Once a column fails, the rest are passed over, so the status returned is that of the first
    // failure.
    if (status) status = db::read_column(row, column, db::ColumnLabel{{}, name, true}, target);
    ++column;
  };
  take("transcript_segments.id", segment.segment_id);
  if (needs.times) {
    take("transcript_segments.start_ms", segment.start_ms);
    take("transcript_segments.end_ms", segment.end_ms);
  }
  if (needs.speaker_id) take("transcript_segments.speaker_id", segment.speaker_id);
  if (needs.vad_ids) {
    std::string vad_ids;
    take("transcript_segments.vad_ids", vad_ids);
    // All vad_ids texts share one string, and the segment keeps only its offset and length, which
    // stay valid when the string grows. After "[3,4]" and "[7]" the first segment has 0 and 5, the
    // second 5 and 3.
    segment.vad_ids_at = static_cast<std::uint32_t>(found.vad_ids.size());
    segment.vad_ids_size = static_cast<std::uint32_t>(vad_ids.size());
    found.vad_ids += vad_ids;
  }
  return status;
}

// The sign of `real - integer`, compared exactly, as SQLite compares a REAL with an INTEGER.
int compare_real_integer(double real, std::int64_t integer) {
  // Turning the integer into a double instead would round values beyond 2^53 and could call
  // unequal numbers equal.
  constexpr double TWO_63 = 9223372036854775808.0;
  // These two bounds come before the cast below, which is undefined for a value outside the 64-bit
  // range. The lower bound itself is a valid integer and passes; the upper one is one too large
  // and does not.
  if (real < -TWO_63) return -1;
  if (real >= TWO_63) return 1;
  // The whole parts decide first, and the fraction only when they are equal. For 1500.5 against
  // 1500 both are 1500 and the rest makes the result 1; for -2.5 against -2 the whole part is -2
  // and the real lies below it, so the result is -1.
  const double whole = std::trunc(real);
  const auto whole_integer = static_cast<std::int64_t>(whole);
  if (whole_integer != integer) return whole_integer < integer ? -1 : 1;
  return real > whole ? 1 : (real < whole ? -1 : 0);
}

using VoiceEmotions = std::vector<std::pair<std::int64_t, std::string>>;

// The canonical emotion of every voice-activity row that has one, by row id.
Result<VoiceEmotions> load_voice_emotions(db::Connection& conn) {
  // The order by id is required: emotions looks ids up in this list by binary search.
  auto st = conn.prepare(
      "SELECT vads.id, vads.emotion FROM vads WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''"
      " ORDER BY vads.id");
  if (!st) return failure(std::move(st.error()));
  VoiceEmotions out;
  auto rows = db::read_value_rows<std::int64_t, std::string>(*st, {"vads.id", "vads.emotion"});
  if (!rows) return failure(std::move(rows.error()));
  // A text without a canonical label is dropped here, so the list can be empty although the query
  // found rows.
  for (const auto& [id, emotion] : *rows)
    if (auto label = canonical_emotion_label(emotion)) out.emplace_back(id, *label);
  return out;
}

// The ids of a vad_ids array written the usual way ("[]", "[3,4]"), without a JSON document; any
// other spelling gives nothing and is read by SQLite itself.
std::optional<std::vector<std::int64_t>> plain_id_list(std::string_view text) {
  // An empty list and no list differ: "[]" returns an empty vector, which means no ids, while an
  // empty text or "[3,]" returns nullopt and sends the caller to SQLite.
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
      // There must be at least one digit and, as in JSON, no leading zero: "0" passes, "07" does
      // not.
      if (at == digits || (text[digits] == '0' && at - digits > 1)) return std::nullopt;
      std::int64_t id = 0;
      // Fails for a number that does not fit in 64 bits, which then counts as another spelling,
      // not as a wrong id.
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
      // Reached when something other than a comma or a bracket follows the digits, such as the
      // point in "3.5".
      return std::nullopt;
    }
  }
  skip_space();
  // Text after the closing bracket rejects the whole list, even though its ids were read.
  if (at != text.size()) return std::nullopt;
  return ids;
}

Result<FileSoundEvents> load_sound_events(db::Connection& conn, std::int64_t media_file_id) {
  // Speech and silence events are left out here, so no segment lists them. The order by start time
  // is what segment_audio_events needs for its binary search.
  auto st = conn.prepare(
      "SELECT soundevents.start_time * 1000.0 AS start_ms, soundevents.end_time * 1000.0, soundevents.event_id,"
      " soundevents.label FROM soundevents WHERE soundevents.video_id = ? AND soundevents.event_id NOT IN (?, ?)"
      " ORDER BY soundevents.start_time");  // the file's time index; the milliseconds rise with it
  if (!st) return failure(std::move(st.error()));
  FileSoundEvents file;
  st->bind_all(media_file_id, std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID));
  auto rows = db::read_value_rows<double, double, std::string, std::string>(
      *st, {"start_ms", "end_ms", "soundevents.event_id", "soundevents.label"});
  if (!rows) return failure(std::move(rows.error()));
  for (auto& [start, end, event_id, label] : *rows) {
    file.start_ms.push_back(start);
    file.end_ms.push_back(end);
    // The latest end among this event and all before it, so it never falls. Ends of 5000, 2000 and
    // 3000 give 5000 three times: the long first event still reaches past the later ones.
    file.reach_ms.push_back(file.reach_ms.empty() ? end : std::max(file.reach_ms.back(), end));
    file.events.push_back({std::move(event_id), std::move(label)});
  }
  return file;
}

// The distinct events overlapping the segment (starting before its end, ending after its start),
// by label, then id.
std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> segment_audio_events(const FileSoundEvents& file,
                                                                              std::int64_t start_ms,
                                                                              std::int64_t end_ms) {
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> out;
  // The number of events that start before the segment ends; later ones cannot overlap it.
  const auto started = static_cast<std::size_t>(
      std::partition_point(file.start_ms.begin(), file.start_ms.end(),
                           [&](double start) { return compare_real_integer(start, end_ms) < 0; }) -
      file.start_ms.begin());
  // Walks back from the last started event and stops once no earlier event reaches past the
  // segment's start. With events 0-5000, 1000-2000 and 2500-3000 and a segment 2200-2400, two have
  // started: the second ended at 2000 and is passed over, but its reach of 5000 keeps the walk
  // going to the first, which overlaps.
  for (std::size_t i = started; i-- > 0;) {
    if (compare_real_integer(file.reach_ms[i], start_ms) <= 0) break;
    if (compare_real_integer(file.end_ms[i], start_ms) > 0) out.push_back(file.events[i]);
  }
  // Sorting by label and id puts repeats side by side, as unique needs; an event that sounds
  // several times during the segment is listed once.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.label != b.label ? a.label < b.label : a.id < b.id; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.label == b.label && a.id == b.id; }),
            out.end());
  return out;
}

// Files that share a relative path (a file name, where there is no relative path), their
// segments mixed by start, then id, as the order of relative path, start, id has them. The files
// are sorted by path and each file's segments come in order, so only such groups are sorted.
bool shares_path(const SubtitleSearchCandidates& found, std::uint32_t file) {
  // Looking at the two neighbours is enough because the files are already sorted by path, so equal
  // paths are adjacent. The index must be one of found.files.
  const auto& path = found.files[file].relative_path;
  return (file > 0 && found.files[file - 1].relative_path == path) ||
         (file + 1 < found.files.size() && found.files[file + 1].relative_path == path);
}

// Goes through the segments in runs of equal path. The runs are contiguous because candidates
// appends the segments file by file in path order.
void order_shared_paths(SubtitleSearchCandidates& found) {
  auto begin = found.segments.begin();
  while (begin != found.segments.end()) {
    const auto& path = found.files[begin->file].relative_path;
    auto end = std::find_if(begin, found.segments.end(), [&](const SubtitleSearchCandidate& c) {
      return found.files[c.file].relative_path != path;
    });
    // A run from a single file already has the query's order and is left alone. Two files with the
    // same path, one with starts 0 and 3000 and the other with 1000, become 0, 1000, 3000.
    if (std::any_of(begin, end, [&](const SubtitleSearchCandidate& c) { return c.file != begin->file; }))
      std::stable_sort(begin, end, [](const SubtitleSearchCandidate& a, const SubtitleSearchCandidate& b) {
        // start_ms is filled for these segments even if the caller did not ask for times, because
        // candidates reads them for files that share a path.
        return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.segment_id < b.segment_id;
      });
    begin = end;
  }
}

}  // namespace

// In SQLite a deferred transaction fixes the state it reads at its first query, not here. The
// reader goes on using the connection, which must therefore outlive it.
Result<SubtitleSearchReader> SubtitleSearchReader::begin(db::Connection& conn) {
  auto snapshot = conn.transaction(db::TransactionMode::Deferred);
  if (!snapshot) return failure(std::move(snapshot.error()));
  return SubtitleSearchReader(conn, std::move(*snapshot));
}

Result<SubtitleSearchCandidates> SubtitleSearchReader::candidates(std::int64_t workspace_id, bool only_highlights,
                                                                  const SubtitleSearchNeeds& needs) {
  SubtitleSearchCandidates found;
  auto files = conn_->prepare(files_query());
  if (!files) return failure(std::move(files.error()));
  files->bind_all(workspace_id);
  auto file_rows = db::read_rows<SubtitleSearchFile>(*files);
  if (!file_rows) return failure(std::move(file_rows.error()));
  found.files = std::move(*file_rows);
  // Must come before the segments are read: each segment stores its file's position in this list,
  // and shares_path relies on equal paths being neighbours.
  std::stable_sort(
      found.files.begin(), found.files.end(),
      [](const SubtitleSearchFile& a, const SubtitleSearchFile& b) { return a.relative_path < b.relative_path; });

  // The two column lists need separate statements. Each is prepared when the first file needs it,
  // then bound again for every further file of its kind.
  std::optional<db::Statement> statements[2];  // without and with the times
  bool shared = false;
  for (std::uint32_t file = 0; file < found.files.size(); ++file) {
    SubtitleSearchNeeds file_needs = needs;
    // A file that shares its path needs the start times for the merge below, whatever the caller
    // asked for; other files are spared the extra columns.
    file_needs.times = needs.times || shares_path(found, file);
    shared = shared || shares_path(found, file);
    auto& segments = statements[file_needs.times ? 1 : 0];
    if (!segments) {
      auto prepared = conn_->prepare(segments_query(only_highlights, file_needs));
      if (!prepared) return failure(std::move(prepared.error()));
      segments.emplace(std::move(*prepared));
    }
    // SQLite refuses new bindings on a statement that is still in use, so the reset comes first.
    segments->reset();
    segments->bind(1, found.files[file].transcript_id);
    // The second placeholder exists only in the query with highlights.
    if (only_highlights) segments->bind(2, found.files[file].media_file_id);
    auto walked = segments->for_each_row([&](const db::Statement& row) -> Status {
      SubtitleSearchCandidate& segment = found.segments.emplace_back();
      segment.file = file;
      return read_candidate(row, file_needs, found, segment);
    });
    if (!walked) return failure(std::move(walked.error()));
  }
  if (shared) order_shared_paths(found);
  // Asking for vad_ids suggests labels for many candidates, so all of them are loaded once and
  // emotions needs no query for a plainly written id list. The list is kept for later calls on
  // this reader.
  if (needs.vad_ids && !found.segments.empty() && !all_emotions_) {
    auto emotions = load_voice_emotions(*conn_);
    if (!emotions) return failure(std::move(emotions.error()));
    all_emotions_ = std::move(*emotions);
  }
  return found;
}

// Works from the loaded list if there is one, otherwise by queries. An id without a vads row or
// without a canonical label adds nothing and is no failure.
Result<std::vector<std::string>> SubtitleSearchReader::emotions(std::string_view vad_ids) {
  std::vector<std::string> out;
  // Loaded but empty means that no voice-activity row has a label, so the ids need not be parsed.
  if (all_emotions_ && all_emotions_->empty()) return out;
  if (auto ids = plain_id_list(vad_ids)) {
    for (std::int64_t id : *ids) {
      if (all_emotions_) {
        // lower_bound gives the first entry with an id not below the wanted one, which may be a
        // different id or the end; both are checked before use.
        auto found = std::lower_bound(all_emotions_->begin(), all_emotions_->end(), id,
                                      [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
        if (found != all_emotions_->end() && found->first == id) out.push_back(found->second);
        continue;
      }
      // Taken when candidates has not loaded the list, as for a few hits after a search without
      // vad_ids. The filter is that of load_voice_emotions, so both ways give the same labels.
      if (!emotion_lookup_) {
        auto st = conn_->prepare(
            "SELECT vads.emotion FROM vads WHERE vads.id = ? AND vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''");
        if (!st) return failure(std::move(st.error()));
        emotion_lookup_.emplace(std::move(*st));
      }
      emotion_lookup_->reset();
      emotion_lookup_->bind(1, id);
      auto texts = db::read_value_list<std::string>(*emotion_lookup_, "vads.emotion");
      if (!texts) return failure(std::move(texts.error()));
      for (const auto& text : *texts)
        if (auto label = canonical_emotion_label(text)) out.push_back(std::move(*label));
    }
  } else {
    // Any spelling that plain_id_list declines is left to SQLite's JSON reader; text that is not
    // JSON makes the query, and with it this call, fail.
    auto st = conn_->prepare(
        "SELECT DISTINCT vads.emotion FROM json_each(?) INNER JOIN vads ON vads.id = json_each.value"
        " WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''");
    if (!st) return failure(std::move(st.error()));
    st->bind_all(std::string(vad_ids));
    auto emotions = db::read_value_list<std::string>(*st, "vads.emotion");
    if (!emotions) return failure(std::move(emotions.error()));
    for (const auto& emotion : *emotions)
      if (auto label = canonical_emotion_label(emotion)) out.push_back(*label);
  }
  // Several voice-activity rows can carry the same label, and different texts can map to one, so
  // repeats are removed after the mapping; DISTINCT in the query does not cover that.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::vector<analysis::WorkspaceSubtitleSearchAudioEvent>> SubtitleSearchReader::audio_events(
    std::int64_t media_file_id, std::int64_t start_ms, std::int64_t end_ms) {
  // A file's events are read once and kept, also when there are none, so further segments of the
  // same file cost no query. A failed load is not kept and is tried again on the next call.
  auto file = sound_events_.find(media_file_id);
  if (file == sound_events_.end()) {
    auto events = load_sound_events(*conn_, media_file_id);
    if (!events) return failure(std::move(events.error()));
    file = sound_events_.emplace(media_file_id, std::move(*events)).first;
  }
  return segment_audio_events(file->second, start_ms, end_ms);
}

// The segment must come from the same found, since its file number is an index into that list.
Result<std::optional<SubtitleSearchHit>> SubtitleSearchReader::hit(const SubtitleSearchCandidates& found,
                                                                   const SubtitleSearchCandidate& segment) {
  if (!detail_lookup_) {
    auto st =
        conn_->prepare("SELECT " + db::select_list<SubtitleSearchDetail>() +
                       " FROM transcript_segments LEFT JOIN speakers ON speakers.id = transcript_segments.speaker_id"
                       " WHERE transcript_segments.id = ?");
    if (!st) return failure(std::move(st.error()));
    detail_lookup_.emplace(std::move(*st));
  }
  // The statement is shared by all hits and may still stand on the row of the previous one, so it
  // is reset before the new id is bound.
  detail_lookup_->reset();
  detail_lookup_->bind(1, segment.segment_id);
  auto more = detail_lookup_->step();
  if (!more) return failure(std::move(more.error()));
  // An id without a row gives an empty optional, which the caller can tell apart from a failure.
  if (!*more) return std::optional<SubtitleSearchHit>{};
  auto detail = db::read_row<SubtitleSearchDetail>(*detail_lookup_);
  if (!detail) return failure(std::move(detail.error()));
  auto emotions = this->emotions(detail->vad_ids);
  if (!emotions) return failure(std::move(emotions.error()));
  const SubtitleSearchFile& file = found.files[segment.file];
  // Uses the times just read, not the candidate's, which are filled only if the needs asked for
  // them or the file shares its path.
  auto events = audio_events(file.media_file_id, detail->start_ms, detail->end_ms);
  if (!events) return failure(std::move(events.error()));
  return SubtitleSearchHit{segment.segment_id,      file.media_file_id, file.relative_path,
                           file.file_name,          detail->start_ms,   detail->end_ms,
                           std::move(detail->text), detail->speaker_id, std::move(detail->speaker_name),
                           std::move(*emotions),    std::move(*events)};
}

// Keeps the order of the rows and leaves out those without a name or with an id that does not fit
// the facet's 32 bits, such as 2147483648.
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

  // Only speakers with a voice profile that is not blank are offered, by name regardless of ASCII
  // case, then by id.
  auto speakers = conn.prepare(
      "SELECT speakers.id, speakers.display_name FROM speakers WHERE speakers.project_space_id = ?"
      " AND speakers.voice_profile_json IS NOT NULL AND TRIM(speakers.voice_profile_json) <> ''"
      " ORDER BY speakers.display_name COLLATE NOCASE, speakers.id");
  if (!speakers) return failure(std::move(speakers.error()));
  speakers->bind_all(workspace_id);
  auto speaker_rows = db::read_value_rows<std::int64_t, std::optional<std::string>>(
      *speakers, {"speakers.id", "speakers.display_name"});
  if (!speaker_rows) return failure(std::move(speaker_rows.error()));
  std::vector<std::pair<std::optional<std::string>, std::int64_t>> named;
  named.reserve(speaker_rows->size());
  // Swaps each pair to name first, the form facet_entries takes.
  for (auto& [id, name] : *speaker_rows) named.emplace_back(std::move(name), id);
  facets.speakers = facet_entries(named);

  auto emotions = conn.prepare(
      "SELECT DISTINCT vads.emotion FROM vads INNER JOIN media_files ON media_files.id = vads.video_id"
      " WHERE media_files.project_space_id = ? AND vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> ''"
      " ORDER BY vads.emotion");
  if (!emotions) return failure(std::move(emotions.error()));
  emotions->bind_all(workspace_id);
  auto emotion_rows = db::read_value_list<std::string>(*emotions, "vads.emotion");
  if (!emotion_rows) return failure(std::move(emotion_rows.error()));
  std::vector<std::string> labels;
  for (const auto& text : *emotion_rows)
    if (auto label = canonical_emotion_label(text)) labels.push_back(*label);
  // The query's order and DISTINCT apply to the stored texts, not to the canonical labels, so the
  // labels are sorted and freed of repeats again.
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  // An emotion has no id of its own, so its label fills both values of the facet.
  for (auto& label : labels) facets.emotions.push_back({label, label});

  // Grouping by event id gives each event one entry, under the alphabetically first of its labels
  // if it has several. segment_audio_events differs: there the same id with two labels counts as
  // two events.
  auto events = conn.prepare(
      "SELECT soundevents.event_id, MIN(soundevents.label) FROM soundevents"
      " INNER JOIN media_files ON media_files.id = soundevents.video_id"
      " WHERE media_files.project_space_id = ? AND soundevents.event_id NOT IN (?, ?)"
      " GROUP BY soundevents.event_id ORDER BY MIN(soundevents.label), soundevents.event_id");
  if (!events) return failure(std::move(events.error()));
  events->bind_all(workspace_id, std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID));
  auto event_rows = db::read_value_rows<std::string, std::string>(*events, {"soundevents.event_id", "label"});
  if (!event_rows) return failure(std::move(event_rows.error()));
  for (auto& [event_id, label] : *event_rows) facets.audio_events.push_back({std::move(event_id), std::move(label)});
  return facets;
}

}  // namespace tamrix::workspace
