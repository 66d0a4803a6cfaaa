/*
 * Runs a queued task that has a language model correct a stored transcript and saves the proposed
 * edits for review, leaving the stored transcript itself alone. The handler takes the parameters
 * and login token, loads the transcript, settles on an endpoint and key, and sends the subtitles
 * in batches. Edits are kept by segment position throughout, so that they can be matched with the
 * original text when the review rows are built. With the relay supplier, a remote accounting task
 * is opened before the batches and closed with the usage afterwards. The review is written to disk
 * before any completion event is sent.
 */
#include "jobs/ai_correction_executor.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/ai_task.hpp"
#include "ai/correction_batches.hpp"
#include "ai/correction_commands.hpp"
#include "ai/correction_store.hpp"
#include "i18n/prompts.hpp"
#include "jobs/model_supplier_choice.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/config_store.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "settings/sensitive_store.hpp"
#include "settings/settings_records.hpp"
#include "support/text.hpp"
#include "tasks/task_progress.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

// The name under which the queue finds the handler, also sent in the completion event.
// ACCOUNTING_TYPE is the separate name used towards the remote accounting task, so the two are not
// interchangeable.
constexpr std::string_view CORRECTION_TASK_TYPE = "ai_correction";
constexpr std::string_view ACCOUNTING_TYPE = "correction";
constexpr std::string_view RELAY_PATH = "/api/zentik-llm/v1";

using ai::ai_correction_error;
using ai::ai_correction_failed;

// Passed to begin_task as a template argument to supply the error texts for missing and invalid
// parameters. The functions are static, so no object is needed.
struct CorrectionParameterTexts {
  static std::string missing() { return ai_correction_error("invalid"); }
  static std::string invalid(const std::string& error) { return ai_correction_failed(error); }
};

// Where the batches are sent and with which key. When relay is true, api_key holds the user's
// login token and the run is reported to the remote accounting task.
struct CorrectionSupplier {
  std::string endpoint;
  std::string api_key;
  bool relay = false;
};

// Returns a pointer into the object, valid only while that object lives unchanged. A non-object or
// missing key gives nullptr, but a key whose value is JSON null gives a non-null pointer, so
// callers still check the type.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// Accepts nullptr, so the result of member can be passed straight in. A value that is not a string
// never matches.
bool text_is(const nlohmann::json* v, std::string_view want) {
  return v && v->is_string() && v->get_ref<const std::string&>() == want;
}

// Chooses between two routes. The relay takes its address from the environment and the login token
// as key; any other supplier must have an enabled entry in the settings with the wanted model, an
// address and a key.
Result<CorrectionSupplier> resolve_correction_supplier(const settings::AppPaths& app, const ai::CorrectionParameters& p,
                                                       const std::string& token) {
  auto configured = settings::read_config_value(app, settings::KEY_MODEL_SUPPLIER);
  if (!configured) return failure(configured.error());
  // A missing setting, or one that is not an array, counts as an empty list. The relay can still
  // be used then, while any other supplier ends in the supplier error at the bottom.
  const nlohmann::json entries = *configured && (*configured)->is_array() ? **configured : nlohmann::json::array();

  if (p.supplier_id == RELAY_SUPPLIER_ID) {
    for (const auto& entry : entries) {
      // Only an explicit enabled value of false blocks the relay; no entry, or an entry without
      // that flag, lets it through. Configured suppliers below follow the opposite rule and need
      // an explicit true.
      const auto* enabled = member(entry, "enabled");
      if (text_is(member(entry, "supplier_id"), RELAY_SUPPLIER_ID) && enabled && enabled->is_boolean() &&
          !enabled->get<bool>())
        return failure(ai_correction_error("supplier"));
    }
    auto base = settings::frontend_env_lookup("PUBLIC_API_BASE_URL");
    if (!base) return failure(base.error());
    // An unset variable and one holding only blanks both become an empty string, so they share the
    // same error.
    std::string address = *base ? std::string(text::trim(**base)) : std::string();
    if (address.empty()) return failure(ai_correction_error("invalid"));
    while (!address.empty() && address.back() == '/') address.pop_back();
    // RELAY_PATH starts with a slash, which is why trailing slashes were removed first: a base of
    // host// becomes host/api/zentik-llm/v1.
    return CorrectionSupplier{address + std::string(RELAY_PATH), token, true};
  }

  // The first enabled entry with the wanted id decides. If it lacks the model, address or key, the
  // function fails at once and does not try a later entry with the same id.
  for (const auto& entry : entries) {
    const auto* enabled = member(entry, "enabled");
    if (!text_is(member(entry, "supplier_id"), p.supplier_id) || !enabled || !enabled->is_boolean() ||
        !enabled->get<bool>())
      continue;
    const auto* models = member(entry, "models");
    // The model has to equal one of the listed strings exactly, including case. List elements that
    // are not strings are passed over.
    const bool has_model =
        models && models->is_array() &&
        std::any_of(models->begin(), models->end(), [&](const auto& m) { return text_is(&m, p.model); });
    const auto* url = member(entry, "api_url");
    if (!has_model || !url || !url->is_string() || text::trim(url->get_ref<const std::string&>()).empty())
      return failure(ai_correction_error("supplier"));
    // Only the id, the enabled flag and a textual key are copied from the entry; the other members
    // keep their defaults. The key to use is then whatever supplier_api_key returns for this
    // config.
    settings::StoredModelSupplierConfig config;
    config.supplier_id = p.supplier_id;
    config.enabled = true;
    if (const auto* key = member(entry, "api_key"); key && key->is_string()) config.api_key = key->get<std::string>();
    auto key = settings::supplier_api_key(app, BACKEND_VAULT_PASSWORD, config);
    if (!key) return failure(key.error());
    // A lookup that succeeds can still yield no key or a blank one, and both are refused here
    // before any request is made.
    if (!*key || text::trim(**key).empty()) return failure(ai_correction_error("supplier"));
    return CorrectionSupplier{url->get<std::string>(), **key, false};
  }
  return failure(ai_correction_error("supplier"));
}

