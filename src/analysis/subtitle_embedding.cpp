/*
 * Turns subtitle passages and search queries into vectors and scores subtitle texts against a
 * query, each with a model file loaded for that one call. Every entry point checks its input,
 * finds the model, loads it, runs it and lets it go on return, so nothing carries over between
 * calls. Errors from the native layer become text and are wrapped in a translated message here,
 * while an error from the model lookup is passed on unchanged because its not-found text is
 * already wrapped. Embedding never calls the emit functions itself: it only calls the report
 * callback it was given.
 */
#include "analysis/subtitle_embedding.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "i18n/messages.hpp"
#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "settings/model_paths.hpp"
#include "speakers/native_embedding.hpp"
#include "support/text.hpp"
#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::analysis {

namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::embed::subtitle_to_vec";
constexpr unsigned MAX_MODEL_THREADS = 8;
constexpr unsigned FALLBACK_MODEL_THREADS = 4;

// The caller hands in the finished, translated not-found message, so the embedder and the reranker
// share this lookup and still fail in their own wording.
Result<std::filesystem::path> find_model(std::string_view file, std::string_view tag, std::string not_found) {
  settings::ModelLookupRequest request;
  request.file_name = std::string(file);
  request.log_tag = std::string(tag);
  request.not_found_message = std::move(not_found);
  return settings::find_model_file(request);
}

// The loader's error is translated here, so callers pass it on as it is; wrapping it again would
// repeat the failure prefix inside the message.
Result<speakers::TextEmbedder> load_embedder(const std::filesystem::path& model) {
  auto embedder = speakers::load_text_embedder(model, text_model_threads());
  if (!embedder) return failure(subtitle_vectorization_error(speakers::native_embedding_error_text(embedder.error())));
  return std::move(*embedder);
}

}  // namespace

void emit_subtitle_vectorization_log(records::EventSink* events, std::string_view level, std::string_view message,
                                     std::uint32_t elapsed_ms) {
  if (level == "error") {
    log::error(LOG_TARGET, message);
  } else {
    log::info(LOG_TARGET, message);
  }
  if (events == nullptr) return;
  // The event carries the level as given: "warn" is written to the application log as info but
  // reaches the listener as "warn".
  const events::SubtitleVectorizationLogEvent payload{std::string(level), std::string(message), elapsed_ms};
  (void)events->emit_json_text(events::subtitle_vectorization_log.name, records::write_text(payload));
}

void emit_subtitle_vectorization_progress(records::EventSink* events, const SubtitleVectorizationProgress& progress,
                                          bool log_line) {
  if (events != nullptr) {
    const events::SubtitleVectorizationProgressEvent payload{progress.completed, progress.total, progress.percent,
                                                             progress.elapsed_ms};
    (void)events->emit_json_text(events::subtitle_vectorization_progress.name, records::write_text(payload));
  }
  if (!log_line) return;
  emit_subtitle_vectorization_log(
      events, "info",
      i18n::tr("rust.subtitle_vectorization.log.progress", {{"completed", std::to_string(progress.completed)},
                                                            {"total", std::to_string(progress.total)},
                                                            {"percent", std::to_string(progress.percent)}}),
      progress.elapsed_ms);
}

std::uint32_t elapsed_millis_u32(std::chrono::steady_clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The clamp works on 64 bits before the narrowing. A bare cast would wrap after about 49.7 days,
  // and 4,294,967,296 ms would read as 0.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t text_model_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // The standard library returns 0 when the processor count is unknown, and that case must not
  // reach the minimum, which would give 0 threads. 16 processors give 8, 2 give 2 and unknown
  // gives 4.
  return static_cast<std::int32_t>(n == 0 ? FALLBACK_MODEL_THREADS : std::min(n, MAX_MODEL_THREADS));
}

std::string subtitle_vectorization_error(std::string_view error) {
  return i18n::tr("rust.subtitle_vectorization.error.failed", {{"error", std::string(error)}});
}

std::string subtitle_search_error(std::string_view error) {
  return i18n::tr("rust.subtitle_search.error.failed", {{"error", std::string(error)}});
}

Result<std::filesystem::path> locate_subtitle_embedding_model() {
  return find_model(SUBTITLE_EMBEDDING_MODEL, "[subtitle embedding]",
                    subtitle_vectorization_error("model " + std::string(SUBTITLE_EMBEDDING_MODEL) + " was not found"));
}

