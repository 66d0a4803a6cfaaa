/*
 * Cuts a transcript into chunks, asks the LLM about several of them at a time and merges the
 * answers into one list ordered by start time. Two small converters turn stored voice-activity and
 * sound-event rows into timed labels. Control runs from opening the service task, when one is
 * needed, through the chunk requests, whose results collect in a map keyed by chunk index, to the
 * merge, and last to the closing report and the log line. A failure to open the task ends the call
 * before a request is sent, while a failed request run still reaches the closing report.
 */
#include "jobs/highlight_analysis.hpp"

#include <algorithm>
#include <chrono>
#include <compare>
#include <map>
#include <span>

#include <nlohmann/json.hpp>

#include "ai/ai_task.hpp"
#include "ai/bounded_requests.hpp"
#include "ai/highlight_request.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"

namespace tamrix::jobs {
namespace {

constexpr std::string_view HIGHLIGHT_ANALYSIS_LOG_TARGET = "tamrix_lib::ai_identify_highlights";

// Caps the count instead of letting the cast wrap: 4294967296 gives 4294967295, not 0.
std::uint32_t saturate(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }
// The sum is formed in 64 bits, since a 32-bit one would wrap before the cap could act: 4294967290
// + 10 gives 4294967295, not 4.
std::uint32_t saturating_token_sum(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(a) + b, 0xFFFFFFFFu));
}

// The steady clock keeps the duration right when the system time is changed during a run.
std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

std::vector<ai::TimedLabel> vad_emotion_annotations(const std::vector<workspace::VadWire>& vads) {
  std::vector<ai::TimedLabel> out;
  for (const auto& v : vads) {
    if (!v.emotion || text::trim(*v.emotion).empty()) continue;
    // The label is stored trimmed, so " happy " becomes "happy". A row without an emotion
    // confidence but with a speech confidence of 0.7 gets 0.7.
    out.push_back({std::string(text::trim(*v.emotion)), v.start_time, v.end_time,
                   v.emotion_confidence.value_or(v.confidence.value_or(0.0))});
  }
  return out;
}

std::vector<ai::TimedLabel> sound_event_annotations(const std::vector<workspace::SoundEventRow>& events) {
  std::vector<ai::TimedLabel> out;
  out.reserve(events.size());
  for (const auto& row : events) {
    out.push_back({row.event.label, row.event.start_time, row.event.end_time, row.event.confidence});
  }
  return out;
}