// A failed read of the settings is an error, but a missing or misshapen word list is not: hot
// words only enrich the prompt, so the correction goes on without them.
Result<std::vector<std::string>> correction_hot_words(const settings::AppPaths& app) {
  auto value = settings::read_config_value(app, settings::KEY_LOCAL_TRANSCRIPTION);
  if (!value) return failure(value.error());
  std::vector<std::string> out;
  const nlohmann::json* words = *value ? member(**value, "hotwords") : nullptr;
  if (!words || !words->is_array()) return out;
  for (const auto& w : *words) {
    // One element that is not a string discards the whole list: "a", 3, "b" gives no words, not a
    // and b.
    if (!w.is_string()) return std::vector<std::string>{};
    out.push_back(w.get<std::string>());
  }
  return out;
}

// Adds in 64 bits so that the overflow can be seen, then caps the sum: 4294967295 plus 1 stays
// 4294967295, where a 32-bit sum would wrap to 0.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t(a) + b;
  return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

// The accounting report's segments: each with its corrected text and words re-cut along it.
std::vector<nlohmann::json> corrected_segments(const transcript::StoredTranscriptRecord& loaded,
                                               const std::vector<std::vector<ai::CorrectionEdit>>& edits) {
  std::vector<nlohmann::json> list;
  list.reserve(loaded.segments.size());
  for (std::size_t i = 0; i < loaded.segments.size(); ++i) {
    // Works on a copy, because the caller still needs the original text for the review rows. The
    // list of edits must be at least as long as the list of segments, since it is indexed by the
    // same i.
    transcript::StoredTranscriptSegment working = loaded.segments[i];
    if (!edits[i].empty()) working.text = ai::apply_edits_to_text(working.text, edits[i]);
    // Has to follow the text change, as the words are fitted to the text the segment has at this
    // point. It also runs for segments without edits.
    transcript::realign_word_texts(working);
    list.push_back(ai::correction_segment_json(working, true));
  }
  return list;
}

