// Subtitle embedding: transcript passages and search queries become 384-value vectors of the
// subtitle embedding model ("passage: " and "query: " prefixes), and a reranker scores subtitle texts
// against a query. Models are located, loaded, used and freed within each call.
//
// Failures come back already translated ("Subtitle vectorization failed: ..." for the embedder,
// "Subtitle search failed: ..." for the reranker).
// Thread-safety: calls share no state and may run on several blocking threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::records {
class EventSink;
}

namespace tamrix::analysis {

inline constexpr std::string_view SUBTITLE_EMBEDDING_MODEL = "multilingual-e5-small-q8_0.gguf";
inline constexpr std::string_view SUBTITLE_RERANKER_MODEL = "mxbai-rerank-xsmall-v1-q8_0-g7c.gguf";

struct SubtitleTextEmbedding {
  std::string text;
  std::vector<float> embedding;
  bool operator==(const SubtitleTextEmbedding&) const = default;
};

struct SubtitleVectorizationResult {
  std::string model_path;
  std::uint32_t dimension = 0;
  std::uint32_t elapsed_ms = 0;
  std::vector<SubtitleTextEmbedding> embeddings;
  bool operator==(const SubtitleVectorizationResult&) const = default;
};

struct SubtitleVectorizationProgress {
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::uint8_t percent = 0;
  std::uint32_t elapsed_ms = 0;
};

using SubtitleProgressReport = std::function<void(const SubtitleVectorizationProgress&)>;

// Milliseconds on the monotonic clock since `start`, capped at 4,294,967,295 as the elapsed fields
// of the records carry them.
std::uint32_t elapsed_millis_u32(std::chrono::steady_clock::time_point start);

// Threads for the search side's text models: the processor count, at most 8; 4 when it is unknown.
std::int32_t text_model_threads();

std::string subtitle_vectorization_error(std::string_view error);
std::string subtitle_search_error(std::string_view error);

// The reporting the interface sees. A log line goes to the application log (at error level only
// for the exact level text "error") and out as "subtitle-vectorization-log"; a progress report goes
// out as "subtitle-vectorization-progress", and with `log_line` also as the log event of
// "Vectorized subtitle 1/3 (33%)". Emission failures are dropped: the work does not depend on a
// window listening. A null sink sends nothing (the log line is still written).
void emit_subtitle_vectorization_log(records::EventSink* events, std::string_view level, std::string_view message,
                                     std::uint32_t elapsed_ms);
void emit_subtitle_vectorization_progress(records::EventSink* events, const SubtitleVectorizationProgress& progress,
                                          bool log_line);

Result<std::filesystem::path> locate_subtitle_embedding_model();
// One vector per text, in order; a blank text fails the whole call before any model is loaded.
// `report`, when set, hears 0/total before the first text and once after each.
Result<SubtitleVectorizationResult> embed_subtitle_passages(const std::vector<std::string>& texts,
                                                            const SubtitleProgressReport& report = {});
Result<std::vector<float>> embed_subtitle_query(const std::string& query);
// One score per document, in document order; no documents gives none without loading the model.
Result<std::vector<float>> rerank_subtitle_documents(const std::string& query,
                                                     const std::vector<std::string>& documents);

}  // namespace tamrix::analysis

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleTextEmbedding> {
  using T = tamrix::analysis::SubtitleTextEmbedding;
  static constexpr std::string_view name = "SubtitleTextEmbedding";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/subtitle_embedding.hpp");
  static constexpr auto list = std::tuple{
      field("text", &T::text),
      field("embedding", &T::embedding),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleVectorizationResult> {
  using T = tamrix::analysis::SubtitleVectorizationResult;
  static constexpr std::string_view name = "SubtitleVectorizationResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/subtitle_embedding.hpp");
  static constexpr auto list = std::tuple{
      field("modelPath", &T::model_path),
      field("dimension", &T::dimension),
      field("elapsedMs", &T::elapsed_ms),
      field("embeddings", &T::embeddings),
  };
};
