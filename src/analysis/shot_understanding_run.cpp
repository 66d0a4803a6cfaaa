/*
 * Turns the shots of one video into stored descriptions with two threads that overlap by one
 * result. The calling thread picks the frames, then starts a worker that runs the model and sends
 * results through a one-slot channel; the calling thread takes them out and writes both databases.
 * A result carries its position in the selected shots, which leads back to the shot's id. Both
 * threads report progress through one mutex-guarded filter. Either side can end the run: the
 * worker closes the sending end when it returns, and the storing side closes the receiving end
 * before joining.
 */
#include "analysis/shot_understanding_run.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "tasks/task_execution.hpp"
#include "workspace/shot_understandings.hpp"

namespace tamrix::analysis {

namespace {

constexpr std::string_view SHOT_RUN_LOG_TARGET = "shot_comprehend_to_vec";
// 498085 / 2^19 is 0.95 to five places: a shot fills at most 95 % of its share before it is stored.
constexpr std::uint64_t STEP_SHARE_NUMERATOR = 498'085;
constexpr int STEP_SHARE_SHIFT = 19;

// The position indexes the selected shots, not the video's shots: skipped shots have no position,
// so it can differ from shot_index.
struct ShotMessage {
  std::size_t position = 0;
  ShotUnderstandingResult result;
};

// A channel of capacity one between the worker and the storing side.
class ResultChannel {
 public:
  // False when the receiver is gone.
  bool send(ShotMessage message) {
    std::unique_lock lock(mutex_);
    // The wait must also end when the receiver leaves. Otherwise a worker facing a full slot would
    // sleep forever and the join in run_shot_understanding would never return.
    room_.wait(lock, [&] { return !slot_ || receiver_gone_; });
    if (receiver_gone_) return false;
    slot_ = std::move(message);
    ready_.notify_all();
    return true;
  }
  std::optional<ShotMessage> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slot_.has_value() || sender_done_; });
    // The slot is looked at before the closed state matters, so a result left behind by a finished
    // worker is still delivered. The empty return means both that nothing is waiting and that
    // nothing more will come.
    if (!slot_) return std::nullopt;
    std::optional<ShotMessage> out = std::move(slot_);
    slot_.reset();
    room_.notify_all();
    return out;
  }
  // Has to follow the worker's last send, on success and on failure alike, because receive() has
  // no other way to learn that the results have ended.
  void close_sender() {
    const std::lock_guard lock(mutex_);
    sender_done_ = true;
    ready_.notify_all();
  }
  void close_receiver() {
    const std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  // Doubles as the channel's state: a value means the sender must wait, no value means the
  // receiver must. Guarded by mutex_, like the two flags.
  std::optional<ShotMessage> slot_;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
};

// Scales a step's percentage in integers, rounding down: 50 gives 24'904'250 >> 19 = 47, and 100
// gives 49'808'500 >> 19 = 95. The numerator is slightly above 0.95 * 2^19; rounded below it, 100
// would come out as 94.
std::uint64_t step_share(std::uint8_t percent) {
  return (std::uint64_t{percent} * STEP_SHARE_NUMERATOR) >> STEP_SHARE_SHIFT;
}

// Rounds down to a whole percent before dividing, so progress moves in steps of 0.01. With three
// shots, the second one half done is (100 + 47) * 100 / 300 = 49, thus 0.49. A zero denominator
// counts as 1.
double capped_fraction(std::uint64_t numerator, std::uint64_t denominator) {
  const std::uint64_t percent = std::min<std::uint64_t>(100, numerator * 100 / std::max<std::uint64_t>(denominator, 1));
  return static_cast<double>(percent) / 100.0;
}

