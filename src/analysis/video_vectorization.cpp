/*
 * Turns a video into time segments, pictures saved on disk and an embedding per keyframe. The
 * calling thread decodes, feeds the cut detector and the candidate collector with the same frames,
 * and hands finished scenes in batches to SceneWork, whose threads pick, save and embed while the
 * decoding goes on. They share its queues and entries under one mutex and one condition variable.
 * Once the last batch is in, the calling thread closes the queue and then asks for outcomes by
 * index, so progress and errors come in a fixed order whichever thread is done first. The
 * remaining functions find model files and shape names and database rows.
 */
#include "analysis/video_vectorization.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <unistd.h>

#include "analysis/keyframe_selection.hpp"
#include "i18n/pipeline_failure_texts.hpp"
#include "settings/model_paths.hpp"
#include "speakers/native_image.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::analysis {

namespace {

using Kind = VideoEmbeddingError::Kind;
using Stage = VideoVectorizationStage;

// Counted from the last report: the decoding reports frame 1, then 31, 61 and so on.
constexpr std::uint64_t DECODE_REPORT_EVERY = 30;
// A signed 64-bit value, so the scaling product in embed_clip is computed in 64 bits.
constexpr std::int64_t CLIP_INPUT_SIDE = 224;
constexpr std::string_view CLIP_IMAGE_VARIABLE = "TAMRIX_CLIP_IMAGE_MODEL";
constexpr std::string_view WEMM_PROJECTOR_VARIABLE = "TAMRIX_WEMM_MMPROJ";

// Shared by all runs in the process; together with the process id it gives each temporary CLIP
// input a name of its own.
std::atomic<std::uint64_t> clip_input_counter{0};

std::unexpected<VideoEmbeddingError> fail(Kind kind, std::string text) {
  return std::unexpected(VideoEmbeddingError{kind, std::move(text)});
}

// File names may hold bytes that are not UTF-8; messages and database rows built from this text
// stay valid all the same.
std::string path_text(const std::filesystem::path& p) { return text::to_valid_utf8(p.string()); }

// Any failure of the search becomes an empty result, so the not-found message set here goes no
// further; callers word their own error.
std::optional<std::filesystem::path> lookup(std::string_view file, std::string_view tag, std::vector<std::string> env,
                                            std::vector<std::filesystem::path> extra = {}) {
  settings::ModelLookupRequest request;
  request.file_name = std::string(file);
  request.log_tag = std::string(tag);
  request.not_found_message = "model " + std::string(file) + " was not found";
  request.env_vars = std::move(env);
  request.extra_dirs = std::move(extra);
  auto found = settings::find_model_file(request);
  if (!found) return std::nullopt;
  return *found;
}

// The width is a minimum: pad(7, 5) gives 00007, while pad(123456, 5) keeps all six digits. The
// longest 64-bit value has 20 digits, which the buffer holds at the small widths used here.
std::string pad(std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

using ImageModel = std::variant<speakers::WemmModel, speakers::VitImageModel>;

// The file name alone decides which kind of model is loaded. A WeMM model needs its projector
// first, and a missing one keeps its own error kind; a failed load of either model gives
// ModelNotLoaded.
std::expected<ImageModel, VideoEmbeddingError> load_image_model(const std::filesystem::path& model) {
  if (is_wemm_model_name(model)) {
    auto projector = find_wemm_projector(model);
    if (!projector) return std::unexpected(std::move(projector.error()));
    auto loaded = speakers::load_wemm_model(model, *projector, 0);
    if (!loaded)
      return fail(Kind::ModelNotLoaded, "failed to load CLIP image model " + path_text(model) + ": " +
                                            speakers::native_embedding_error_text(loaded.error()));
    return ImageModel(std::move(*loaded));
  }
  auto loaded = speakers::load_vit_image_model(model, 0);
  if (!loaded)
    return fail(Kind::ModelNotLoaded, "failed to load CLIP image model " + path_text(model) + ": " +
                                          speakers::native_embedding_error_text(loaded.error()));
  return ImageModel(std::move(*loaded));
}

// The CLIP input: shortest side to 224 with Lanczos, centre crop, written to a private temp PNG.
Result<std::vector<float>> embed_clip(speakers::VitImageModel& model, const std::filesystem::path& image_path) {
  auto picture = image::decode_image_file(image_path);
  if (!picture)
    return failure("failed to load scene frame for CLIP preprocessing " + path_text(image_path) + ": " +
                   picture.error());
  // The shorter side becomes exactly 224 and the longer at least that, so the crop offsets cannot
  // go below zero. A 1920x1080 picture has s = 1080, w = 1920 * 224 / 1080 = 398 and h = 224, and
  // is cropped at x = (398 - 224) / 2 = 87, y = 0.
  const std::int64_t s = std::min(picture->width, picture->height);
  const auto w = static_cast<std::uint32_t>(picture->width * CLIP_INPUT_SIDE / s);
  const auto h = static_cast<std::uint32_t>(picture->height * CLIP_INPUT_SIDE / s);
  const image::RgbImage resized = image::resize_lanczos3(*picture, w, h);
  const std::uint32_t x = (w - CLIP_INPUT_SIDE) / 2;
  const std::uint32_t y = (h - CLIP_INPUT_SIDE) / 2;
  const image::RgbImage input = image::crop(resized, x, y, CLIP_INPUT_SIDE, CLIP_INPUT_SIDE);
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path() / ("tamrix-clip-input-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(clip_input_counter.fetch_add(1)) + ".png");
  if (auto saved = image::write_png_file(temp, input); !saved)
    return failure("failed to save temporary CLIP input " + path_text(temp) + ": " + saved.error());
  auto vector = speakers::vit_embed_image_file(model, temp);
  // The file is removed before the embedding's outcome is looked at, so a failed embedding does
  // not leave it behind. A failed removal is ignored, as the vector does not depend on it.
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  if (!vector) return failure(speakers::native_embedding_error_text(vector.error()));
  return std::move(*vector);
}

// A WeMM model gets the saved picture as it is, a CLIP model goes through embed_clip. Either error
// is wrapped with the path of the scene frame, since the inner text may name only the temporary
// file or none.
std::expected<std::vector<float>, VideoEmbeddingError> embed_keyframe_image(ImageModel& model,
                                                                            const std::filesystem::path& image_path) {
  // Only a placeholder, as a Result must hold something; both branches replace it.
  Result<std::vector<float>> vector = failure(std::string());
  if (auto* wemm = std::get_if<speakers::WemmModel>(&model)) {
    auto v = speakers::wemm_embed_image(*wemm, image_path);
    vector = v ? Result<std::vector<float>>(std::move(*v)) : failure(speakers::native_embedding_error_text(v.error()));
  } else {
    vector = embed_clip(std::get<speakers::VitImageModel>(model), image_path);
  }
  if (!vector)
    return fail(Kind::FrameNotEmbedded, "failed to embed scene frame " + path_text(image_path) + ": " + vector.error());
  return std::move(*vector);
}

std::expected<void, VideoEmbeddingError> save_frame(const BgrFrame& frame, std::size_t segment_index,
                                                    const std::filesystem::path& path) {
  // Rows must be packed without padding, three bytes a pixel: 1920x1080 needs 6,220,800 bytes. The
  // check comes before from_bgr because that gets a bare pointer and cannot see the buffer's
  // length.
  const std::size_t expected = std::size_t{frame.width} * frame.height * 3;
  if (frame.pixels.size() != expected)
    return fail(Kind::BufferSize, "scene " + std::to_string(segment_index) + " frame buffer has " +
                                      std::to_string(frame.pixels.size()) + " bytes; expected " +
                                      std::to_string(expected));
  const image::RgbImage rgb =
      image::from_bgr(frame.pixels.data(), frame.width, frame.height, std::size_t{frame.width} * 3);
  if (auto saved = image::write_png_file(path, rgb, image::PngCompression::Fast); !saved)
    return fail(Kind::FrameNotSaved, "failed to save scene frame " + path_text(path) + ": " + saved.error());
  return {};
}

// Part of a progress span, rounded down: share(150, 600, 24) is 6. An estimate that proves too low
// is capped, so 700 of 600 still gives 24. The total must not be 0, since it is the divisor.
std::uint8_t share(std::uint64_t done, std::uint64_t total, std::uint64_t span) {
  return static_cast<std::uint8_t>(std::min(total, done) * span / total);
}

// Indexes come in zero-based and are written from one. Segment 0, slot 1, position 0 at 83,456,789
// microseconds gives scene_00001_segment_002_frame_001_00-01-23-456789.png.
std::string keyframe_file_name(std::size_t segment, std::size_t slot, std::size_t position, std::int64_t pts) {
  return "scene_" + pad(segment + 1, 5) + "_segment_" + pad(slot + 1, 3) + "_frame_" + pad(position + 1, 3) + "_" +
         format_frame_time(pts) + ".png";
}

std::string representative_file_name(std::size_t segment, std::int64_t pts) {
  return "scene_" + pad(segment + 1, 5) + "_representative_" + format_frame_time(pts) + ".png";
}

// Finished scenes with the candidates that lie in them, handed on in time order.
struct SceneBatch {
  std::vector<SceneRange> scenes;
  std::vector<FrameCandidate> candidates;
  bool pick = true;  // false when the candidates are incomplete: only the segments are made
};

using Saved = std::expected<void, VideoEmbeddingError>;
using Embedded = std::expected<std::vector<float>, VideoEmbeddingError>;

// An empty outcome means the step is not done yet, and that is what the run waits on. The embedder
// ends at its first failure, so entries after that one keep an empty embedded outcome.
struct KeyframeEntry {
  EmbeddedKeyframe keyframe;  // without its embedding
  std::optional<Saved> saved;
  std::optional<Embedded> embedded;
};

struct RepresentativeEntry {
  SavedRepresentative picture;
  std::optional<Saved> saved;
};

// The first failure of each kind met while picking, in the order the run reports them.
struct PickFailures {
  std::optional<std::string> speech, refine, ranges, decode;
};

// The work after the cut detection, done batch by batch as scenes become final, so that most of it
// overlaps the decoding. A picker thread cuts each batch into segments and settles its keyframes and
// representatives (decoding only the winning candidates); a few saver threads write their pictures;
// an embedder thread loads the image model with the first keyframe and embeds each keyframe once its
// picture is written. The run takes the outcomes in order, so its reports and its first failure are those of
// doing each step for the whole video in turn. The destructor stops what is left and waits for every
// thread; a thread that throws wakes the run, which rethrows.
class SceneWork {
 public:
  // The threads start in the constructor's body, when all members are ready for them. The request
  // is kept by reference and must outlive this object. hardware_concurrency may answer 0, which
  // the clamp turns into one saver.
  explicit SceneWork(const VideoVectorizationRequest& request) : request_(request) {
    const unsigned savers = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    threads_.push_back(std::async(std::launch::async, [this] { guarded([this] { pick(); }); }));
    threads_.push_back(std::async(std::launch::async, [this] { guarded([this] { embed(); }); }));
    for (unsigned t = 0; t < savers; ++t)
      threads_.push_back(std::async(std::launch::async, [this] { guarded([this] { save(); }); }));
  }
  ~SceneWork() {
    {
      // Set under the lock, or a thread that has just checked its condition and is about to sleep
      // would miss the wake-up. Threads look at the flag between steps only, so a model load or an
      // embedding under way is finished first.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.wait();
  }
  SceneWork(const SceneWork&) = delete;
  SceneWork& operator=(const SceneWork&) = delete;

  // To be called before close only: the picker ends once the queue is closed and empty, and a
  // batch added later would stay there.
  void add(SceneBatch batch) {
    {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(batch));
    }
    changed_.notify_all();
  }

  // No batch follows; waits until every batch is picked.
  PickFailures close() {
    // The picker empties the queue before it sets picked_, so on return the segments, the failures
    // and the numbers of keyframes and representatives are final.
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    wait(lock, [&] { return picked_; });
    return failures_;
  }

  // After close.
  std::vector<RefinedSegment> take_segments() { return std::move(segments_); }
  // Final only after close, as the picker appends entries until then.
  std::size_t keyframe_count() {
    std::lock_guard lock(mutex_);
    return keyframes_.size();
  }
  std::size_t representative_count() {
    std::lock_guard lock(mutex_);
    return representatives_.size();
  }

  // Blocks until a saver has dealt with this picture. The index must be below keyframe_count().
  Saved keyframe_saved(std::size_t i) {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return keyframes_[i].saved.has_value(); });
    return *keyframes_[i].saved;
  }
  std::expected<SavedRepresentative, VideoEmbeddingError> representative_saved(std::size_t i) {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return representatives_[i].saved.has_value(); });
    if (!*representatives_[i].saved) return std::unexpected(representatives_[i].saved->error());
    return representatives_[i].picture;
  }
  // The loaded model's path, or why it could not be loaded.
  std::expected<std::filesystem::path, VideoEmbeddingError> model() {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return model_.has_value(); });
    return *model_;
  }
  // Ask from index 0 upwards and stop at the first failure: the embedder goes no further than
  // that, so waiting for a later index would not end.
  std::expected<EmbeddedKeyframe, VideoEmbeddingError> keyframe_embedded(std::size_t i) {
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return keyframes_[i].embedded.has_value(); });
    if (!*keyframes_[i].embedded) return std::unexpected(keyframes_[i].embedded->error());
    EmbeddedKeyframe out = keyframes_[i].keyframe;
    // Moves the vector out of the entry, so each index can be taken once.
    out.embedding = std::move(**keyframes_[i].embedded);
    return out;
  }
  // Zero until the model is loaded; wait for model() first.
  std::size_t model_dimension() {
    std::lock_guard lock(mutex_);
    return model_dimension_;
  }

 private:
  // Owns its frame, so the pixels are freed once the picture is written. The keyframe flag tells
  // which of the two entry lists the index points into.
  struct Job {
    bool keyframe = true;
    std::size_t index = 0;
    // Used only in the message about a wrong buffer size.
    std::size_t segment_index = 0;
    BgrFrame frame;
    std::filesystem::path path;
  };

  // For the run's side; the worker threads wait on the condition directly and watch stop_ instead.
  // An exception from a worker goes before a ready outcome, as the outcome waited for might not
  // come any more.
  template <class P>
  void wait(std::unique_lock<std::mutex>& lock, P&& ready) {
    changed_.wait(lock, [&] { return crashed_ || ready(); });
    if (crashed_) std::rethrow_exception(crashed_);
  }

  // Without this the exception would rest in the thread's future, which the destructor only waits
  // for, and the run would wait on for an outcome nobody makes. The first exception is kept; the
  // other threads go on until stop_ is set.
  template <class F>
  void guarded(F&& body) {
    try {
      body();
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!crashed_) crashed_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  // Takes batches in the order they were added, on one thread, because segment numbers and the
  // range check build on the batches before.
  void pick() {
    std::optional<std::vector<SpeechSpan>> speech;
    for (;;) {
      SceneBatch batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !batches_.empty() || closed_; });
        if (stop_) return;
        // Awake without stop_ and without a batch means closed_ is set, so nothing more will come.
        // Savers and embedder take picked_ as the sign that no new job or keyframe follows.
        if (batches_.empty()) {
          picked_ = true;
          changed_.notify_all();
          return;
        }
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      // After a failed speech request the remaining batches are taken and dropped, so that picked_
      // is still reached and close returns.
      if (failures_.speech) continue;
      if (!speech) {
        // The source is asked once, with the first batch, on the picker's thread, and its answer
        // serves all later batches.
        if (request_.speech_source) {
          auto asked = request_.speech_source();
          if (!asked) {
            failures_.speech = std::move(asked.error());
            continue;
          }
          speech = std::move(*asked);
        } else {
          speech = request_.speech;
        }
      }
      pick_batch(std::move(batch), *speech);
    }
  }

  // The picker alone writes segments_ and failures_; the run reads them once picked_ is set.
  void pick_batch(SceneBatch batch, const std::vector<SpeechSpan>& speech) {
    auto segments = refine_scene_segments(batch.scenes, speech, SegmentBuilderConfig{});
    if (!segments) {
      // Only the first message is kept. The batch adds no segments, but the run ends with this
      // failure and does not hand out the list.
      if (!failures_.refine) failures_.refine = i18n::scene_detection_error_text(segments.error());
      return;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& s : *segments) ranges.emplace_back(s.start, s.end);
    // Indexes within a batch start at 0; adding the number of segments made so far gives the index
    // in the whole video. With an offset of 12, the batch's first segment is number 12 and its
    // files start with scene_00013.
    const std::size_t offset = segments_.size();
    if (!failures_.ranges) {
      // The ranges cover this batch only, so the end of the last earlier segment goes along for
      // the check across the border between batches.
      const std::optional<std::int64_t> previous = offset == 0 ? std::nullopt : std::optional(segments_.back().end);
      if (auto ok = check_segment_ranges(ranges, offset, previous); !ok) failures_.ranges = std::move(ok.error());
    }
    segments_.insert(segments_.end(), segments->begin(), segments->end());
    // A failure ends the picking of pictures but not the making of segments: a later batch may
    // still meet a refine or range failure, and the run reports those ahead of a decode failure.
    if (failures_.refine || failures_.ranges || failures_.decode || !batch.pick) return;

    std::vector<SegmentPlan> plan = plan_segments(ranges);
    if (auto ok = assign_candidates(plan, batch.candidates); !ok) {
      failures_.decode = std::move(ok.error());
      return;
    }
    // The candidates go before the winners are decoded, to keep memory down; the plan must
    // therefore not point into them.
    batch.candidates = {};
    KeyframeChoice choice = select_keyframes(std::move(plan));
    {
      // The batch's entries and jobs appear under one lock. Each entry is added before its job, so
      // the job's index is the last place in the list, and time and score are read before the
      // frame is moved into the job.
      std::lock_guard lock(mutex_);
      for (auto& k : choice.keyframes) {
        const std::size_t segment = offset + k.segment_index;
        const std::filesystem::path path =
            request_.frame_folder / keyframe_file_name(segment, k.slot_index, k.position, k.frame.pts);
        keyframes_.push_back({{{},
                               path,
                               k.frame.pts,
                               media_time::us_to_ms_floor(k.frame.pts),
                               segment,
                               k.slot_index,
                               k.position,
                               k.hash,
                               k.frame.score},
                              std::nullopt,
                              std::nullopt});
        jobs_.push_back({true, keyframes_.size() - 1, segment, std::move(k.frame), path});
      }
      for (auto& r : choice.representatives) {
        const std::size_t segment = offset + r.segment_index;
        const std::filesystem::path path = request_.frame_folder / representative_file_name(segment, r.frame.pts);
        const std::int64_t ms = media_time::us_to_ms_floor(r.frame.pts);
        representatives_.push_back({{path, r.frame.pts, ms, segment, r.hash, r.frame.score}, std::nullopt});
        jobs_.push_back({false, representatives_.size() - 1, segment, std::move(r.frame), path});
      }
    }
    changed_.notify_all();
  }

  // Runs on several threads at once, so pictures may be finished out of order; each outcome goes
  // to its entry by index and the run puts the order back.
  void save() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !jobs_.empty() || picked_; });
        // Jobs still queued when picked_ is set are written first; only stop_ leaves them undone.
        // An empty queue here means the picking is over.
        if (stop_ || jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Saved saved;
      // An exception such as a failed allocation becomes the outcome of this one picture, so it is
      // reported at that picture's turn instead of ending the run through guarded.
      try {
        saved = save_frame(job.frame, job.segment_index, job.path);
      } catch (const std::exception& e) {
        saved = fail(Kind::FrameNotSaved, "failed to save scene frame " + path_text(job.path) + ": " + e.what());
      }
      {
        std::lock_guard lock(mutex_);
        (job.keyframe ? keyframes_[job.index].saved : representatives_[job.index].saved) = std::move(saved);
      }
      changed_.notify_all();
    }
  }

  void embed() {
    // The model is loaded once there is something to embed (or the picking is over), so a video
    // that cannot be read never loads it.
    {
      std::unique_lock lock(mutex_);
      // A video without keyframes still gets the model loaded once the picking is over, since the
      // run asks for its path and dimension.
      changed_.wait(lock, [&] { return stop_ || picked_ || !keyframes_.empty(); });
      if (stop_) return;
    }
    std::optional<ImageModel> model;
    {
      // Done without the lock, so picking and saving go on during the load.
      auto path = resolve_image_model_path(request_.model_name);
      std::expected<std::filesystem::path, VideoEmbeddingError> outcome = path;
      if (path) {
        auto loaded = load_image_model(*path);
        if (loaded) model.emplace(std::move(*loaded));
        else outcome = std::unexpected(std::move(loaded.error()));
      }
      std::lock_guard lock(mutex_);
      // Outcome and dimension are set under the same lock, so a run that has seen model_ also
      // reads the right dimension.
      model_ = std::move(outcome);
      if (model) model_dimension_ = dimension_of(*model);
    }
    changed_.notify_all();
    // The keyframes stay without an embedding then, but the run stops at the model's error before
    // it asks for them.
    if (!model) return;
    // Strictly in index order, the order in which the run asks for the embeddings. A keyframe
    // waits here until a saver has written its picture, as the model reads it from disk.
    for (std::size_t k = 0;; ++k) {
      std::filesystem::path picture;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || (k < keyframes_.size() && keyframes_[k].saved) || (picked_ && k >= keyframes_.size());
        });
        // A picture that could not be saved ends the embedding: the run meets that failure in its
        // saving loop and does not get to the embeddings.
        if (stop_ || k >= keyframes_.size() || !*keyframes_[k].saved) return;
        // Copied, because the lock is let go during the embedding.
        picture = keyframes_[k].keyframe.image_path;
      }
      auto vector = embed_keyframe_image(*model, picture);
      const bool embedded = vector.has_value();
      {
        std::lock_guard lock(mutex_);
        keyframes_[k].embedded = std::move(vector);
        model_dimension_ = dimension_of(*model);
      }
      changed_.notify_all();
      if (!embedded) return;
    }
  }

  static std::size_t dimension_of(ImageModel& model) {
    if (auto* wemm = std::get_if<speakers::WemmModel>(&model)) return wemm->dimension();
    return static_cast<std::size_t>(std::get<speakers::VitImageModel>(model).dimension);
  }

  const VideoVectorizationRequest& request_;
  // Guards the queues, the entries, the model outcome and dimension, the flags and crashed_. It is
  // not held while files are written or a model works.
  std::mutex mutex_;
  // Shared by threads waiting for different things, hence notify_all everywhere: notify_one might
  // wake a thread whose condition has not changed.
  std::condition_variable changed_;
  std::deque<SceneBatch> batches_;
  std::deque<Job> jobs_;
  std::deque<KeyframeEntry> keyframes_;
  std::deque<RepresentativeEntry> representatives_;
  std::vector<RefinedSegment> segments_;
  PickFailures failures_;
  // Empty until the load has been tried, then either the path or the error.
  std::optional<std::expected<std::filesystem::path, VideoEmbeddingError>> model_;
  std::size_t model_dimension_ = 0;
  // Set by the run in close; picked_ is set by the picker, stop_ by the destructor.
  bool closed_ = false;
  bool picked_ = false;
  bool stop_ = false;
  std::exception_ptr crashed_;
  std::vector<std::future<void>> threads_;  // last, so it is waited for before the rest goes
};

}  // namespace

