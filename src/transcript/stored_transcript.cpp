#include "transcript/stored_transcript.hpp"

#include <unordered_map>

#include "db/row_values.hpp"
#include "support/char_alignment.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {
namespace {

using RangesBySegment = std::unordered_map<std::int32_t, std::vector<TranscriptTextRangeRecord>>;

Result<RangesBySegment> load_marks(db::Connection& conn, workspace::MarkTable table, std::int64_t transcript_id) {
  auto marks = workspace::load_transcript_marks(conn, table, transcript_id);
  if (!marks) return failure(std::move(marks.error()));
  RangesBySegment out;
  for (auto& m : *marks) out[m.segment_id].push_back(std::move(m));
  return out;
}

}  // namespace

void realign_word_texts(StoredTranscriptSegment& segment) {
  if (!segment.words || segment.words->empty()) return;
  std::vector<std::string_view> pieces;
  pieces.reserve(segment.words->size());
  for (const auto& w : *segment.words) pieces.push_back(w.word);
  auto cut = text::realign_pieces(pieces, segment.text);
  if (!cut) return;
  for (std::size_t i = 0; i < cut->size(); ++i) (*segment.words)[i].word = std::move((*cut)[i]);
}

Result<std::optional<StoredTranscriptRecord>> load_stored_transcript(db::Connection& conn,
                                                                     const std::string& media_file_path) {
  auto key = workspace::media_file_key(media_file_path);
  if (!key) return failure(std::move(key.error()));
  auto row = workspace::load_latest_transcript_row(conn, *key);
  if (!row) return failure(std::move(row.error()));
  if (!*row) return std::optional<StoredTranscriptRecord>{};
  const std::int64_t transcript_id = (*row)->id;

  StoredTranscriptRecord record;
  auto speakers = workspace::load_transcript_speakers(conn, transcript_id);
  if (!speakers) return failure(std::move(speakers.error()));
  auto segments = workspace::load_stored_segments(conn, transcript_id);
  if (!segments) return failure(std::move(segments.error()));
  auto deleted = load_marks(conn, workspace::MarkTable::DeletedTextRanges, transcript_id);
  if (!deleted) return failure(std::move(deleted.error()));
  auto highlighted = load_marks(conn, workspace::MarkTable::HighlightedTextRanges, transcript_id);
  if (!highlighted) return failure(std::move(highlighted.error()));
  for (StoredTranscriptSegment& s : *segments) {
    realign_word_texts(s);
    if (auto it = deleted->find(s.id); it != deleted->end()) s.deleted_ranges = std::move(it->second);
    if (auto it = highlighted->find(s.id); it != highlighted->end()) s.highlighted_ranges = std::move(it->second);
  }

  auto id = db::checked_int32(transcript_id, "transcript_id");
  if (!id) return failure(std::move(id.error()));
  auto media = db::checked_int32((*row)->media_file_id, "media_file_id");
  if (!media) return failure(std::move(media.error()));
  auto updated = db::checked_int32((*row)->updated_at, "updated_at");
  if (!updated) return failure(std::move(updated.error()));
  record.transcript_id = *id;
  record.media_file_id = *media;
  record.language = std::move((*row)->language);
  record.status = std::move((*row)->status);
  record.plain_text = (*row)->plain_text.value_or("");
  record.speakers = std::move(*speakers);
  record.segments = std::move(*segments);
  record.updated_at = *updated;
  return std::optional<StoredTranscriptRecord>{std::move(record)};
}

Result<std::optional<StoredTranscriptRecord>> load_workspace_media_transcript(std::int32_t workspace_id,
                                                                              const std::string& media_file_path) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  return load_stored_transcript(databases->main(), media_file_path);
}

}  // namespace tamrix::transcript
