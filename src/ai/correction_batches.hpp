// The batches of an AI correction run: the transcript's subtitles go to the LLM thirty at a time,
// at most three requests in flight (ai/bounded_requests.hpp), and each reply becomes the batch's
// accepted edits (ai/correction_text.hpp). Results arrive in the order the batches finish, each
// carrying its index, so the run places them itself.
//
// Only ids and texts are sent, never words, times or audio. The task's abort flag is read before a
// batch sends anything and when its reply arrives (a batch then fails with "Operation cancelled");
// while requests are in flight it also drops them, so an abort ends the run within a fraction of
// a second instead of waiting for the supplier.
//
// Thread-safety: batches run on threads of their own and share the settings read-only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/correction_text.hpp"
#include "ai/llm_client.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

inline constexpr std::size_t CORRECTION_BATCH_SIZE = 30;
inline constexpr std::size_t CORRECTION_BATCHES_IN_FLIGHT = 3;

struct CorrectionBatchSettings {
  std::string endpoint;
  std::string api_key;
  std::string model;
  std::string system_prompt;
  std::optional<std::string> auth_token;  // the relay's only; a user's own supplier never gets it
  const std::atomic<bool>* abort = nullptr;
  LlmClientLimits limits;
};

struct CorrectionBatchResult {
  std::size_t index = 0;                           // its first subtitle is index * CORRECTION_BATCH_SIZE
  std::vector<std::vector<CorrectionEdit>> edits;  // one list per subtitle of the batch
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

// {"segments":[{"id":…,"text":…},…]}, compact.
std::string correction_user_prompt(std::span<const CorrectionSubtitle> batch);

Result<CorrectionBatchResult> correct_segment_batch(std::size_t index, std::span<const CorrectionSubtitle> batch,
                                                    const CorrectionBatchSettings& settings,
                                                    const std::atomic<bool>* cancel = nullptr);

// Runs every batch; `take` hears each result in finishing order. The first failure ends the run.
Status run_correction_batches(std::span<const CorrectionSubtitle> subtitles, const CorrectionBatchSettings& settings,
                              const std::function<Status(CorrectionBatchResult&&)>& take);

}  // namespace tamrix::ai