std::string_view stage_name(VideoVectorizationStage stage) {
  switch (stage) {
    case Stage::DetectingScenes: return "DetectingScenes";
    case Stage::ExtractingFrames: return "ExtractingFrames";
    case Stage::SavingFrames: return "SavingFrames";
    case Stage::LoadingImageModel: return "LoadingImageModel";
    case Stage::EmbeddingFrames: return "EmbeddingFrames";
    // Leaves the switch for the return below it, so every path gives a name.
    case Stage::Completed: break;
  }
  return "Completed";
}

// Hours, minutes, seconds and microseconds, joined by dashes: 3,723,000,045 gives 01-02-03-000045.
// Times below zero count as zero, and hours are not wrapped at 24.
std::string format_frame_time(std::int64_t pts) {
  const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(pts, 0));
  return pad(t / 3'600'000'000ULL, 2) + "-" + pad(t / 60'000'000ULL % 60, 2) + "-" + pad(t / 1'000'000ULL % 60, 2) +
         "-" + pad(t % 1'000'000ULL, 6);
}

// A shot's index is its place in the segments, the same numbering the keyframes' segment_index
// uses. Slot and position stay zero-based here, as in segment-1-frame-0, while the picture files
// count from one.
VideoEmbeddingRows video_embedding_rows(const VideoVectorizationResult& result) {
  VideoEmbeddingRows out;
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    const auto& s = result.segments[i];
    out.shots.push_back({static_cast<std::int64_t>(i), s.start, s.end, media_time::us_to_ms_floor(s.start),
                         media_time::us_to_ms_floor(s.end), std::string(segment_boundary_name(s.boundary))});
  }
  for (const auto& k : result.keyframes)
    out.keyframes.push_back({static_cast<std::int64_t>(k.segment_index),
                             "segment-" + std::to_string(k.slot_index) + "-frame-" + std::to_string(k.position), k.pts,
                             k.timestamp_ms, path_text(k.image_path), k.embedding});
  return out;
}

