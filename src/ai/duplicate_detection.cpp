/*
 * Finds duplicate passages by sending chunks of transcript sentences to an LLM in parallel and
 * merging the ranges into one result. ai_identify_duplicates splits and groups the segments, hands
 * the chunks to a bounded runner whose jobs call run_duplicate_chunk, and collects the outputs by
 * chunk number. A job builds the prompts, makes the call, reads the reply and converts its ranges
 * to segment offsets, so outputs of different chunks can be compared. Unless a custom endpoint is
 * used, the run is enclosed by opening and closing an AI task.
 */
#include "ai/duplicate_detection.hpp"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/ai_task.hpp"
#include "ai/bounded_requests.hpp"
#include "ai/duplicate_reply.hpp"
#include "ai/duplicate_text.hpp"
#include "i18n/messages.hpp"
#include "i18n/prompts.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view DUPLICATES_LOG_TARGET = "tamrix_lib::ai_identify_duplicates";
constexpr std::string_view DEFAULT_TASK_TYPE = "identify_duplicates";

std::optional<std::string_view> locale_of(const IdentifyDuplicateSegmentsRequest& r) {
  return r.locale ? std::optional<std::string_view>(*r.locale) : std::nullopt;
}

// Adds in 64 bits, where two 32-bit values cannot wrap, then clamps: 4294967290 + 10 gives
// 4294967295 instead of 4.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t(a) + b;
  return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

std::uint32_t saturate(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }

std::string json_quoted(std::string_view s) { return json::dump(nlohmann::json(std::string(s))); }

// "the first n characters" of a text, with "..." when it was longer.
std::string preview(std::string_view s, std::size_t n) {
  // The cut is made at a character boundary, so a multi-byte UTF-8 character is not split. A text
  // of n characters or fewer comes back unchanged, without the dots.
  const auto byte = text::scalar_offset_to_byte(s, n);
  if (!byte || *byte >= s.size()) return std::string(s);
  return std::string(s.substr(0, *byte)) + "...";
}

std::string chunk_items(const DuplicateChunk& chunk) {
  std::string out = "[";
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (i > 0) out += ", ";
    const auto& s = chunk[i];
    // The text is quoted twice, once as a value inside the item and again with the whole item, so
    // quotes and line breaks in it cannot blur where an item ends in the log.
    out += json_quoted("#" + std::to_string(i) + " id=" + std::to_string(s.id) +
                       " original_index=" + std::to_string(s.segment_index) +
                       " chars=" + std::to_string(char_count(s.text)) + " text=" + json_quoted(preview(s.text, 120)));
  }
  return out + "]";
}

}  // namespace

std::string build_duplicate_system_prompt(const IdentifyDuplicateSegmentsRequest& request) {
  return i18n::duplicate_system_prompt(locale_of(request), request.refine_retained_text.value_or(false),
                                       request.manuscript.value_or(""));
}

Result<std::string> build_duplicate_user_prompt(const DuplicateChunk& chunk,
                                                const IdentifyDuplicateSegmentsRequest& request) {
  nlohmann::json items = nlohmann::json::array();
  // `id` counts over the whole request while `index` restarts at 0 in each chunk: a chunk holding
  // pieces 7, 8 and 9 sends indexes 0, 1 and 2. A piece shared by two overlapping chunks keeps its
  // id, but its index can differ.
  for (std::size_t i = 0; i < chunk.size(); ++i)
    items.push_back({{"id", chunk[i].id}, {"index", i}, {"text", chunk[i].text}});
  auto prompt = i18n::duplicate_user_prompt(locale_of(request), items);
  if (!prompt) return prompt;
  // Quoted as a JSON string, so rules of several lines stay one value on one prompt line.
  if (auto rules = non_blank_owned(request.custom_rules)) *prompt += "\ncustom_duplicate_rules: " + json_quoted(*rules);
  return prompt;
}

