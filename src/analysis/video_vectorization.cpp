#include "analysis/video_vectorization.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <unistd.h>

#include "analysis/keyframe_selection.hpp"
#include "settings/model_paths.hpp"
#include "speakers/native_image.hpp"
#include "support/image.hpp"
#include "support/text.hpp"

namespace tamrix::analysis {

namespace {

using Kind = VideoEmbeddingError::Kind;
using Stage = VideoVectorizationStage;

constexpr std::uint64_t DECODE_REPORT_EVERY = 30;
constexpr std::int64_t CLIP_INPUT_SIDE = 224;
constexpr std::string_view CLIP_IMAGE_VARIABLE = "TAMRIX_CLIP_IMAGE_MODEL";
constexpr std::string_view WEMM_PROJECTOR_VARIABLE = "TAMRIX_WEMM_MMPROJ";

std::atomic<std::uint64_t> clip_input_counter{0};

std::unexpected<VideoEmbeddingError> fail(Kind kind, std::string text) {
  return std::unexpected(VideoEmbeddingError{kind, std::move(text)});
}

std::string path_text(const std::filesystem::path& p) { return text::to_valid_utf8(p.string()); }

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

std::string pad(std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

using ImageModel = std::variant<speakers::WemmModel, speakers::VitImageModel>;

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
    return failure("failed to load scene frame for CLIP preprocessing " + path_text(image_path) + ": " + picture.error());
  const std::int64_t s = std::min(picture->width, picture->height);
  const auto w = static_cast<std::uint32_t>(picture->width * CLIP_INPUT_SIDE / s);
  const auto h = static_cast<std::uint32_t>(picture->height * CLIP_INPUT_SIDE / s);
  const image::RgbImage resized = image::resize_lanczos3(*picture, w, h);
  const std::uint32_t x = (w - CLIP_INPUT_SIDE) / 2;
  const std::uint32_t y = (h - CLIP_INPUT_SIDE) / 2;
  const image::RgbImage input = image::crop(resized, x, y, CLIP_INPUT_SIDE, CLIP_INPUT_SIDE);
  const std::filesystem::path temp = std::filesystem::temp_directory_path() /
                                     ("tamrix-clip-input-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(clip_input_counter.fetch_add(1)) + ".png");
  if (auto saved = image::write_png_file(temp, input); !saved)
    return failure("failed to save temporary CLIP input " + path_text(temp) + ": " + saved.error());
  auto vector = speakers::vit_embed_image_file(model, temp);
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  if (!vector) return failure(speakers::native_embedding_error_text(vector.error()));
  return std::move(*vector);
}

std::expected<std::vector<float>, VideoEmbeddingError> embed_keyframe_image(ImageModel& model,
                                                                            const std::filesystem::path& image_path) {
  Result<std::vector<float>> vector = failure(std::string());
  if (auto* wemm = std::get_if<speakers::WemmModel>(&model)) {
    auto v = speakers::wemm_embed_image(*wemm, image_path);
    vector = v ? Result<std::vector<float>>(std::move(*v)) : failure(speakers::native_embedding_error_text(v.error()));
  } else {
    vector = embed_clip(std::get<speakers::VitImageModel>(model), image_path);
  }
  if (!vector) return fail(Kind::FrameNotEmbedded, "failed to embed scene frame " + path_text(image_path) + ": " + vector.error());
  return std::move(*vector);
}

std::expected<void, VideoEmbeddingError> save_frame(const BgrFrame& frame, std::size_t segment_index,
                                                    const std::filesystem::path& path) {
  const std::size_t expected = std::size_t{frame.width} * frame.height * 3;
  if (frame.pixels.size() != expected)
    return fail(Kind::BufferSize, "scene " + std::to_string(segment_index) + " frame buffer has " +
                                      std::to_string(frame.pixels.size()) + " bytes; expected " + std::to_string(expected));
  const image::RgbImage rgb = image::from_bgr(frame.pixels.data(), frame.width, frame.height, std::size_t{frame.width} * 3);
  if (auto saved = image::write_png_file(path, rgb, image::PngCompression::Fast); !saved)
    return fail(Kind::FrameNotSaved, "failed to save scene frame " + path_text(path) + ": " + saved.error());
  return {};
}

struct PictureJob {
  const BgrFrame* frame = nullptr;
  std::size_t segment_index = 0;
  std::filesystem::path path;
};

// Saves the pictures on a few threads while the run takes their outcomes in order. Once the run
// stops waiting (a failure), no further picture is started; the destructor waits for those under way.
class PictureWriter {
 public:
  using Outcome = std::expected<void, VideoEmbeddingError>;

  explicit PictureWriter(const std::vector<PictureJob>& jobs) : jobs_(jobs), outcomes_(jobs.size()) {
    const std::size_t threads = std::min<std::size_t>(jobs.size(), std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
    for (std::size_t t = 0; t < threads; ++t) workers_.push_back(std::async(std::launch::async, [this] { work(); }));
  }
  ~PictureWriter() {
    stop_.store(true);
    for (auto& w : workers_) w.wait();
  }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  Outcome wait(std::size_t i) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return outcomes_[i].has_value(); });
    return *outcomes_[i];
  }