Status run_worker(const UnderstandingOptions& options, const std::vector<ShotFrames>& shots,
                  const std::atomic<bool>& abort, const ShotProgressPublisher& publish, ResultChannel& channel) {
  const std::string aborted(tasks::TASK_ABORTED_MARKER);
  if (abort.load()) return failure(aborted);
  const std::uint64_t n = shots.size();
  // Loading has no share of its own and is reported as if it were the first shot. With four shots
  // a fully loaded model shows 95 of 400, or 0.23, and the first shot's lower values are then
  // dropped by the caller's filter.
  auto model = load_understanding_model(options, [&](const UnderstandingStep& step) {
    publish(capped_fraction(step_share(step.percent), n * 100), step.message);
  });
  if (!model) return failure(std::move(model.error()));
  for (std::size_t i = 0; i < shots.size(); ++i) {
    if (abort.load()) return failure(aborted);
    auto result = understand_shot(*model, shots[i].frames, [&](const UnderstandingStep& step) {
      publish(capped_fraction(i * 100 + step_share(step.percent), n * 100), step.message);
    });
    if (!result) return failure(std::move(result.error()));
    // The flag may have been raised during the model call; this check keeps that shot's result
    // from being handed over for storing.
    if (abort.load()) return failure(aborted);
    // A refused send ends the worker without an error, since the storing side already holds the
    // failure that made it leave.
    if (!channel.send({i, std::move(*result)})) return {};
  }
  return {};
}

}  // namespace

Result<ShotFrameSelection> select_shot_frames(db::Connection& vector_db, std::int64_t video_id,
                                              ShotVisualAnalysisMode mode) {
  // Stays empty in deep mode, which never looks at it.
  std::map<std::int64_t, std::string> middle;
  if (mode == ShotVisualAnalysisMode::Light) {
    auto found = workspace::list_middle_thumbnails(vector_db, video_id);
    if (!found) return failure(std::move(found.error()));
    middle = std::move(*found);
  }
  auto shots = workspace::list_shot_thumbnails(vector_db, video_id);
  if (!shots) return failure(std::move(shots.error()));
  ShotFrameSelection out;
  for (auto& shot : *shots) {
    ShotFrames frames{{}, shot.shot_id, shot.shot_index};
    if (mode == ShotVisualAnalysisMode::Deep) {
      // A long shot may have more keyframes than one request takes: an even spread of them, first
      // and last included, so one shot never fails the whole task.
      const std::size_t n = shot.thumbnail_paths.size();
      if (n <= MAX_SHOT_FRAMES) {
        frames.frames.assign(shot.thumbnail_paths.begin(), shot.thumbnail_paths.end());
      } else {
        // The index i * (n - 1) / (MAX_SHOT_FRAMES - 1) runs from 0 to n - 1. With a limit of 64
        // and n = 127 it takes 0, 2, 4 up to 126. As n exceeds the limit here, the step is above
        // one and no frame is picked twice.
        for (std::size_t i = 0; i < MAX_SHOT_FRAMES; ++i)
          frames.frames.push_back(shot.thumbnail_paths[i * (n - 1) / (MAX_SHOT_FRAMES - 1)]);
      }
    } else if (auto m = middle.find(shot.shot_id); m != middle.end()) {
      frames.frames.push_back(m->second);
    } else if (!shot.thumbnail_paths.empty()) {
      frames.frames.push_back(shot.thumbnail_paths[shot.thumbnail_paths.size() / 2]);
    }
    // A shot without frames is counted instead of failing the selection, so the caller can tell a
    // video without shots from one whose thumbnails are absent.
    if (frames.frames.empty()) ++out.skipped;
    else out.shots.push_back(std::move(frames));
  }
  return out;
}

// Keeps the model's file name without its directory; a name that is not valid UTF-8 is stored as
// empty text. The values are listed by position, so their order has to follow
// ShotUnderstandingRow.
workspace::ShotUnderstandingRow shot_understanding_row(const ShotUnderstandingResult& result, std::int64_t shot_id) {
  const std::string name = result.model_path.filename().string();
  const auto& u = result.understanding;
  return {u.summary,
          u.scene,
          u.primary_action,
          u.shot_size,
          u.ocr_text,
          std::string(SHOT_UNDERSTANDING_SCHEMA_VERSION),
          text::is_valid_utf8(name) ? name : std::string(),
          shot_id};
}