// The outcome of all batches. Element i of edits belongs to subtitle i, and an empty element means
// no change there.
struct BatchPhase {
  std::vector<std::vector<ai::CorrectionEdit>> edits;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

Result<BatchPhase> run_batch_phase(const tasks::TaskExecutionContext& context, const ai::CorrectionParameters& p,
                                   const transcript::StoredTranscriptRecord& loaded, const CorrectionSupplier& supplier,
                                   const std::string& token, const std::vector<std::string>& hot_words,
                                   tasks::TaskProgressForwarder& progress) {
  // Checked before the accounting task is opened, so an empty transcript leaves nothing to close
  // on the remote side.
  if (loaded.segments.empty()) return failure(ai_correction_error("transcript"));
  std::optional<std::string> remote_task;
  if (supplier.relay) {
    auto opened = ai::start_ai_task(token, ACCOUNTING_TYPE, p.model);
    if (!opened) return failure(opened.error());
    remote_task = std::move(*opened);
  }
  auto prompt = i18n::correction_system_prompt(i18n::correction_reference(hot_words, p.language, p.manuscript));
  if (!prompt) return failure(prompt.error());

  // The abort flag is passed as a raw pointer that context keeps alive, so these settings must not
  // outlive the context. The login token is added only for the relay and is not handed over for
  // other suppliers.
  ai::CorrectionBatchSettings settings{supplier.endpoint,
                                       supplier.api_key,
                                       p.model,
                                       *prompt,
                                       supplier.relay ? std::optional<std::string>(token) : std::nullopt,
                                       context.abort.get(),
                                       {}};
  const auto subtitles = ai::correction_subtitles(loaded.segments);
  // Rounds up so that a partly filled last batch counts: with a batch size of 10, 25 subtitles
  // give (25 + 9) / 10 = 3.
  const std::uint32_t total =
      static_cast<std::uint32_t>((subtitles.size() + ai::CORRECTION_BATCH_SIZE - 1) / ai::CORRECTION_BATCH_SIZE);
  // One slot per subtitle is made in advance, so a batch can be stored by position whatever order
  // the results come in. corrected_segments later reads the slots by segment index, which relies
  // on one subtitle per segment.
  BatchPhase phase{std::vector<std::vector<ai::CorrectionEdit>>(subtitles.size()), 0, 0};
  std::uint32_t completed = 0;
  // The callback changes phase and completed without a lock, so it depends on being called for one
  // batch at a time.
  auto ran = ai::run_correction_batches(subtitles, settings, [&](ai::CorrectionBatchResult&& batch) {
    // The target slot is the batch's start plus the place within it: with a batch size of 10,
    // element 3 of batch 2 goes to slot 23.
    for (std::size_t k = 0; k < batch.edits.size(); ++k)
      phase.edits[batch.index * ai::CORRECTION_BATCH_SIZE + k] = std::move(batch.edits[k]);
    phase.input_tokens = saturating_add(phase.input_tokens, batch.input_tokens);
    phase.output_tokens = saturating_add(phase.output_tokens, batch.output_tokens);
    // Reports how many batches are done, not which one, so the ratio rises steadily even if
    // batches finish out of order.
    progress.send(std::pair<std::uint32_t, std::uint32_t>(++completed, total));
    return Status{};
  });
  if (!ran) {
    // The result of closing the remote task as failed is dropped on purpose, so that the caller
    // sees the error that stopped the batches.
    if (remote_task) (void)ai::end_ai_task_failed(token, *remote_task, ran.error());
    return failure(ran.error());
  }
  if (remote_task) {
    ai::AiTaskUsage usage{
        corrected_segments(loaded, phase.edits), completed, phase.input_tokens, phase.output_tokens, 0, p.model};
    // If the usage cannot be reported, the whole phase fails, even though every batch succeeded,
    // and the caller then writes no review.
    if (auto ended = ai::end_ai_task_completed(token, *remote_task, ACCOUNTING_TYPE, usage); !ended)
      return failure(ended.error());
  }
  return phase;
}

}  // namespace

