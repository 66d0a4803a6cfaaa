/*
 * Embeds the non-blank segments of a stored transcript record and replaces their rows in the
 * vector database. Ids and texts are collected side by side and joined again by index after the
 * embedding. The databases are opened only once the vectors exist and have passed their check, so
 * a stop or an embedding failure ends the call before any of them is touched.
 */
#include "editing/transcript_subtitle_vectors.hpp"

#include "analysis/subtitle_vectors.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "support/text.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::editing {

Status vectorize_transcript_subtitles(std::int32_t workspace_id, const transcript::StoredTranscriptRecord& record,
                                      const ProgressCallback& progress, const StopFlag& stop,
                                      records::EventSink* sink) {
  const auto stopped = [&] { return stop && stop->load(); };
  if (stopped()) return failure(std::string(TASK_PAUSED));
  std::vector<std::int64_t> ids;
  std::vector<std::string> texts;
  for (const auto& s : record.segments) {
    // Trimming only decides whether the segment counts; the text is embedded with its outer
    // spaces.
    if (text::trim(s.text).empty()) continue;
    ids.push_back(s.id);
    texts.push_back(s.text);
  }
  if (texts.empty()) return {};
  auto embedded = analysis::embed_subtitle_passages(texts, [&](const analysis::SubtitleVectorizationProgress& p) {
    if (progress) progress(p.percent);
    if (sink != nullptr) {
      const events::SubtitleVectorizationProgressEvent event{p.completed, p.total, p.percent, p.elapsed_ms};
      (void)sink->emit_json_text(events::subtitle_vectorization_progress.name, records::write_text(event));
    }
  });
  if (!embedded) return failure(std::move(embedded.error()));
  if (stopped()) return failure(std::string(TASK_PAUSED));

  std::vector<workspace::SubtitleEmbeddingRow> rows;
  rows.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size() && i < embedded->embeddings.size(); ++i) {
    rows.push_back({ids[i], std::move(embedded->embeddings[i].embedding)});
  }
  // Checked before anything is opened, so refused rows leave the stored vectors as they were.
  if (auto st = workspace::check_subtitle_embeddings(rows); !st) return st;
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // A vector database that does not open ends the call with its error, and 100 is not reported.
  auto vector = databases->vector();
  if (!vector) return failure(std::move(vector.error()));
  if (auto stored = workspace::replace_subtitle_embeddings(**vector, rows); !stored) return failure(std::move(stored.error()));
  if (progress) progress(100);
  return {};
}

}  // namespace tamrix::editing