// Looks at the file name without its folder. 15 is the length of the prefix, and only A to Z are
// lowered, so the answer does not depend on the locale. A name that is not valid UTF-8 is not a
// WeMM model.
bool is_wemm_model_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!text::is_valid_utf8(name) || name.size() < 15) return false;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return lower.starts_with("wemm-embedding-");
}

// The projector beside the model comes first; only then are the environment variable and the
// general lookup used, with the model's folder as an extra place.
std::expected<std::filesystem::path, VideoEmbeddingError> find_wemm_projector(const std::filesystem::path& model) {
  const std::filesystem::path folder = model.parent_path();
  const std::filesystem::path candidate = folder / WEMM_PROJECTOR_FILE;
  std::error_code ec;
  if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  if (auto found = lookup(WEMM_PROJECTOR_FILE, "[WeMM mmproj]", {std::string(WEMM_PROJECTOR_VARIABLE)}, {folder}))
    return *found;
  return fail(Kind::ProjectorMissing, "WeMM vision projector not found: " + path_text(candidate) + "; set " +
                                          std::string(WEMM_PROJECTOR_VARIABLE) + " to the matching mmproj GGUF");
}

std::expected<std::filesystem::path, VideoEmbeddingError> resolve_image_model_path(const std::string& requested) {
  const std::string name(text::trim(requested));
  if (name.empty()) return fail(Kind::ModelMissing, "video embedding model not found: ");
  std::error_code ec;
  // An existing file is taken as given, before any rule about names. The error code keeps an
  // unreadable path from throwing; it counts as not found.
  if (std::filesystem::is_regular_file(name, ec)) return std::filesystem::path(name);
  if (name == CLIP_IMAGE_MODEL) {
    if (auto found = lookup(CLIP_IMAGE_MODEL, "[CLIP image]", {std::string(CLIP_IMAGE_VARIABLE)})) return *found;
    // Looked up only to explain the failure: a text model that is present does not help, and the
    // message then says which file is needed.
    if (auto text_model = lookup(CLIP_TEXT_MODEL, "[CLIP text]", {"TAMRIX_CLIP_TEXT_MODEL"}))
      return fail(Kind::TextOnlyClip, path_text(*text_model) + " is a CLIP text-only model and cannot encode images; " +
                                          "install the matching image tower at " + std::string(CLIP_IMAGE_MODEL) +
                                          " or set " + std::string(CLIP_IMAGE_VARIABLE));
    return fail(Kind::ModelMissing, "video embedding model not found: " + std::string(CLIP_IMAGE_MODEL));
  }
  const bool wemm = is_wemm_model_name(name);
  if (auto found = lookup(name, wemm ? "[WeMM]" : "[video embedding]",
                          wemm ? std::vector<std::string>{"TAMRIX_WEMM_MODEL"} : std::vector<std::string>{}))
    return *found;
  return fail(Kind::ModelMissing, "video embedding model not found: " + name);
}

