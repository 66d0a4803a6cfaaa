#include "workspace/transcripts.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include "support/text.hpp"

namespace tamrix::workspace {

Result<std::optional<std::int64_t>> find_latest_transcript_id(db::Connection& conn,
                                                              const std::filesystem::path& media_file) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(media_file, ec);
  if (ec) return failure("Failed to resolve media file path " + media_file.string() + ": " + ec.message());
  auto id = conn.query_optional<std::int64_t>(
      "SELECT t.id FROM transcripts t JOIN media_files mf ON mf.id = t.media_file_id "
      "WHERE mf.file_path = ? AND t.task_type = 'transcription' ORDER BY t.updated_at DESC, t.id DESC LIMIT 1",
      canonical.string());
  if (!id) return failure("Failed to query transcript id: " + id.error());
  return id;
}

std::int64_t seconds_to_millis(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

std::vector<nlohmann::ordered_json> words_to_stored_json(const std::vector<RecognizedWord>& words,
                                                         std::uint64_t& next_id) {
  std::vector<nlohmann::ordered_json> out;
  out.reserve(words.size());
  for (const RecognizedWord& w : words) {
    nlohmann::ordered_json entry;
    entry["id"] = next_id++;
    entry["word"] = std::string(text::trim(w.text));
    entry["startMs"] = seconds_to_millis(w.start);
    entry["endMs"] = seconds_to_millis(w.end);
    if (w.confidence && std::isfinite(*w.confidence)) {
      entry["confidence"] = static_cast<double>(*w.confidence);
    } else {
      entry["confidence"] = nullptr;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<std::int64_t>> transcript_segment_ids(db::Connection& conn, std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT id FROM transcript_segments WHERE transcript_id = ?");
  if (!st) return failure("Failed to load transcript segment ids: " + st.error());
  st->bind(1, transcript_id);
  auto ids = st->collect([](const db::Statement& row) { return row.column_int64(0); });
  if (!ids) return failure("Failed to load transcript segment ids: " + ids.error());
  return std::move(*ids);
}

Status delete_transcript(db::Connection& conn, std::int64_t transcript_id) {
  static constexpr std::pair<std::string_view, std::string_view> steps[] = {
      {"DELETE FROM transcript_deleted_text_ranges WHERE transcript_id = ?", "Failed to clear deleted transcript marks: "},
      {"DELETE FROM transcript_deleted_gaps WHERE transcript_id = ?", "Failed to clear deleted transcript gaps: "},
      {"DELETE FROM transcript_highlighted_text_ranges WHERE transcript_id = ?",
       "Failed to clear highlighted transcript marks: "},
      {"DELETE FROM transcript_segments WHERE transcript_id = ?", "Failed to clear transcript segments: "},
      {"DELETE FROM transcripts WHERE id = ?", "Failed to delete transcript row: "},
  };
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to delete transcript row: " + tx.error());
  for (const auto& [sql, text] : steps)
    if (auto done = conn.execute(sql, transcript_id); !done) return failure(std::string(text) + done.error());
  if (auto st = tx->commit(); !st) return failure("Failed to delete transcript row: " + st.error());
  return {};
}

}  // namespace tamrix::workspace
