/*
 * Finds the detector's model, runs the detector over samples and returns the speech spans. The
 * public functions wrap their input, a vector or a WAV file, as a source that pushes pieces into a
 * callback, so one detection routine serves both. That routine begins a stream, feeds it each
 * piece, finishes it and copies the spans out. The retry wrapper runs it a second time unless the
 * samples' source was what failed.
 */
#include "asr/voice_activity.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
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
    // A variable that names no existing file is passed over without a failure, and the search goes
    // on.
    if (const char* v = std::getenv(name); v != nullptr && is_regular_file_quiet(v)) return stdfs::path(v);
  }
  std::error_code ec;
  // The error_code form does not throw for an unreadable working directory; the development
  // candidates are then skipped and the executable's directory is still tried.
  const stdfs::path cwd = stdfs::current_path(ec);
  if (!ec) {
    diagnostic_line("[VAD] 当前工作目录: " + cwd.string());
    for (const stdfs::path& p :
         {cwd / settings::DEV_SHELL_PROJECT_DIR / "resources" / VAD_MODEL_FILE, cwd / "resources" / VAD_MODEL_FILE}) {
      if (is_regular_file_quiet(p)) return p;
    }
  }
  if (auto exe = settings::executable_path(); exe && exe->has_parent_path()) {
    // Resolves symbolic links, so that a linked executable finds the resources beside its real
    // location; if that fails, the path as given is used.
    stdfs::path canonical = stdfs::weakly_canonical(*exe, ec);
    const stdfs::path e = (ec ? *exe : canonical).parent_path();
    // The first hit wins, so the order matters when several copies exist. The "Resources"
    // candidate fits a macOS bundle, whose executable sits in a sibling directory.
    for (const stdfs::path& p :
         {e / "resources" / VAD_MODEL_FILE, e / ".." / "Resources" / "resources" / VAD_MODEL_FILE,
          e / ".." / "resources" / VAD_MODEL_FILE, e / VAD_MODEL_FILE, e / ".." / VAD_MODEL_FILE,
          e / ".." / ".." / VAD_MODEL_FILE}) {
      if (is_regular_file_quiet(p)) return p;
    }
  }
  std::fputs("未找到 VAD 模型文件\n", stderr);
  return std::nullopt;
}

namespace {

// 16 kHz mono samples handed to `take` a piece at a time, in order; the source's own failure ends it.
using VadTake = std::function<Status(std::span<const float>)>;
using VadSampleSource = std::function<Status(const VadTake& take)>;

// A vector in pieces the detector's 32-bit lengths can hold.
VadSampleSource vad_samples_in_memory(const std::vector<float>& samples) {
  // Holds a reference: the vector must outlive the returned source, which it does in both callers,
  // as they use the source up before returning.
  return [&samples](const VadTake& take) -> Status {
    // 1,048,576 samples, about 65.5 s at 16 kHz; 2,500,000 samples go out as two full pieces and
    // one of 402,848. An empty vector calls `take` not at all and succeeds.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    for (std::size_t first = 0; first < samples.size(); first += PIECE) {
      if (auto st = take(std::span(samples).subspan(first, std::min(PIECE, samples.size() - first))); !st) return st;
    }
    return {};
  };
}

std::string vad_detector_failure(int rc) { return "firered_vad_detect failed with rc=" + std::to_string(rc); }