// Stages are reported in order with a rising percentage: decoding up to 25, segments 50, saving up
// to 60, model 65, embedding up to 99, completed 100. A failing progress callback ends the run.
std::expected<VideoVectorizationResult, VideoEmbeddingError> vectorize_video(const VideoVectorizationRequest& request,
                                                                             const VideoProgressCallback& progress) {
  auto report = [&](Stage stage, std::uint64_t current, std::optional<std::uint64_t> total,
                    std::uint8_t percent) -> std::expected<void, VideoEmbeddingError> {
    if (auto ok = progress({stage, current, total, percent}); !ok)
      return fail(Kind::Progress, "progress callback failed: " + ok.error());
    return {};
  };

  std::error_code ec;
  const auto folder_status = std::filesystem::status(request.frame_folder, ec);
  // A path whose status cannot be read, such as one that does not exist yet, passes here; creating
  // the folder settles it.
  if (!ec && std::filesystem::exists(folder_status) && !std::filesystem::is_directory(folder_status))
    return fail(Kind::FolderIsFile, "frame output path is a file: " + path_text(request.frame_folder));
  ec = fs::create_directories_in_workspace(request.frame_folder);
  if (ec)
    return fail(Kind::FolderNotCreated,
                "failed to create frame output directory " + path_text(request.frame_folder) + ": " + ec.message());
  if (auto r = report(Stage::DetectingScenes, 0, request.estimated_frames, 0); !r) return std::unexpected(r.error());

  auto detector = SceneDetector::create({});
  if (!detector)
    return fail(Kind::SceneDetector,
                "failed to configure scene detector: " + i18n::scene_detection_error_text(detector.error()));

  // From here on every return runs the destructor, which stops the threads and waits for them. The
  // checks above come first so that a bad folder or detector starts no thread.
  SceneWork work(request);
  // Finished scenes go on while the rest decodes, unless the speech may only be asked afterwards.
  const bool early = !request.speech_source || request.speech_while_reading;
  // Cut i ends scene i, so this is also the index of the first scene not handed on yet. Without
  // early handing it stays 0 and the whole video goes into the last batch.
  std::size_t handed_cuts = 0;
  SparseFrameCollector collector;
  // The scenes closed by the cuts found so far, once every candidate before the last of them is made.
  const auto hand_finished_scenes = [&] {
    // With cuts at 4 s and 9 s and candidates complete up to 7 s, the first scene is handed on and
    // the second waits.
    const auto& cuts = detector->cuts();
    const auto complete = collector.complete_before();
    std::size_t ready = handed_cuts;
    while (ready < cuts.size() && complete && cuts[ready] <= *complete) ++ready;
    if (ready == handed_cuts) return;
    SceneBatch batch;
    // The first scene starts at the first frame's time, later ones at the last cut handed on. The
    // time is there to read, as a cut needs frames before it.
    std::int64_t from = handed_cuts == 0 ? *detector->first_pts() : cuts[handed_cuts - 1];
    for (std::size_t i = handed_cuts; i < ready; ++i) {
      batch.scenes.push_back({from, cuts[i]});
      from = cuts[i];
    }
    // By now from is the last cut handed on; candidates at or after it stay in the collector for a
    // later batch.
    batch.candidates = collector.take_before(from);
    work.add(std::move(batch));
    handed_cuts = ready;
  };

  std::uint64_t frames = 0;
  std::uint64_t reported_at = 0;
  const media::FrameHandler handler = [&](const media::DecodedFrame& frame) -> Status {
    // Detector and collector must both have seen the frame before scenes are handed on, as that
    // compares the cuts of one with the progress of the other.
    if (auto bad = detector->feed(frame)) return failure(i18n::scene_detection_error_text(*bad));
    if (auto added = collector.add(frame); !added) return added;
    if (early) hand_finished_scenes();
    ++frames;
    if (frames == 1 || frames - reported_at >= DECODE_REPORT_EVERY) {
      reported_at = frames;
      const auto total = request.estimated_frames;
      // Decoding fills 0 to 24 percent: frame 151 of an estimated 600 gives 151 * 24 / 600 = 6.
      // Without an estimate it stands at 10.
      const std::uint8_t percent = total && *total > 0 ? share(frames, *total, 24) : 10;
      if (auto ok = progress({Stage::DetectingScenes, frames, total, percent}); !ok)
        return failure(std::move(ok.error()));
    }
    return {};
  };
  auto read = media::read_video_frames_buffered(request.video, request.sampling_rate, handler);
  if (!read)
    return fail(Kind::Decoding,
                i18n::scene_detection_error_text({SceneDetectionError::VideoDecode{read.error().text}}));

  const std::vector<SceneRange> scenes = std::move(*detector).finish(read->end_pts);
  SceneBatch last;
  // The list covers the whole video, so the scenes already handed on are skipped: with three cuts
  // and two of them handed on, scenes 2 and 3 remain. The last scene has no cut at its end and
  // always comes this way.
  last.scenes.assign(scenes.begin() + static_cast<std::ptrdiff_t>(std::min(handed_cuts, scenes.size())), scenes.end());
  auto candidates = std::move(collector).finish();
  // A failed collector still lets the last segments be made, because their failures are reported
  // before its own.
  if (candidates) last.candidates = std::move(*candidates);
  else last.pick = false;
  work.add(std::move(last));
  const PickFailures picked = work.close();
  // The order of these checks is the order of the steps for a whole video, not that in which the
  // threads met the failures.
  if (picked.speech) return fail(Kind::Progress, *picked.speech);
  if (picked.refine) return fail(Kind::SceneDetector, *picked.refine);
  if (picked.ranges) return fail(Kind::TimeRange, *picked.ranges);
  if (!candidates) return fail(Kind::CandidateEncoding, candidates.error());
  if (auto r = report(Stage::DetectingScenes, read->frame_count, read->frame_count, 25); !r)
    return std::unexpected(r.error());
  if (picked.decode) return fail(Kind::CandidateDecoding, *picked.decode);

  VideoVectorizationResult result;
  // The picker has ended by now, so the list can be moved out without the lock.
  result.segments = work.take_segments();
  if (auto r = report(Stage::ExtractingFrames, result.segments.size(), result.segments.size(), 50); !r)
    return std::unexpected(r.error());

  // When this is 0, neither loop over the keyframes runs and share is not called with a zero
  // total.
  const std::uint64_t n = work.keyframe_count();
  for (std::uint64_t j = 0; j < n; ++j) {
    if (auto saved = work.keyframe_saved(j); !saved) return std::unexpected(saved.error());
    // Saving moves from 50 to 60 percent: the first of four pictures gives 50 + 1 * 10 / 4 = 52.
    if (auto r = report(Stage::SavingFrames, j + 1, n, static_cast<std::uint8_t>(50 + share(j + 1, n, 10))); !r)
      return std::unexpected(r.error());
  }
  // Representatives are waited for after all keyframes and without reports, so a keyframe that
  // could not be saved is named first.
  for (std::size_t i = 0; i < work.representative_count(); ++i) {
    auto saved = work.representative_saved(i);
    if (!saved) return std::unexpected(saved.error());
    result.representatives.push_back(std::move(*saved));
  }

  if (auto r = report(Stage::LoadingImageModel, 0, 1, 60); !r) return std::unexpected(r.error());
  // The load may have ended long before; its error is held back until the saving has been
  // reported.
  auto model_path = work.model();
  if (!model_path) return std::unexpected(std::move(model_path.error()));
  if (auto r = report(Stage::LoadingImageModel, 1, 1, 65); !r) return std::unexpected(r.error());

  for (std::uint64_t k = 0; k < n; ++k) {
    auto keyframe = work.keyframe_embedded(k);
    if (!keyframe) return std::unexpected(std::move(keyframe.error()));
    result.dimension = keyframe->embedding.size();
    result.keyframes.push_back(std::move(*keyframe));
    // Ends at 65 + 34 = 99, which leaves 100 to the completed stage.
    if (auto r = report(Stage::EmbeddingFrames, k + 1, n, static_cast<std::uint8_t>(65 + share(k + 1, n, 34))); !r)
      return std::unexpected(r.error());
  }
  // Without keyframes no embedding has told the size, so the loaded model's own dimension is used.
  if (result.dimension == 0) result.dimension = work.model_dimension();
  if (auto r = report(Stage::Completed, n, n, 100); !r) return std::unexpected(r.error());
  result.model_path = std::move(*model_path);
  return result;
}

}  // namespace tamrix::analysis