 private:
  void work() {
    for (std::size_t i = next_.fetch_add(1); i < jobs_.size() && !stop_.load(); i = next_.fetch_add(1)) {
      const PictureJob& job = jobs_[i];
      Outcome saved;
      try {
        saved = save_frame(*job.frame, job.segment_index, job.path);
      } catch (const std::exception& e) {
        saved = fail(Kind::FrameNotSaved, "failed to save scene frame " + path_text(job.path) + ": " + e.what());
      }
      std::lock_guard lock(mutex_);
      outcomes_[i] = std::move(saved);
      done_.notify_all();
    }
  }

  const std::vector<PictureJob>& jobs_;
  std::vector<std::optional<Outcome>> outcomes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::future<void>> workers_;
};

std::int64_t floor_ms(std::int64_t pts) { return pts >= 0 ? pts / 1000 : -((-pts + 999) / 1000); }

std::uint8_t share(std::uint64_t done, std::uint64_t total, std::uint64_t span) {
  return static_cast<std::uint8_t>(std::min(total, done) * span / total);
}

}  // namespace

std::string_view stage_name(VideoVectorizationStage stage) {
  switch (stage) {
    case Stage::DetectingScenes: return "DetectingScenes";
    case Stage::ExtractingFrames: return "ExtractingFrames";
    case Stage::SavingFrames: return "SavingFrames";
    case Stage::LoadingImageModel: return "LoadingImageModel";
    case Stage::EmbeddingFrames: return "EmbeddingFrames";
    case Stage::Completed: break;
  }
  return "Completed";
}

std::string format_frame_time(std::int64_t pts) {
  const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(pts, 0));
  return pad(t / 3'600'000'000ULL, 2) + "-" +
         pad(t / 60'000'000ULL % 60, 2) + "-" + pad(t / 1'000'000ULL % 60, 2) + "-" + pad(t % 1'000'000ULL, 6);
}

VideoVectorRows video_vector_rows(const VideoVectorizationResult& result) {
  VideoVectorRows out;
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    const auto& s = result.segments[i];
    out.shots.push_back({static_cast<std::int64_t>(i), s.start, s.end, floor_ms(s.start), floor_ms(s.end),
                         std::string(segment_boundary_name(s.boundary))});
  }
  for (const auto& k : result.keyframes)
    out.keyframes.push_back({static_cast<std::int64_t>(k.segment_index),
                             "segment-" + std::to_string(k.slot_index) + "-frame-" + std::to_string(k.position), k.pts,
                             k.timestamp_ms, path_text(k.image_path), k.embedding});
  return out;
}

