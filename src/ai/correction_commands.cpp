#include "ai/correction_commands.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ai/correction_store.hpp"
#include "ai/correction_text.hpp"
#include "analysis/subtitle_embedding.hpp"
#include "records/events.hpp"
#include "records/neighbour_texts.hpp"
#include "records/record.hpp"
#include "settings/config_store.hpp"
#include "settings/logging.hpp"
#include "settings/settings_records.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/segment_text_updates.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view APPLY_LOG_TARGET = "tamrix_lib::commands::ai_correction";

// The session file the agent corrects the transcript in. `schema_version` names this shape: a change
// of the table that a reader would notice is a new version.
struct CorrectionSessionDocument {
  nlohmann::json ai_result;  // null until the agent answers
  nlohmann::json hot_words;
  std::string manuscript;
  std::int32_t schema_version = 1;
  nlohmann::json segments;
  std::string session_id;
};

}  // namespace
}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::CorrectionSessionDocument> {
  using T = tamrix::ai::CorrectionSessionDocument;
  static constexpr std::string_view name = "CorrectionSessionDocument";
  static constexpr auto list = std::tuple{
      field("ai_result", &T::ai_result),   field("hot_words", &T::hot_words),
      field("manuscript", &T::manuscript), field("schema_version", &T::schema_version),
      field("segments", &T::segments),     field("session_id", &T::session_id),
  };
};

namespace tamrix::ai {
namespace {

Status remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return failure(ec.message());
  return {};
}

// Moves the segment's ranges of one table through the replacements; "invalid" when one would be
// inverted, run past the new text or cut a surrogate pair.
Status move_segment_ranges(db::Connection& conn, workspace::MarkTable table, const SegmentTextUpdate& update,
                           const std::u16string& new_units) {
  auto parked = workspace::park_segment_text_ranges(conn, table, update.segment_id);
  if (!parked) return failure(ai_correction_failed(parked.error()));
  for (const auto& range : *parked) {
    const std::int64_t start = map_offset_through_replacements(range.start_offset, update.replacements, false);
    const std::int64_t end = map_offset_through_replacements(range.end_offset, update.replacements, true);
    if (end < start || end > static_cast<std::int64_t>(new_units.size()))
      return failure(ai_correction_error("invalid"));
    const auto part =
        std::u16string_view(new_units).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const bool cut_pair = (!part.empty() && part.front() >= 0xDC00 && part.front() <= 0xDFFF) ||
                          (!part.empty() && part.back() >= 0xD800 && part.back() <= 0xDBFF);
    if (cut_pair) return failure(ai_correction_error("invalid"));
    bool moved = false;
    if (start < end) {
      auto done = workspace::move_text_range(conn, table, range.id, start, end, text::utf16_to_utf8(part));
      if (!done) return failure(ai_correction_failed(done.error()));
      moved = *done;
    }
    if (!moved)
      if (auto st = workspace::delete_text_range(conn, table, range.id); !st)
        return failure(ai_correction_failed(st.error()));
  }
  return {};
}

Status write_updates(db::Connection& conn, std::int64_t media_file_id, std::int64_t transcript_id,
                     const std::vector<SegmentTextUpdate>& updates) {
  auto tx = conn.transaction();
  if (!tx) return failure(ai_correction_failed(tx.error()));
  for (const auto& update : updates) {
    auto changed = workspace::update_segment_text_if_unchanged(conn, update.segment_id, transcript_id, update.old_text,
                                                               update.new_text, update.words_json);
    if (!changed) return failure(ai_correction_failed(changed.error()));
    if (*changed != 1) return failure(ai_correction_error("stale"));
    const std::u16string units = text::utf8_to_utf16(update.new_text);
    for (auto table : {workspace::MarkTable::DeletedTextRanges, workspace::MarkTable::HighlightedTextRanges})
      if (auto st = move_segment_ranges(conn, table, update, units); !st) return st;
  }
  if (auto st = workspace::rebuild_transcript_plain_text(conn, transcript_id); !st)
    return failure(ai_correction_failed(st.error()));
  if (auto st = workspace::mark_transcript_search_stale(conn, media_file_id); !st)
    return failure(ai_correction_failed(st.error()));
  if (auto st = tx->commit(); !st) return failure(ai_correction_failed(st.error()));
  return {};
}

void report_refresh_failure(records::EventSink& sink, std::string_view error, std::uint32_t elapsed_ms) {
  const std::string message = "Correction semantic index refresh failed: " + std::string(error);
  log::error(APPLY_LOG_TARGET, message);
  const events::SubtitleVectorizationLogEvent payload{"error", message, elapsed_ms};
  (void)sink.emit_json_text(events::subtitle_vectorization_log.name, records::write_text(payload));
}

// New vectors for the changed segments, and for segments of the transcript an earlier refresh
// left marked; on failure every one of them stays (or becomes) marked.
void refresh_subtitle_embeddings(db::Connection& vector_conn, records::EventSink& sink,
                                 const transcript::StoredTranscriptRecord& before,
                                 const std::vector<SegmentTextUpdate>& updates) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::int64_t> ids;
  std::vector<std::string> texts;
  const auto add = [&](std::int64_t id, const std::string& t) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.push_back(id);
    texts.push_back(t);
  };
  for (const auto& u : updates) add(u.segment_id, u.new_text);
  auto marked = workspace::subtitle_embeddings_awaiting_refresh(vector_conn);
  if (marked)
    for (const auto& s : before.segments)
      if (std::find(marked->begin(), marked->end(), s.id) != marked->end()) add(s.id, s.text);

  std::vector<workspace::SubtitleEmbeddingRow> rows;
  std::vector<std::string> embedded;
  std::vector<std::int64_t> embedded_ids;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!text::trim(texts[i]).empty()) {
      embedded.push_back(texts[i]);
      embedded_ids.push_back(ids[i]);
    }
  const auto elapsed = [&] {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };
  Status outcome = {};
  if (!embedded.empty()) {
    auto vectors = analysis::embed_subtitle_passages(embedded);
    if (!vectors) {
      outcome = failure(vectors.error());
    } else {
      for (std::size_t i = 0; i < embedded_ids.size() && i < vectors->embeddings.size(); ++i)
        rows.push_back({embedded_ids[i], std::move(vectors->embeddings[i].embedding)});
      if (auto stored = workspace::replace_subtitle_embeddings(vector_conn, rows); !stored)
        outcome = failure(stored.error());
    }
  }
  if (outcome) {
    (void)workspace::clear_subtitle_embedding_refresh(vector_conn, ids);
    return;
  }
  if (auto st = workspace::mark_subtitle_embeddings_for_refresh(vector_conn, ids); !st)
    log::error(APPLY_LOG_TARGET, "Failed to mark subtitle vectors for refresh: " + st.error());
  report_refresh_failure(sink, outcome.error(), elapsed());
}