Result<DuplicateChunkOutput> run_duplicate_chunk(const DuplicateChunk& chunk,
                                                 const IdentifyDuplicateSegmentsRequest& request,
                                                 const LlmClientLimits& limits, const std::atomic<bool>* cancel) {
  // Yields no ranges and zero tokens without an LLM call.
  if (chunk.empty()) return DuplicateChunkOutput{};
  const std::string system_prompt = build_duplicate_system_prompt(request);
  auto user_prompt = build_duplicate_user_prompt(chunk, request);
  if (!user_prompt) return failure(user_prompt.error());
  log::debug(DUPLICATES_LOG_TARGET, "AI duplicate detection chunk input: chunk_len=" + std::to_string(chunk.size()) +
                                        " model=" + request.model + " endpoint=" + request.endpoint +
                                        " chunk_items=" + chunk_items(chunk));
  log::warn(DUPLICATES_LOG_TARGET,
            "AI duplicate detection LLM prompt: system_chars=" + std::to_string(char_count(system_prompt)) +
                " user_chars=" + std::to_string(char_count(*user_prompt)));
  log::debug(DUPLICATES_LOG_TARGET,
             "AI duplicate detection LLM prompt preview: user_preview=" + preview(*user_prompt, 4000));

  LlmRequest llm{request.endpoint, request.api_key,    request.model, system_prompt,   *user_prompt,
                 "json",           request.auth_token, std::nullopt,  request.thinking};
  auto reply = call_llm_api(llm, limits, cancel);
  if (!reply) return failure(reply.error());
  log::debug(DUPLICATES_LOG_TARGET, "AI duplicate detection raw response: chunk_len=" + std::to_string(chunk.size()) +
                                        " tokens=" + std::to_string(reply->total_tokens) +
                                        " prompt_tokens=" + std::to_string(reply->input_tokens) +
                                        " completion_tokens=" + std::to_string(reply->output_tokens) +
                                        " content=" + preview(reply->content, 4000));

  std::vector<DuplicateRangeCandidate> candidates;
  // The two modes use different reply readers. Without refinement the parsed candidates also pass
  // through add_local_duplicate_ranges, which works on the chunk itself; with refinement the
  // parsed reply is the only source.
  if (request.refine_retained_text.value_or(false)) {
    auto read = parse_refined_response(reply->content, chunk, locale_of(request));
    if (!read) return failure(read.error());
    candidates = std::move(*read);
  } else {
    auto read = parse_duplicate_response(reply->content, chunk);
    if (!read) return failure(read.error());
    candidates = add_local_duplicate_ranges(chunk, *read);
  }
  // A candidate's position counts within this chunk and means nothing outside it, so the
  // conversion to segment indexes and offsets has to happen before the merge compares chunks.
  DuplicateChunkOutput out{to_duplicate_text_ranges(candidates, chunk, request.segments), reply->total_tokens,
                           reply->input_tokens, reply->output_tokens};
  log::debug(DUPLICATES_LOG_TARGET, "AI duplicate detection parsed ranges: chunk_len=" + std::to_string(chunk.size()) +
                                        " ranges=" + records::write_text(out.ranges));
  return out;
}

// The outer keys are in snake case, unlike the result's own field table, while the keys of a range
// match its table. Writing the record itself would therefore change the report.
nlohmann::json duplicate_report_segments(const IdentifyDuplicateSegmentsResult& result) {
  nlohmann::json ranges = nlohmann::json::array();
  for (const auto& r : result.duplicate_text_ranges)
    ranges.push_back({{"sentenceIndex", r.sentence_index},
                      {"startOffset", r.start_offset},
                      {"endOffset", r.end_offset},
                      {"text", r.text}});
  return nlohmann::json{{"duplicate_sentence_indexes", result.duplicate_sentence_indexes},
                        {"duplicate_text_ranges", std::move(ranges)}};
}

