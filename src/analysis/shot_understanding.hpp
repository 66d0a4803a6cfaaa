// Shot and video understanding: what is visible in a shot's keyframes, or in a whole video's
// representative frames, described by the local vision-language model LFM2.5-VL 3B through the
// embedding kit's describer (platform/embedkit/image_vision_language.hpp).
//
// The model is asked for visible facts only, as one JSON object whose codes come from fixed English
// lists (the shot request also constrains the reply with a grammar). Nothing the model says is used
// as it stands: texts are trimmed and cut to a fixed number of characters, codes outside the lists
// become "unknown" or are dropped, and texts that look like a leaked prompt or JSON fragment are
// emptied. Every step reports progress (logged, then handed to the caller's receiver).
//
// Failures are translated texts ("rust.shot_comprehend.error.*").
// Thread-safety: blocking calls; a loaded model is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/embedkit/image_vision_language.hpp"
#include "records/fields.hpp"
#include "speakers/native_embedding.hpp"
#include "support/result.hpp"

namespace tamrix::analysis {

inline constexpr std::string_view UNDERSTANDING_MODEL_FILE = "LFM2.5-VL-3B-Q4_K_M.gguf";
inline constexpr std::string_view UNDERSTANDING_PROJECTOR_FILE = "mmproj-LFM2.5-VL-3B-Q8_0.gguf";
inline constexpr std::size_t MAX_SHOT_FRAMES = 64;
inline constexpr std::size_t MAX_FILE_FRAMES = 10;

struct UnderstandingOptions {
  std::string fields_yaml;
  std::optional<std::string> json_grammar;
  std::int32_t threads = 0;
  std::int32_t max_tokens = 512;
};

// The shot request: the five-field list, its grammar, automatic threads, 512 tokens.
UnderstandingOptions shot_understanding_prompt();
// The file request: the four-field list, no grammar.
UnderstandingOptions file_understanding_options();

enum class UnderstandingStage {
  ResolvingModels,
  LoadingFrames,
  LoadingModel,
  UnderstandingVideo,
  ValidatingResult,
  NormalizingResult,
  Completed
};
std::string_view understanding_stage_name(UnderstandingStage stage);

struct UnderstandingStep {
  UnderstandingStage stage = UnderstandingStage::ResolvingModels;
  std::uint8_t percent = 0;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string message;  // translated
};
using UnderstandingProgress = std::function<void(const UnderstandingStep&)>;

// A shot's reply, read strictly: all five texts required.
struct VideoUnderstanding {
  std::string summary;
  std::string scene;
  std::string primary_action;
  std::string shot_size;
  std::string ocr_text;
  bool operator==(const VideoUnderstanding&) const = default;
};

// A whole video's reply: every member optional.
struct FileVideoUnderstanding {
  std::string summary;
  std::string content_type;
  std::vector<std::string> categories;
  std::vector<std::string> scenes;
  bool operator==(const FileVideoUnderstanding&) const = default;
};

struct ShotUnderstandingResult {
  std::string raw_reply;
  std::string normalized_json;
  VideoUnderstanding understanding;  // normalised
  std::filesystem::path model_path;
  std::filesystem::path projector_path;
  std::size_t frame_count = 0;
};

class UnderstandingModel {
 public:
  UnderstandingModel(crispembed_lfm25vl_ctx* handle, std::filesystem::path model, std::filesystem::path projector,
                     UnderstandingOptions options)
      : handle_(handle),
        model_path_(std::move(model)),
        projector_path_(std::move(projector)),
        options_(std::move(options)) {}
  UnderstandingModel(UnderstandingModel&& other) noexcept = default;
  UnderstandingModel& operator=(UnderstandingModel&&) = delete;
  crispembed_lfm25vl_ctx* handle() const { return handle_.get(); }
  const std::filesystem::path& model_path() const { return model_path_; }
  const std::filesystem::path& projector_path() const { return projector_path_; }
  const UnderstandingOptions& options() const { return options_; }

 private:
  speakers::NativeHandle<crispembed_lfm25vl_ctx, crispembed_lfm25vl_free> handle_;
  std::filesystem::path model_path_;
  std::filesystem::path projector_path_;
  UnderstandingOptions options_;
};

Result<UnderstandingModel> load_understanding_model(const UnderstandingOptions& options,
                                                    const UnderstandingProgress& progress);
// 1 to 64 frame paths.
Result<ShotUnderstandingResult> understand_shot(UnderstandingModel& model,
                                                const std::vector<std::filesystem::path>& frames,
                                                const UnderstandingProgress& progress);
// 1 to 10 frame paths; loads and frees its own model.
Result<FileVideoUnderstanding> understand_video_file(const std::vector<std::filesystem::path>& frames,
                                                     const UnderstandingProgress& progress);

// The code lists a normalised field may hold.
const std::vector<std::string_view>& shot_scene_codes();
const std::vector<std::string_view>& shot_size_codes();
const std::vector<std::string_view>& content_type_codes();
const std::vector<std::string_view>& category_codes();
const std::vector<std::string_view>& file_scene_codes();

struct CodeAlias {
  std::string_view alias;
  std::string_view code;
};
std::string normalize_understanding_code(std::string_view text, const std::vector<std::string_view>& codes,
                                         const std::vector<CodeAlias>& aliases = {});
std::vector<std::string> normalize_understanding_codes(const std::vector<std::string>& texts,
                                                       const std::vector<std::string_view>& codes, std::size_t limit);
std::string clean_understanding_text(std::string_view text);
std::optional<std::string> clean_optional_understanding_text(const std::optional<std::string>& text);

// The shot reply normalised (summary and action cut, codes mapped, OCR cleaned).
VideoUnderstanding normalize_video_understanding(const VideoUnderstanding& reply);
FileVideoUnderstanding normalize_file_understanding(const FileVideoUnderstanding& reply);
// The JSON part of a whole-video reply: between code fences, else from the first "{" to the last "}".
std::string file_reply_json(std::string_view reply);

}  // namespace tamrix::analysis

template <>
struct tamrix::records::Fields<tamrix::analysis::VideoUnderstanding> {
  using T = tamrix::analysis::VideoUnderstanding;
  static constexpr std::string_view name = "VideoUnderstanding";
  static constexpr auto list = std::tuple{
      field("summary", &T::summary),     field("scene", &T::scene),       field("primary_action", &T::primary_action),
      field("shot_size", &T::shot_size), field("ocr_text", &T::ocr_text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::FileVideoUnderstanding> {
  using T = tamrix::analysis::FileVideoUnderstanding;
  static constexpr std::string_view name = "FileVideoUnderstanding";
  static constexpr auto list = std::tuple{
      field("summary", &T::summary, defaulted),
      field("content_type", &T::content_type, defaulted),
      field("categories", &T::categories, defaulted),
      field("scenes", &T::scenes, defaulted),
  };
};