// One detection with a detector of its own. `source_failed` tells a failure of the samples' source,
// which running again cannot mend, from one of the detector.
Result<std::vector<Span>> detect_speech_once(const VadSampleSource& source, bool& source_failed) {
  // Reset on entry because the retry passes the same flag again.
  source_failed = false;
  const auto model = find_vad_model_file();
  if (!model) return failure("没找到语音识别vad模型");
  const std::string path = model->string();
  if (!text::is_valid_utf8(path)) return failure("VAD 模型路径无法转换为 UTF-8：" + path);
  // The kit receives a C string, which would end at an embedded NUL and name another file.
  if (path.find('\0') != std::string::npos) return failure("VAD 模型路径包含非法字符：nul byte found in provided data");
  const std::unique_ptr<firered_vad, void (*)(firered_vad*)> vad(firered_vad_init(path.c_str()), firered_vad_free);
  if (vad == nullptr) return failure("firered_vad_init returned null");
  // Declared after the detector and therefore destroyed before it, so the stream never outlives
  // the detector it was begun on.
  const std::unique_ptr<firered_vad_stream, void (*)(firered_vad_stream*)> stream(firered_vad_stream_begin(vad.get()),
                                                                                  firered_vad_stream_free);
  if (stream == nullptr) return failure(vad_detector_failure(-2));
  int rc = 0;
  const Status fed = source([&](std::span<const float> piece) -> Status {
    rc = firered_vad_stream_feed(stream.get(), piece.data(), static_cast<std::int32_t>(piece.size()));
    if (rc != 0) return failure(vad_detector_failure(rc));
    return {};
  });
  // Tested before `fed`: a detector failure inside the callback also comes back through the source
  // as a failed status. In the other order it would count as a source failure and lose its retry.
  if (rc != 0) return failure(vad_detector_failure(rc));
  if (!fed) {
    source_failed = true;
    return failure(fed.error());
  }
  float* pairs = nullptr;
  int count = 0;
  // On success `pairs` holds start and end side by side, two floats per span: span 1 is at indexes
  // 2 and 3.
  rc = firered_vad_stream_finish(stream.get(), &pairs, &count, SPEECH_THRESHOLD, MIN_SPEECH_S, MIN_SILENCE_S);
  if (rc != 0) return failure(vad_detector_failure(rc));
  std::vector<Span> spans;
  for (int i = 0; i < count; ++i) {
    // Empty and reversed spans are dropped, and so are those with a NaN, for which the comparison
    // is false.
    if (pairs[2 * i] < pairs[2 * i + 1]) spans.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
  }
  // The kit's buffer is released with the C allocator, not delete, once its values are copied; a
  // null pointer is fine here.
  std::free(pairs);
  diagnostic_line("[VAD] 检测到 " + std::to_string(spans.size()) + " 个语音段落");
  for (std::size_t k = 0; k < spans.size(); ++k) {
    diagnostic_line("[VAD]   段落 " + std::to_string(k + 1) + ": " + fixed_digits(spans[k].first, 2) + "s - " +
                    fixed_digits(spans[k].second, 2) + "s (时长: " + fixed_digits(spans[k].second - spans[k].first, 2) +
                    "s)");
  }
  return spans;
}

Result<std::vector<Span>> detect_speech_with_retry(const VadSampleSource& source) {
  bool source_failed = false;
  auto first = detect_speech_once(source, source_failed);
  // Every other failure, a missing model included, leads to one more complete run, with a new
  // model search and a new detector.
  if (first || source_failed) return first;
  // Standard output is the worker's protocol channel: the diagnostic goes to standard error.
  diagnostic_line("[VAD] firered_vad 执行异常：" + first.error() + "，降级到 adjust_timestamp_by_vad");
  return detect_speech_once(source, source_failed);
}

}  // namespace

// One attempt only; the flag is needed for the call, and its value is ignored.
Result<std::vector<Span>> detect_speech_segments_firered(const std::vector<float>& samples) {
  bool source_failed = false;
  return detect_speech_once(vad_samples_in_memory(samples), source_failed);
}

Result<std::vector<Span>> detect_speech_segments_with_retry(const std::vector<float>& samples) {
  return detect_speech_with_retry(vad_samples_in_memory(samples));
}

// The file is read a piece at a time as the detector goes, so an hour of audio never sits in memory whole.
// Its header is checked first: a file that cannot be read fails as such before the model is looked for.
Result<std::vector<transcript::VadSegment>> detect_wav_voice_activity(const stdfs::path& wav_path) {
  auto header = wav::read_wav_header(wav_path);
  if (!header) return failure("WAV 打开失败: " + header.error().text);
  // Without a channel there is nothing to mix down to mono.
  if (header->channels == 0) return failure("WAV 通道数为零");
  // The lambda reads the file anew each time it is called, so a retry starts again from the first
  // sample instead of resuming in the middle.
  auto spans = detect_speech_with_retry(
      [&wav_path](const VadTake& take) -> Status { return wav::for_each_mono_16k_piece(wav_path, take); });
  if (!spans) return failure(spans.error());
  std::vector<transcript::VadSegment> out;
  for (const auto& [s, e] : *spans) out.push_back({s, e});
  return out;
}

}  // namespace tamrix::asr