Result<IdentifyDuplicateSegmentsResult> ai_identify_duplicates(const IdentifyDuplicateSegmentsRequest& request,
                                                               const DuplicateProgress& progress,
                                                               const DuplicateDetectionLimits& limits) {
  const bool custom_endpoint = request.use_custom_llm_endpoint.value_or(false);
  const auto token = non_blank_owned(request.auth_token);
  log::warn(DUPLICATES_LOG_TARGET,
            "AI duplicate detection core entry: segment_count=" + std::to_string(request.segments.size()) +
                " model=" + request.model + " endpoint=" + request.endpoint +
                " api_key_present=" + (text::trim(request.api_key).empty() ? "false" : "true") +
                " auth_token_present=" + (token ? "true" : "false") +
                " use_custom_llm_endpoint=" + (custom_endpoint ? "true" : "false"));
  const auto started = std::chrono::steady_clock::now();
  const std::string task_type = request.task_type.value_or(std::string(DEFAULT_TASK_TYPE));

  // Stays empty with a custom endpoint and decides below whether a closing report is sent. If the
  // task cannot be opened, the run ends before any chunk is sent.
  std::optional<std::string> task_id;
  if (!custom_endpoint) {
    auto opened = start_ai_task(token.value_or(""), task_type, request.model);
    if (!opened) return failure(opened.error());
    task_id = std::move(*opened);
  }

  // Being a lambda, its early returns all lead on to the closing report below. A return from the
  // outer function after the task is opened would skip that report.
  auto detect = [&]() -> Result<IdentifyDuplicateSegmentsResult> {
    IdentifyDuplicateSegmentsResult result;
    const auto sentences = split_duplicate_sentences(request.segments);
    // Nothing to examine is a success with no ranges and a chunk count of 0; an opened task is
    // still closed as completed.
    if (sentences.empty()) return result;
    // A missing budget takes the default, and one below the minimum is raised to it. The overlap
    // is passed on as requested.
    const std::uint32_t budget =
        std::max(request.max_chunk_chars.value_or(DUPLICATE_DEFAULT_CHUNK_CHARS), DUPLICATE_MIN_CHUNK_CHARS);
    const std::uint32_t overlap = request.chunk_overlap.value_or(DUPLICATE_DEFAULT_CHUNK_OVERLAP);
    const auto chunks = chunk_sentences(sentences, budget, overlap);
    log::info(DUPLICATES_LOG_TARGET,
              "AI duplicate detection started: segment_count=" + std::to_string(request.segments.size()) +
                  " prepared_sentence_count=" + std::to_string(sentences.size()) +
                  " chunk_count=" + std::to_string(chunks.size()) + " max_chunk_chars=" + std::to_string(budget) +
                  " chunk_overlap=" + std::to_string(overlap) + " model=" + request.model +
                  " endpoint=" + request.endpoint + " use_custom_llm_endpoint=" + (custom_endpoint ? "true" : "false"));
    // Chunks finish in any order; the result is merged in chunk order.
    std::map<std::size_t, DuplicateChunkOutput> kept;
    BoundedRequests<DuplicateChunkOutput> run;
    run.count = chunks.size();
    run.in_flight = DUPLICATE_CHUNKS_IN_FLIGHT;
    run.time_limit = limits.chunk_time_limit;
    run.timeout_failure = [&] {
      return i18n::lookup_message("rust.ai_duplicates.error.chunk_timeout", locale_of(request));
    };
    run.exception_failure = [&](const std::exception& e) {
      i18n::MessageArg error{"error", e.what()};
      return i18n::translate_message("rust.ai_duplicates.error.chunk_task_failed", locale_of(request), {&error, 1});
    };
    // The job borrows `chunks`, `request` and `limits` by reference, which holds only because the
    // runner joins its jobs before it returns.
    run.job = [&](std::size_t index, const std::atomic<bool>& cancel) {
      return run_duplicate_chunk(chunks[index], request, limits.llm, &cancel);
    };
    const auto total = saturate(chunks.size());
    // Progress counts finished chunks and does not name them: with three chunks finishing as 2, 0,
    // 1 the callback reports 1, 2 and 3 of 3, and the merge still reads 0, 1, 2. `kept` has no
    // lock, so this must stay on the run's own thread.
    auto ran = run_bounded_requests<DuplicateChunkOutput>(run, [&](std::size_t index, DuplicateChunkOutput&& output) {
      kept.emplace(index, std::move(output));
      if (progress) progress(saturate(kept.size()), total);
      return Status{};
    });
    // Outputs already kept are dropped, so a failed run yields no partial result.
    if (!ran) return failure(ran.error());
    std::vector<DuplicateChunkOutput> outputs;
    for (auto& [index, output] : kept) outputs.push_back(std::move(output));
    std::set<std::uint32_t> indexes;
    // Overlapping chunks can report the same range twice. Equal segment, start and end make a
    // repeat, whatever the text: 0 to 5 of segment 3 found twice is kept once, while 0 to 5 and 0
    // to 6 both stay.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
    for (auto& output : outputs) {
      for (auto& range : output.ranges) {
        indexes.insert(range.sentence_index);
        if (seen.emplace(range.sentence_index, range.start_offset, range.end_offset).second)
          result.duplicate_text_ranges.push_back(std::move(range));
      }
      result.tokens = saturating_add(result.tokens, output.tokens);
      result.input_tokens = saturating_add(result.input_tokens, output.input_tokens);
      result.output_tokens = saturating_add(result.output_tokens, output.output_tokens);
    }
    // The set gives each segment once, in rising order: ranges in segments 5, 2 and 5 yield 2, 5.
    // The ranges themselves keep the order of the chunks.
    result.duplicate_sentence_indexes.assign(indexes.begin(), indexes.end());
    result.chunk_count = saturate(chunks.size());
    log::info(DUPLICATES_LOG_TARGET,
              "AI duplicate detection completed: duplicate_range_count=" +
                  std::to_string(result.duplicate_text_ranges.size()) +
                  " duplicate_sentence_indexes=" + json::dump(nlohmann::json(result.duplicate_sentence_indexes)) +
                  " chunk_count=" + std::to_string(result.chunk_count) + " tokens=" + std::to_string(result.tokens) +
                  " input_tokens=" + std::to_string(result.input_tokens) +
                  " output_tokens=" + std::to_string(result.output_tokens));
    return result;
  };
  auto result = detect();

  // The closing report is best effort: its outcome never changes the run's.
  if (task_id) {
    if (result) {
      // Whole seconds, rounded down, so 2.9 seconds report as 2. The clock was started before the
      // task was opened, so that request is included.
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
      AiTaskUsage usage{
          {duplicate_report_segments(*result)},        result->chunk_count, result->input_tokens, result->output_tokens,
          saturate(static_cast<std::size_t>(elapsed)), request.model};
      (void)end_ai_task_completed(token.value_or(""), *task_id, task_type, usage);
    } else {
      (void)end_ai_task_failed(token.value_or(""), *task_id, result.error());
    }
  }
  return result;
}

}  // namespace tamrix::ai