Result<ShotUnderstandingCounts> run_shot_understanding(db::Connection& vector_db, db::Connection& workspace_db,
                                                       std::int64_t video_id, ShotVisualAnalysisMode mode,
                                                       const std::atomic<bool>& abort,
                                                       const ShotProgressPublisher& publish,
                                                       const UnderstandingOptions& options) {
  auto selection = select_shot_frames(vector_db, video_id, mode);
  if (!selection) return failure(std::move(selection.error()));
  // No shots at all and shots without any frame get different messages; the skipped count tells
  // them apart.
  if (selection->shots.empty() && selection->skipped == 0)
    return failure(i18n::lookup_message("rust.shot_comprehend_to_vec.error.invalid_input"));
  if (selection->shots.empty())
    return failure(i18n::lookup_message("rust.shot_comprehend_to_vec.error.frames_missing"));

  const std::size_t total = selection->shots.size();
  ShotUnderstandingCounts counts{0, selection->skipped};
  // The worker reports the shot after the one being stored, so the two sides' values interleave;
  // only a value that does not fall back is published.
  std::mutex published_mutex;
  double published = 0.0;
  const ShotProgressPublisher forward = [&](double fraction, const std::string& message) {
    // The lock is held while publishing, so calls from the two threads neither overlap nor arrive
    // out of order. An equal fraction passes, which lets a new message appear at an unchanged
    // percentage.
    const std::lock_guard lock(published_mutex);
    if (fraction < published) return;
    published = fraction;
    publish(fraction, message);
  };
  ResultChannel channel;
  // Written by the worker and read after the join, which is why it needs no lock.
  Status worker_status;
  std::thread worker([&] {
    worker_status = run_worker(options, selection->shots, abort, forward, channel);
    channel.close_sender();
  });

  Status stored;
  while (auto message = channel.receive()) {
    const ShotFrames& shot = selection->shots[message->position];
    stored = [&]() -> Status {
      if (shot.shot_id < 1) return failure(workspace::persist_understanding_error("shot_id must be greater than zero"));
      // Parsed as a check alone, before either database is written; the text itself is what gets
      // stored.
      if (auto parsed = json::parse(message->result.normalized_json); !parsed)
        return failure(workspace::persist_understanding_error(parsed.error()));
      if (auto ok = workspace::store_shot_understanding(workspace_db, shot.shot_id, message->result.normalized_json);
          !ok)
        return ok;
      return workspace::update_shot_understanding_columns(vector_db, video_id,
                                                          shot_understanding_row(message->result, shot.shot_id));
    }();
    if (!stored) break;
    // Position plus one equals the number of stored shots because the worker sends in order and
    // the loop stops at the first storing failure.
    const std::size_t completed = message->position + 1;
    ++counts.updated;
    const std::string text = i18n::tr("rust.shot_comprehend_to_vec.progress.stored",
                                      {{"completed", std::to_string(completed)}, {"total", std::to_string(total)}});
    const double fraction = capped_fraction(std::min(completed, total), total);
    log::info(SHOT_RUN_LOG_TARGET, text,
              {{"shot_id", shot.shot_id},
               {"shot_index", shot.shot_index},
               {"completed_shots", static_cast<std::int64_t>(completed)},
               {"total_shots", static_cast<std::int64_t>(total)},
               {"shot_progress_percent", std::int64_t{100}},
               {"progress_percent", static_cast<std::int64_t>(fraction * 100)}});
    forward(fraction, text);
  }
  // A storing failure lets the worker go: its next send finds no receiver and it ends by itself.
  channel.close_receiver();
  // May wait for a model call in progress. The worker uses locals of this function by reference,
  // so it has to end before they go out of scope.
  worker.join();
  if (!stored) return failure(std::move(stored.error()));
  // An abort also arrives here, as a failure with the abort marker, and the counts gathered so far
  // are not returned.
  if (!worker_status) return failure(std::move(worker_status.error()));
  return counts;
}

}  // namespace tamrix::analysis
