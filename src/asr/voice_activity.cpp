#include "asr/voice_activity.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "asr/speech_utils.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "settings/app_paths.hpp"
#include "settings/model_paths.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

constexpr float SPEECH_THRESHOLD = 0.4F;
constexpr float MIN_SPEECH_S = 0.2F;
constexpr float MIN_SILENCE_S = 0.2F;

}  // namespace

std::optional<stdfs::path> find_vad_model_file() {
  for (const char* name : {"ZENTIK_FIRERED_VAD_MODEL_PATH", "ZENTIK_VAD_MODEL_PATH", "VAD_MODEL_PATH"}) {
    if (const char* v = std::getenv(name); v != nullptr && is_regular_file_quiet(v)) return stdfs::path(v);
  }
  std::error_code ec;
  const stdfs::path cwd = stdfs::current_path(ec);
  if (!ec) {
    diagnostic_line("[VAD] 当前工作目录: " + cwd.string());
    for (const stdfs::path& p : {cwd / settings::DEV_SHELL_PROJECT_DIR / "resources" / VAD_MODEL_FILE,
                                 cwd / "resources" / VAD_MODEL_FILE}) {
      if (is_regular_file_quiet(p)) return p;
    }
  }
  if (auto exe = settings::executable_path(); exe && exe->has_parent_path()) {
    stdfs::path canonical = stdfs::weakly_canonical(*exe, ec);
    const stdfs::path e = (ec ? *exe : canonical).parent_path();
    for (const stdfs::path& p : {e / "resources" / VAD_MODEL_FILE, e / ".." / "Resources" / "resources" / VAD_MODEL_FILE,
                                 e / ".." / "resources" / VAD_MODEL_FILE, e / VAD_MODEL_FILE, e / ".." / VAD_MODEL_FILE,
                                 e / ".." / ".." / VAD_MODEL_FILE}) {
      if (is_regular_file_quiet(p)) return p;
    }
  }
  std::fputs("未找到 VAD 模型文件\n", stderr);
  return std::nullopt;
}

Result<std::vector<Span>> detect_speech_segments_firered(const std::vector<float>& samples) {
  if (samples.size() > static_cast<std::size_t>(INT32_MAX)) {
    return failure("输入样本过长：" + std::to_string(samples.size()) + "，超过 firered_vad i32 长度上限");
  }
  const auto model = find_vad_model_file();
  if (!model) return failure("没找到语音识别vad模型");
  const std::string path = model->string();
  if (!text::is_valid_utf8(path)) return failure("VAD 模型路径无法转换为 UTF-8：" + path);
  if (path.find('\0') != std::string::npos) return failure("VAD 模型路径包含非法字符：nul byte found in provided data");
  firered_vad* vad = firered_vad_init(path.c_str());
  if (vad == nullptr) return failure("firered_vad_init returned null");
  float* pairs = nullptr;
  int count = 0;
  const int rc = firered_vad_detect(vad, samples.data(), static_cast<std::int32_t>(samples.size()), &pairs, &count,
                                    SPEECH_THRESHOLD, MIN_SPEECH_S, MIN_SILENCE_S);
  if (rc != 0) {
    firered_vad_free(vad);
    return failure("firered_vad_detect failed with rc=" + std::to_string(rc));
  }
  std::vector<Span> spans;
  for (int i = 0; i < count; ++i) {
    if (pairs[2 * i] < pairs[2 * i + 1]) spans.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
  }
  std::free(pairs);
  firered_vad_free(vad);
  diagnostic_line("[VAD] 检测到 " + std::to_string(spans.size()) + " 个语音段落");
  for (std::size_t k = 0; k < spans.size(); ++k) {
    diagnostic_line("[VAD]   段落 " + std::to_string(k + 1) + ": " + fixed_digits(spans[k].first, 2) + "s - " + fixed_digits(spans[k].second, 2) +
               "s (时长: " + fixed_digits(spans[k].second - spans[k].first, 2) + "s)");
  }
  return spans;
}

Result<std::vector<Span>> detect_speech_segments_with_retry(const std::vector<float>& samples) {
  auto first = detect_speech_segments_firered(samples);
  if (first) return first;
  // Standard output is the worker's protocol channel: the diagnostic goes to standard error.
  diagnostic_line("[VAD] firered_vad 执行异常：" + first.error() + "，降级到 adjust_timestamp_by_vad");
  return detect_speech_segments_firered(samples);
}

Result<std::vector<transcript::VadSegment>> detect_wav_voice_activity(const stdfs::path& wav_path) {
  auto samples = wav::load_wav_mono_16k(wav_path);
  if (!samples) return failure(samples.error());
  auto spans = detect_speech_segments_with_retry(*samples);
  if (!spans) return failure(spans.error());
  std::vector<transcript::VadSegment> out;
  for (const auto& [s, e] : *spans) out.push_back({s, e});
  return out;
}

}  // namespace tamrix::asr