bool is_wemm_model_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!text::is_valid_utf8(name) || name.size() < 15) return false;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  return lower.starts_with("wemm-embedding-");
}

std::expected<std::filesystem::path, VideoEmbeddingError> find_wemm_projector(const std::filesystem::path& model) {
  const std::filesystem::path folder = model.parent_path();
  const std::filesystem::path candidate = folder / WEMM_PROJECTOR_FILE;
  std::error_code ec;
  if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  if (auto found = lookup(WEMM_PROJECTOR_FILE, "[WeMM mmproj]", {std::string(WEMM_PROJECTOR_VARIABLE)}, {folder})) return *found;
  return fail(Kind::ProjectorMissing, "WeMM vision projector not found: " + path_text(candidate) + "; set " +
                                          std::string(WEMM_PROJECTOR_VARIABLE) + " to the matching mmproj GGUF");
}

std::expected<std::filesystem::path, VideoEmbeddingError> resolve_image_model_path(const std::string& requested) {
  const std::string name(text::trim(requested));
  if (name.empty()) return fail(Kind::ModelMissing, "video embedding model not found: ");
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return std::filesystem::path(name);
  if (name == CLIP_IMAGE_MODEL) {
    if (auto found = lookup(CLIP_IMAGE_MODEL, "[CLIP image]", {std::string(CLIP_IMAGE_VARIABLE)})) return *found;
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
  if (!ec && std::filesystem::exists(folder_status) && !std::filesystem::is_directory(folder_status))
    return fail(Kind::FolderIsFile, "frame output path is a file: " + path_text(request.frame_folder));
  std::filesystem::create_directories(request.frame_folder, ec);
  if (ec)
    return fail(Kind::FolderNotCreated,
                "failed to create frame output directory " + path_text(request.frame_folder) + ": " + ec.message());
  if (auto r = report(Stage::DetectingScenes, 0, request.estimated_frames, 0); !r) return std::unexpected(r.error());

  auto detector = SceneDetector::create({});
  if (!detector) return fail(Kind::SceneDetector, "failed to configure scene detector: " + detector.error().text);

  SparseFrameCollector collector;
  std::uint64_t frames = 0;
  std::uint64_t reported_at = 0;
  const FrameHandler handler = [&](const DecodedFrame& frame) -> Status {
    if (auto bad = detector->feed(frame)) return failure(bad->text);
    if (auto added = collector.add(frame); !added) return added;
    ++frames;
    if (frames == 1 || frames - reported_at >= DECODE_REPORT_EVERY) {
      reported_at = frames;
      const auto total = request.estimated_frames;
      const std::uint8_t percent = total && *total > 0 ? share(frames, *total, 24) : 10;
      if (auto ok = progress({Stage::DetectingScenes, frames, total, percent}); !ok) return failure(std::move(ok.error()));
    }
    return {};
  };
  auto read = read_video_frames_buffered(request.video, request.sampling_rate, handler);
  if (!read) return fail(Kind::Decoding, "video frame decoding failed: " + read.error().text);

  auto scenes = std::move(*detector).finish(read->end_pts);
  std::vector<SpeechSpan> late_speech;
  if (request.speech_source) {
    auto speech = request.speech_source();
    if (!speech) return fail(Kind::Progress, std::move(speech.error()));
    late_speech = std::move(*speech);
  }
  auto segments =
      refine_scene_segments(scenes, request.speech_source ? late_speech : request.speech, SegmentBuilderConfig{});
  if (!segments) return fail(Kind::SceneDetector, "failed to configure scene detector: " + segments.error().text);
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& s : *segments) ranges.emplace_back(s.start, s.end);
  if (auto ok = check_segment_ranges(ranges); !ok) return fail(Kind::TimeRange, ok.error());

  auto candidates = std::move(collector).finish();
  if (!candidates) return fail(Kind::CandidateEncoding, candidates.error());
  if (auto r = report(Stage::DetectingScenes, read->frame_count, read->frame_count, 25); !r) return std::unexpected(r.error());

  std::vector<SegmentPlan> plan = plan_segments(ranges);
  if (auto ok = assign_candidates(plan, *candidates); !ok) return fail(Kind::CandidateDecoding, ok.error());
  candidates->clear();
  KeyframeChoice choice = select_keyframes(std::move(plan));
  if (auto r = report(Stage::ExtractingFrames, ranges.size(), ranges.size(), 50); !r) return std::unexpected(r.error());

  VideoVectorizationResult result;
  result.segments = std::move(*segments);
  std::vector<std::filesystem::path> keyframe_paths;
  std::vector<PictureJob> jobs;
  const std::uint64_t n = choice.keyframes.size();
  for (const auto& k : choice.keyframes) {
    keyframe_paths.push_back(
        request.frame_folder / ("scene_" + pad(k.segment_index + 1, 5) + "_segment_" + pad(k.slot_index + 1, 3) +
                                "_frame_" + pad(k.position + 1, 3) + "_" + format_frame_time(k.frame.pts) + ".png"));
    jobs.push_back({&k.frame, k.segment_index, keyframe_paths.back()});
  }
  for (const auto& rep : choice.representatives) {
    jobs.push_back({&rep.frame, rep.segment_index,
                    request.frame_folder / ("scene_" + pad(rep.segment_index + 1, 5) + "_representative_" +
                                            format_frame_time(rep.frame.pts) + ".png")});
  }
  {
    PictureWriter writer(jobs);
    for (std::uint64_t j = 0; j < n; ++j) {
      if (auto saved = writer.wait(j); !saved) return std::unexpected(saved.error());
      if (auto r = report(Stage::SavingFrames, j + 1, n, static_cast<std::uint8_t>(50 + share(j + 1, n, 10))); !r)
        return std::unexpected(r.error());
    }
    for (std::size_t i = 0; i < choice.representatives.size(); ++i) {
      if (auto saved = writer.wait(n + i); !saved) return std::unexpected(saved.error());
      const auto& rep = choice.representatives[i];
      result.representatives.push_back(
          {jobs[n + i].path, rep.frame.pts, floor_ms(rep.frame.pts), rep.segment_index, rep.hash, rep.frame.score});
    }
  }

  if (auto r = report(Stage::LoadingImageModel, 0, 1, 60); !r) return std::unexpected(r.error());
  auto model_path = resolve_image_model_path(request.model_name);
  if (!model_path) return std::unexpected(std::move(model_path.error()));
  auto model = load_image_model(*model_path);
  if (!model) return std::unexpected(std::move(model.error()));
  if (auto r = report(Stage::LoadingImageModel, 1, 1, 65); !r) return std::unexpected(r.error());

  for (std::uint64_t k = 0; k < n; ++k) {
    auto vector = embed_keyframe_image(*model, keyframe_paths[k]);
    if (!vector) return std::unexpected(std::move(vector.error()));
    const auto& chosen = choice.keyframes[k];
    result.dimension = vector->size();
    result.keyframes.push_back({std::move(*vector), keyframe_paths[k], chosen.frame.pts, floor_ms(chosen.frame.pts),
                                chosen.segment_index, chosen.slot_index, chosen.position, chosen.hash, chosen.frame.score});
    if (auto r = report(Stage::EmbeddingFrames, k + 1, n, static_cast<std::uint8_t>(65 + share(k + 1, n, 34))); !r)
      return std::unexpected(r.error());
  }
  if (result.dimension == 0) {
    if (auto* wemm = std::get_if<speakers::WemmModel>(&*model)) result.dimension = wemm->dimension();
    else result.dimension = static_cast<std::size_t>(std::get<speakers::VitImageModel>(*model).dimension);
  }
  if (auto r = report(Stage::Completed, n, n, 100); !r) return std::unexpected(r.error());
  result.model_path = std::move(*model_path);
  return result;
}

}  // namespace tamrix::analysis
