#include "ai/correction_batches.hpp"

#include <nlohmann/json.hpp>

#include "ai/bounded_requests.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"

namespace tamrix::ai {
namespace {

bool aborted(const CorrectionBatchSettings& settings) { return settings.abort && settings.abort->load(); }

std::string cancelled() { return ai_correction_error("detail_40"); }

}  // namespace

std::string correction_user_prompt(std::span<const CorrectionSubtitle> batch) {
  nlohmann::json segments = nlohmann::json::array();
  for (const auto& s : batch) segments.push_back({{"id", s.id}, {"text", s.text}});
  return json::dump(nlohmann::json{{"segments", std::move(segments)}});
}

Result<CorrectionBatchResult> correct_segment_batch(std::size_t index, std::span<const CorrectionSubtitle> batch,
                                                    const CorrectionBatchSettings& settings,
                                                    const std::atomic<bool>* cancel) {
  if (aborted(settings)) return failure(cancelled());
  const LlmRequest request{settings.endpoint,
                           settings.api_key,
                           settings.model,
                           settings.system_prompt,
                           correction_user_prompt(batch),
                           "json",
                           settings.auth_token,
                           std::nullopt,
                           true};
  auto reply = call_llm_api(request, settings.limits, cancel);
  if (aborted(settings)) return failure(cancelled());
  if (!reply) return failure(std::move(reply.error()));
  auto edits = parse_correction_reply(reply->content, batch);
  if (!edits) return failure(std::move(edits.error()));
  std::size_t accepted = 0;
  for (const auto& list : *edits) accepted += list.size();
  log::info(AI_CORRECTION_LOG_TARGET, "AI correction batch complete: batch=" + std::to_string(index + 1) +
                                          " segments=" + std::to_string(batch.size()) +
                                          " accepted_edits=" + std::to_string(accepted));
  return CorrectionBatchResult{index, std::move(*edits), reply->input_tokens, reply->output_tokens};
}

Status run_correction_batches(std::span<const CorrectionSubtitle> subtitles, const CorrectionBatchSettings& settings,
                              const std::function<Status(CorrectionBatchResult&&)>& take) {
  BoundedRequests<CorrectionBatchResult> run;
  run.count = (subtitles.size() + CORRECTION_BATCH_SIZE - 1) / CORRECTION_BATCH_SIZE;
  run.in_flight = CORRECTION_BATCHES_IN_FLIGHT;
  run.stop = settings.abort;
  run.job = [&](std::size_t index, const std::atomic<bool>& cancel) {
    const std::size_t first = index * CORRECTION_BATCH_SIZE;
    return correct_segment_batch(
        index, subtitles.subspan(first, std::min(CORRECTION_BATCH_SIZE, subtitles.size() - first)), settings, &cancel);
  };
  return run_bounded_requests<CorrectionBatchResult>(
      run, [&](std::size_t, CorrectionBatchResult&& result) { return take(std::move(result)); });
}

}  // namespace tamrix::ai