Result<SubtitleVectorizationResult> embed_subtitle_passages(const std::vector<std::string>& texts,
                                                            const SubtitleProgressReport& report) {
  // Refusing an empty list also keeps total above zero, which the percentage division below relies
  // on.
  if (texts.empty()) return failure(subtitle_vectorization_error("subtitle text list cannot be empty"));
  for (const auto& t : texts)
    if (text::trim(t).empty()) return failure(subtitle_vectorization_error("subtitle text cannot be empty"));
  // The clock starts before the model is found and loaded, so the elapsed time of the first
  // finished passage includes the load.
  const auto start = std::chrono::steady_clock::now();
  auto model = locate_subtitle_embedding_model();
  if (!model) return failure(std::move(model.error()));
  log::info(LOG_TARGET, "Subtitle vectorization started: model=" + model->string() +
                            ", subtitle_count=" + std::to_string(texts.size()));
  auto embedder = load_embedder(*model);
  if (!embedder) return failure(std::move(embedder.error()));
  // Guards the 32-bit count: without it 4,294,967,296 texts would become a total of 0 and the
  // percentage would divide by zero.
  if (texts.size() > std::numeric_limits<std::uint32_t>::max())
    return failure(subtitle_vectorization_error("too many subtitle passages"));
  const auto total = static_cast<std::uint32_t>(texts.size());
  if (report) report({0, total, 0, 0});
  SubtitleVectorizationResult result;
  result.model_path = model->string();
  for (const auto& t : texts) {
    // The model reads the trimmed text behind its prefix, while the record keeps the text exactly
    // as it was passed in. " Hi " is embedded as "passage: Hi" and returned as " Hi ".
    auto v = speakers::embed_text(*embedder, "passage: " + std::string(text::trim(t)));
    // One passage that fails ends the call, and the vectors already made are dropped with it.
    if (!v) return failure(subtitle_vectorization_error(speakers::native_embedding_error_text(v.error())));
    result.embeddings.push_back({t, std::move(*v)});
    if (report) {
      const auto done = static_cast<std::uint32_t>(result.embeddings.size());
      // The product is taken in 64 bits because a count above 42,949,672 times 100 no longer fits
      // in 32. The division rounds down: 1 of 3 gives 33, 2 of 3 gives 66, and 100 appears only
      // when done equals total.
      report({done, total, static_cast<std::uint8_t>(std::uint64_t{done} * 100 / total), elapsed_millis_u32(start)});
    }
  }
  // The kit reports its dimension as a 32-bit count, so it always fits the record.
  result.dimension = static_cast<std::uint32_t>(std::max(embedder->dimension.value_or(0), 0));
  result.elapsed_ms = elapsed_millis_u32(start);
  log::info(LOG_TARGET, "Subtitle vectorization completed: model=" + result.model_path + ", subtitle_count=" +
                            std::to_string(texts.size()) + ", dimension=" + std::to_string(result.dimension) +
                            ", elapsed_ms=" + std::to_string(result.elapsed_ms));
  return result;
}

// Uses the same model lookup and loader as the passages, since a query vector can only be compared
// with passage vectors of the same model.
Result<std::vector<float>> embed_subtitle_query(const std::string& query) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return failure(subtitle_vectorization_error("subtitle query cannot be empty"));
  auto model = locate_subtitle_embedding_model();
  if (!model) return failure(std::move(model.error()));
  auto embedder = load_embedder(*model);
  if (!embedder) return failure(std::move(embedder.error()));
  // The prefix marks the text as the searching side and must stay paired with "passage: " above,
  // as E5 models are trained on the two prefixes.
  auto v = speakers::embed_text(*embedder, "query: " + std::string(trimmed));
  if (!v) return failure(subtitle_vectorization_error(speakers::native_embedding_error_text(v.error())));
  // A vector of another length could not be compared with 384-value subtitle vectors, so it is
  // refused here, before any scoring.
  if (v->size() != workspace::SUBTITLE_EMBEDDING_DIMENSION)
    return failure(subtitle_vectorization_error("subtitle query embedding must contain 384 values, got " +
                                                std::to_string(v->size())));
  return std::move(*v);
}

// The query goes to the reranker as given, without trimming or a prefix, and failures carry the
// search wording instead of the vectorization one.
Result<std::vector<float>> rerank_subtitle_documents(const std::string& query,
                                                     const std::vector<std::string>& documents) {
  if (documents.empty()) return std::vector<float>{};
  auto model = find_model(SUBTITLE_RERANKER_MODEL, "[subtitle reranker]",
                          subtitle_search_error("model " + std::string(SUBTITLE_RERANKER_MODEL) + " was not found"));
  if (!model) return failure(std::move(model.error()));
  auto reranker = speakers::load_text_reranker(*model, text_model_threads());
  if (!reranker) return failure(subtitle_search_error(speakers::native_embedding_error_text(reranker.error())));
  auto scores = speakers::rerank_documents(*reranker, query, documents);
  if (!scores) return failure(subtitle_search_error(speakers::native_embedding_error_text(scores.error())));
  return std::move(*scores);
}

}  // namespace tamrix::analysis