Result<tasks::TaskOutcome> execute_ai_correction(const tasks::TaskExecutionContext& context, records::EventSink& sink,
                                                 const settings::AppPaths& app) {
  const std::int64_t id = context.execution.id;
  // The token is for this execution alone: it goes whatever the end.
  struct Forget {
    const settings::AppPaths& app;
    std::int64_t id;
    // Runs on every return below, including a failure to read the parameters, because the object
    // is created before begin_task. A destructor has no way to return an error, so a failed
    // removal is only logged.
    ~Forget() {
      if (auto st = forget_task_auth_token(app, id); !st)
        log::warn(ai::AI_CORRECTION_LOG_TARGET, "Failed to forget the task's login token: " + st.error());
    }
  } forget{app, id};

  auto p = begin_task<ai::CorrectionParameters, CorrectionParameterTexts>(context);
  if (!p) return failure(std::move(p.error()));
  auto token = task_auth_token(app, id, p->auth_token);
  if (!token) return failure(ai_correction_failed(token.error()));

  // The result has two layers: an outer failure is a loading error, and an empty inner value means
  // that no transcript was found. Each needs its own check before the double dereference.
  auto loaded = transcript::load_workspace_media_transcript(p->workspace_id, p->media_file_path);
  if (!loaded) return failure(std::move(loaded.error()));
  if (!*loaded) return failure(ai_correction_error("transcript"));
  auto supplier = resolve_correction_supplier(app, *p, *token);
  if (!supplier) return failure(std::move(supplier.error()));
  auto hot_words = correction_hot_words(app);
  if (!hot_words) return failure(std::move(hot_words.error()));
  // The log says only whether a key is present and never contains the key itself.
  log::info(ai::AI_CORRECTION_LOG_TARGET, "AI correction started: task_id=" + std::to_string(id),
            {{"segments", (*loaded)->segments.size()},
             {"model", std::string_view(p->model)},
             {"supplier_id", std::string_view(p->supplier_id)},
             {"api_key", std::string_view(text::trim(supplier->api_key).empty() ? "missing" : "present")}});

  // A placeholder that lets the result outlive the block below; its empty error is always
  // overwritten by the assignment there.
  Result<BatchPhase> phase = failure(std::string());
  {
    // The forwarder lives only in this block and is closed right after the batches, so it is
    // finished before the completion events go out.
    tasks::TaskProgressForwarder progress(tasks::TaskProgressForwarder::Kind::Ratio, context, &sink);
    phase = run_batch_phase(context, *p, **loaded, *supplier, *token, *hot_words, progress);
    progress.close();
  }
  // Tested before the phase result, so a cancelled run returns the abort marker and not whatever
  // error the interruption caused. It also discards batches that finished just before the
  // cancellation.
  if (context.abort->load()) return failure(std::string(tasks::TASK_ABORTED_MARKER));
  if (!phase) return failure(ai_correction_failed(phase.error()));

  auto databases = workspace::WorkspaceDatabases::open(p->workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto relative = ai::correction_relative_path(databases->root().string(), p->media_file_path);
  if (!relative) return failure(std::move(relative.error()));
  // Needs the original segments, so it has to come before the transcript is moved into the pending
  // correction below.
  auto rows = ai::build_review_rows((*loaded)->segments, phase->edits);
  if (!rows) return failure(std::move(rows.error()));

  // Stores the review next to the transcript it was made from. The rows and the transcript are
  // moved, not copied, so neither rows nor loaded may be read after this statement.
  ai::PendingCorrection pending{{std::to_string(id), p->workspace_id, p->media_file_path, *relative, std::move(*rows),
                                 phase->input_tokens, phase->output_tokens},
                                std::move(**loaded)};
  auto path = ai::review_file_path(app, pending.review.task_id);
  if (!path) return failure(std::move(path.error()));
  // The file is written before the events are sent, so a listener that reacts to them can already
  // open it. If writing fails, no event goes out.
  if (auto st = ai::write_pending_correction(*path, pending); !st) return failure(std::move(st.error()));

  const events::AiCorrectionCompletedEvent completed{std::to_string(id), std::string(CORRECTION_TASK_TYPE),
                                                     p->workspace_id, p->media_file_path, *relative};
  (void)sink.emit_json_text(events::task_execution_completed.name, records::write_text(completed));
  // Written to text once, so the ready event and the task's stored outcome carry exactly the same
  // review.
  const std::string review = records::write_text(pending.review);
  (void)sink.emit_json_text(events::ai_correction_ready.name, review);
  return tasks::TaskOutcome{1.0, review};
}

// The handler holds its own shared_ptr to the sink, which keeps the sink alive as long as the
// queue keeps the handler. The application paths are read anew for each run, and the task is
// registered as one that cannot be paused.
void register_ai_correction_handler(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  queue.register_task_handler(
      std::string(CORRECTION_TASK_TYPE),
      [sink](const tasks::TaskExecutionContext& context) {
        return execute_ai_correction(context, *sink, settings::AppPaths::from_environment());
      },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