Result<HighlightAnalysisResult> ai_identify_highlights(const HighlightDetectionRequest& request,
                                                       const HighlightProgress& progress,
                                                       const ai::LlmClientLimits& limits) {
  const std::string task_type = request.task_type.value_or(std::string(HIGHLIGHT_TASK_TYPE));
  const std::string token = request.auth_token.value_or("");
  std::optional<std::string> task_id;
  // With the caller's own endpoint task_id stays empty, which is also what skips the closing
  // report further down.
  if (!request.use_custom_llm_endpoint) {
    auto opened = ai::start_ai_task(token, task_type, request.model);
    if (!opened) return failure(std::move(opened.error()));
    task_id = std::move(*opened);
  }
  const auto started = std::chrono::steady_clock::now();
  log::info(HIGHLIGHT_ANALYSIS_LOG_TARGET, "AI transcript highlight detection started: segment_count=" +
                                               std::to_string(request.segments.size()) + " model=" + request.model);

  // A view, not a copy: request must stay alive and unchanged until the bounded run has returned.
  const std::span<const ai::EligibleSegment> segments(request.segments);
  // Rounds up, so a partial last chunk counts: 120 segments give (120 + 49) / 50 = 3. No segments
  // give 49 / 50 = 0 chunks.
  const std::size_t chunk_count = (segments.size() + HIGHLIGHT_CHUNK_SEGMENTS - 1) / HIGHLIGHT_CHUNK_SEGMENTS;
  // Chunks finish in varying order; the map's ascending keys restore transcript order for the
  // merge.
  std::map<std::size_t, ai::AiHighlightRequestResult> kept;
  ai::BoundedRequests<ai::AiHighlightRequestResult> run;
  run.count = chunk_count;
  run.in_flight = HIGHLIGHT_CHUNKS_IN_FLIGHT;
  run.exception_failure = [&](const std::exception& e) {
    const i18n::MessageArg error{"error", e.what()};
    return i18n::translate_message("rust.ai_highlights.error.chunk_task_failed", request.locale, {&error, 1});
  };
  run.job = [&](std::size_t index, const std::atomic<bool>& cancel) {
    // The last chunk takes what is left: with 120 segments, index 2 starts at 100 and takes
    // min(50, 20) = 20. The subtraction cannot wrap, because an index below chunk_count starts
    // inside the list.
    const auto chunk =
        segments.subspan(index * HIGHLIGHT_CHUNK_SEGMENTS,
                         std::min(HIGHLIGHT_CHUNK_SEGMENTS, segments.size() - index * HIGHLIGHT_CHUNK_SEGMENTS));
    ai::AiHighlightRequest one;
    one.index = index;
    one.excluded_ranges = request.excluded_ranges;
    one.custom_highlight_rules = request.custom_rules;
    one.segments.assign(chunk.begin(), chunk.end());
    one.endpoint = request.endpoint;
    one.api_key = request.api_key;
    one.model = request.model;
    one.auth_token = request.auth_token;
    one.locale = request.locale;
    one.thinking = request.thinking;
    return ai::run_ai_highlight_request(one, limits, &cancel);
  };
  const auto total = saturate(chunk_count);
  auto ran = ai::run_bounded_requests<ai::AiHighlightRequestResult>(
      run, [&](std::size_t index, ai::AiHighlightRequestResult&& out) {
        // Stored before the report, so the map's size is the number of finished chunks, whichever
        // they are: 1 of 3, then 2 of 3. The callback is tested first because calling an empty
        // std::function throws.
        kept.emplace(index, std::move(out));
        if (progress) progress(saturate(kept.size()), total);
        return Status{};
      });

  // A placeholder that one of the two branches below replaces.
  Result<HighlightAnalysisResult> result = failure(std::string());
  if (ran) {
    HighlightAnalysisResult merged;
    merged.chunk_count = total;
    for (auto& [index, out] : kept) {
      merged.highlights.insert(merged.highlights.end(), std::make_move_iterator(out.highlights.begin()),
                               std::make_move_iterator(out.highlights.end()));
      merged.tokens = saturating_token_sum(merged.tokens, out.total_tokens);
      merged.input_tokens = saturating_token_sum(merged.input_tokens, out.input_tokens);
      merged.output_tokens = saturating_token_sum(merged.output_tokens, out.output_tokens);
    }
    // std::strong_order gives a total order even for NaN, where a plain < would break the sort's
    // ordering rule. Stability keeps highlights with equal starts in chunk order.
    std::stable_sort(merged.highlights.begin(), merged.highlights.end(),
                     [](const auto& a, const auto& b) { return std::strong_order(a.start, b.start) < 0; });
    result = std::move(merged);
  } else {
    result = failure(std::move(ran.error()));
  }

  // The closing report is best effort: its outcome never changes the run's.
  if (task_id) {
    if (result) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
      nlohmann::json list = nlohmann::json::array();
      // Each highlight is written out as JSON while the result keeps its own list, which the
      // caller still receives.
      for (const auto& h : result->highlights) list.push_back(records::write(h));
      ai::AiTaskUsage usage{{nlohmann::json{{"highlights", std::move(list)}}},
                            result->chunk_count,
                            result->input_tokens,
                            result->output_tokens,
                            saturate(static_cast<std::size_t>(seconds.count())),
                            request.model};
      (void)ai::end_ai_task_completed(token, *task_id, task_type, usage);
    } else {
      (void)ai::end_ai_task_failed(token, *task_id, result.error());
    }
  }
  if (result)
    log::info(
        HIGHLIGHT_ANALYSIS_LOG_TARGET,
        "AI transcript highlight detection completed: highlight_count=" + std::to_string(result->highlights.size()),
        {{"elapsed_ms", elapsed_ms(started)}});
  else
    log::error(HIGHLIGHT_ANALYSIS_LOG_TARGET,
               "AI transcript highlight detection failed: elapsed_ms=" + std::to_string(elapsed_ms(started)),
               {{"error", result.error()}});
  return result;
}

}  // namespace tamrix::jobs