// ---- agent sessions ----

std::mutex& sessions_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, PendingCorrection>& sessions() {
  static std::unordered_map<std::string, PendingCorrection> s;
  return s;
}

std::optional<PendingCorrection> find_session(const std::string& file_path) {
  std::lock_guard lock(sessions_mutex());
  auto it = sessions().find(file_path);
  if (it == sessions().end()) return std::nullopt;
  return it->second;
}

nlohmann::json session_segments(const transcript::StoredTranscriptRecord& transcript) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : transcript.segments) out.push_back(correction_segment_json(s, false));
  return out;
}

}  // namespace

bool json_equal_by_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_integer() && b.is_number_integer()) {
      // A signed value below zero never equals an unsigned one.
      const bool a_neg = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
      const bool b_neg = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
      if (a_neg != b_neg) return false;
      if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal_by_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_equal_by_value(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

Result<std::string> correction_relative_path(const std::string& workspace_root, const std::string& media_file_path) {
  const std::filesystem::path root(workspace_root), media(media_file_path);
  auto m = media.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator of the root
    if (m == media.end() || part != *m) return failure(ai_correction_failed("prefix not found"));
    ++m;
  }
  std::filesystem::path rest;
  for (; m != media.end(); ++m) rest /= *m;
  std::string out = rest.generic_string();
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

Status apply_ai_correction(const settings::AppPaths& app, records::EventSink& sink, const std::string& task_id,
                           const std::vector<std::string>& selected_keys) {
  auto path = review_file_path(app, task_id);
  if (!path) return failure(path.error());
  auto pending = read_pending_correction(*path);
  if (!pending) return failure(pending.error());
  const CorrectionReview& review = pending->review;
  if (records::has_unknown_selected_key(selected_keys, review.rows)) return failure(ai_correction_error("invalid"));
  if (selected_keys.empty()) {
    if (auto st = remove_file(*path); !st) return failure(ai_correction_failed(st.error()));
    return {};
  }

  auto current = transcript::load_workspace_media_transcript(review.workspace_id, review.media_file_path);
  if (!current) return failure(current.error());
  if (!*current || (*current)->transcript_id != pending->transcript.transcript_id ||
      records::write_text((*current)->segments) != records::write_text(pending->transcript.segments))
    return failure(ai_correction_error("stale"));

  auto updates = apply_review_rows(pending->transcript.segments, review.rows, selected_keys);
  if (!updates) return failure(updates.error());

  auto databases = workspace::WorkspaceDatabases::open(review.workspace_id);
  if (!databases) return failure(databases.error());
  auto vector_conn = databases->vector();
  if (!vector_conn) return failure(ai_correction_failed(vector_conn.error()));
  std::vector<std::int64_t> changed;
  for (const auto& u : *updates) changed.push_back(u.segment_id);
  // No search may meet a vector of the old text, so the old vectors go before the texts change.
  if (auto st = workspace::delete_subtitle_embeddings(**vector_conn, changed); !st) return failure(st.error());
  if (auto st = write_updates(databases->main(), pending->transcript.media_file_id, pending->transcript.transcript_id,
                              *updates);
      !st) {
    (void)workspace::mark_subtitle_embeddings_for_refresh(**vector_conn, changed);
    return st;
  }
  // The transcript's full-text documents carry the new texts too, written from what was committed.
  if (auto st = transcript::refresh_transcript_search(*databases, pending->transcript.media_file_id); !st)
    log::error(APPLY_LOG_TARGET, "Correction search document refresh failed: " + st.error());
  refresh_subtitle_embeddings(**vector_conn, sink, pending->transcript, *updates);

  if (auto st = remove_file(*path); !st)
    log::error(APPLY_LOG_TARGET, "Failed to clean applied correction record: " + st.error());
  (void)sink.emit_json_text(events::ai_correction_applied.name, records::write_text(review));
  return {};
}

Result<std::string> prepare_agent_correction(const settings::AppPaths& app, std::int32_t workspace_id,
                                             const std::string& media_file_path, const std::string& manuscript) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(databases.error());
  std::error_code ec;
  const auto root = std::filesystem::canonical(databases->root(), ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  const auto media = std::filesystem::canonical(media_file_path, ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  auto relative = correction_relative_path(root.string(), media.string());
  if (!relative) return failure(relative.error());

  auto loaded = transcript::load_workspace_media_transcript(workspace_id, media_file_path);
  if (!loaded) return failure(loaded.error());
  if (!*loaded || (*loaded)->segments.empty()) return failure(ai_correction_error("transcript"));

  const auto since_epoch = time::now().time_since_epoch();
  if (since_epoch.count() < 0) return failure(ai_correction_failed("second time provided was later than self"));
  const std::string session_id =
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());

  auto dir = ai_corrections_dir(app);
  if (!dir) return failure(dir.error());
  std::filesystem::create_directories(*dir / "agent_bridge", ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  const auto folder = std::filesystem::canonical(*dir / "agent_bridge", ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  const auto file = folder / (session_id + ".json");

  auto settings = settings::read_config_value(app, settings::KEY_LOCAL_TRANSCRIPTION);
  if (!settings) return failure(settings.error());
  nlohmann::json hot_words = nlohmann::json::array();
  if (*settings && (*settings)->is_object() && (*settings)->contains("hotwords")) hot_words = (**settings)["hotwords"];

  CorrectionSessionDocument session;
  session.hot_words = std::move(hot_words);
  session.manuscript = std::string(text::trim(manuscript));
  session.segments = session_segments(**loaded);
  session.session_id = session_id;
  auto written = json::dump_strict(records::write(session), 2);
  if (!written) return failure(ai_correction_failed(written.error()));
  if (auto st = fs::atomic_write(file, *written, 0600); !st) return failure(ai_correction_failed(st.error()));

  PendingCorrection skeleton{{session_id, workspace_id, media_file_path, *relative, {}, 0, 0}, std::move(**loaded)};
  const std::string key = file.string();
  std::lock_guard lock(sessions_mutex());
  sessions().insert_or_assign(key, std::move(skeleton));
  return key;
}

Result<std::string> read_agent_correction(const std::string& file_path) {
  if (!find_session(file_path)) return failure(ai_correction_error("invalid"));
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(file_path, ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  if (canonical != std::filesystem::path(file_path)) return failure(ai_correction_error("invalid"));
  auto text = fs::read_file(canonical);
  if (!text) return failure(ai_correction_failed(text.error()));
  return text;
}

Status cancel_agent_correction(const std::string& file_path) {
  std::lock_guard lock(sessions_mutex());
  sessions().erase(file_path);
  return {};
}

Result<CorrectionReview> import_agent_correction(const settings::AppPaths& app, const std::string& file_path,
                                                 const std::string& content) {
  auto session = find_session(file_path);
  if (!session) return failure(ai_correction_error("invalid"));
  auto answer = json::parse(content);
  if (!answer) return failure(ai_correction_failed(answer.error()));
  const auto& doc = *answer;
  if (!doc.is_object() || !doc.contains("session_id") || !doc["session_id"].is_string() ||
      doc["session_id"].get_ref<const std::string&>() != session->review.task_id || !doc.contains("segments") ||
      !json_equal_by_value(doc["segments"], session_segments(session->transcript)) || !doc.contains("ai_result") ||
      doc["ai_result"].is_null())
    return failure(ai_correction_error("invalid"));

  const auto subtitles = correction_subtitles(session->transcript.segments);
  auto edits = parse_correction_reply(json::dump(doc["ai_result"]), subtitles);
  if (!edits) return failure(edits.error());
  auto rows = build_review_rows(session->transcript.segments, *edits);
  if (!rows) return failure(ai_correction_error("invalid"));
  session->review.rows = std::move(*rows);

  auto path = review_file_path(app, session->review.task_id);
  if (!path) return failure(path.error());
  if (auto st = write_pending_correction(*path, *session); !st) return failure(st.error());
  (void)cancel_agent_correction(file_path);
  return session->review;
}

}  // namespace tamrix::ai
