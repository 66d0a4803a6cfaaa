/*
 * Turns one stretch of a recording into a voiceprint and a short sample WAV, and describes both in
 * a JSON record. Millisecond times become a sample range clamped to the recording, and two windows
 * are derived from it separately: a widened one for the embedder and a shortened one for the
 * sample file. Name, audio and range are checked before the folder is created, and the voiceprint
 * is written before the sample.
 */
#include "speakers/voice_profile_enrolment.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "i18n/messages.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "records/record.hpp"
#include "speakers/speaker_library.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/sip_hash.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "support/wav.hpp"

namespace tamrix::speakers {
namespace {

namespace stdfs = std::filesystem;

// Counts at 16 kHz: 0.2 s of padding on each side, 1 s as the least wanted for an embedding, 3 s
// as the most kept as a sample.
constexpr std::size_t PAD_SAMPLES = 3200;
constexpr std::size_t MIN_EMBEDDING_SAMPLES = 16000;
constexpr std::size_t MAX_SAMPLE_SAMPLES = 48000;

// Casting a double outside the target's range is undefined, so both ends are handled first. The
// negated comparison also sends NaN to 0, which a plain value <= 0 would let through.
std::size_t saturating_samples(double value) {
  if (!(value > 0)) return 0;
  // As a double the 64-bit maximum rounds up to 2^64, so >= catches the first value that no longer
  // fits.
  if (value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return static_cast<std::size_t>(std::numeric_limits<std::uint64_t>::max());
  }
  return static_cast<std::size_t>(value);
}

std::string catalogue_error(std::string_view key, std::string_view error) {
  return i18n::tr(key, {{"error", std::string(error)}});
}

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Sixteen digits and the terminator fill the buffer exactly. Leading zeros are not written: 255
// becomes "ff".
std::string hex(std::uint64_t v) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// An empty path means that no file was recorded, and errors are dropped because this runs while
// another failure is already being handled.
void remove_quietly(const stdfs::path& path) {
  std::error_code ec;
  if (!path.empty()) stdfs::remove(path, ec);
}

}  // namespace

std::string make_speaker_code(std::string_view display_name, std::uint64_t unix_ms) {
  std::string message(display_name);
  // 0xFF occurs in no valid UTF-8 text, so it marks the end of the name unmistakably.
  message.push_back(static_cast<char>(0xFF));
  // The upper eight bytes are written as zeros directly, since shifting a 64-bit value by 64 or
  // more is undefined. A count of 0x0102 gives the bytes 02 01 and then fourteen zeros.
  for (int i = 0; i < 16; ++i) message.push_back(i < 8 ? static_cast<char>((unix_ms >> (8 * i)) & 0xFF) : '\0');
  return "speaker-" + hex(unix_ms) + "-" + hex(sip_hash_1_3(message));
}

// The start is rounded down and the end up, so partly covered samples count. Negative times become
// 0 and the end is capped at n: 1000 to 2500 ms gives 16000..40000, or 16000..30000 when n is
// 30000. A reversed range, or one starting at or past n, gives nothing.
std::optional<SampleRange> segment_sample_range(std::int32_t start_ms, std::int32_t end_ms, std::size_t n) {
  const double start_seconds = media_time::ms_to_seconds(std::max(start_ms, 0));
  const double end_seconds = media_time::ms_to_seconds(std::max(end_ms, 0));
  const std::size_t start = saturating_samples(std::floor(start_seconds * SPEAKER_SAMPLE_RATE));
  const std::size_t end = std::min(saturating_samples(std::ceil(end_seconds * SPEAKER_SAMPLE_RATE)), n);
  if (n == 0 || start >= end) return std::nullopt;
  return SampleRange{start, end};
}

// Example away from the edges: 32000..36800 with n = 160000 is padded to 28800..40000, which is
// 4800 short of 16000, so 2400 more on each side give 26400..42400.
SampleRange enrolment_embedding_window(SampleRange segment, std::size_t n) {
  // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
  // index.
  const std::size_t a = segment.first < PAD_SAMPLES ? 0 : segment.first - PAD_SAMPLES;
  const std::size_t b = std::min(segment.last + PAD_SAMPLES, n);
  if (b - a >= MIN_EMBEDDING_SAMPLES) return {a, b};
  if (n <= MIN_EMBEDDING_SAMPLES) return {0, n};
  const std::size_t missing = MIN_EMBEDDING_SAMPLES - (b - a);
  const std::size_t left = missing / 2;
  const std::size_t right = missing - left;
  std::size_t a2 = a < left ? 0 : a - left;
  const std::size_t b2 = std::min(b + right, n);
  // One side ran into an edge, so the window is moved against that edge to keep its full length.
  // With n = 20000, the segment 16000..20000 first gives 8400..20000 and then 4000..20000. The
  // early return for short recordings keeps n - MIN_EMBEDDING_SAMPLES from wrapping.
  if (b2 - a2 < MIN_EMBEDDING_SAMPLES) {
    if (a <= left) return {0, MIN_EMBEDDING_SAMPLES};
    if (n <= b + right) a2 = n - MIN_EMBEDDING_SAMPLES;
  }
  return {a2, b2};
}

SampleRange enrolment_sample_window(SampleRange segment) {
  if (segment.last - segment.first <= MAX_SAMPLE_SAMPLES) return segment;
  // 0..80000 has its middle at 40000 and becomes 16000..64000. Only segments longer than the limit
  // get here, so neither end leaves the segment.
  const std::size_t c = segment.first + (segment.last - segment.first) / 2;
  return {c - MAX_SAMPLE_SAMPLES / 2, c + MAX_SAMPLE_SAMPLES / 2};
}

Result<EnrolledVoiceProfile> enroll_speaker_voice_profile(const stdfs::path& workspace_folder,
                                                          std::string_view display_name, const stdfs::path& model_path,
                                                          const stdfs::path& audio_path, std::int32_t segment_id,
                                                          std::int32_t start_ms, std::int32_t end_ms) {
  // Trimming serves this test only; the name goes into the code and the voiceprint as it was
  // given.
  if (text::trim(display_name).empty()) return failure("Speaker name cannot be empty");
  auto samples = wav::load_wav_mono_16k(audio_path);
  if (!samples) return failure(samples.error());
  const std::size_t n = samples->size();
  const auto segment = segment_sample_range(start_ms, end_ms, n);
  if (!segment) {
    return failure(
        i18n::tr("rust.speaker.error.invalid_segment_audio_range", {{"segment_id", std::to_string(segment_id)}}));
  }
  const SampleRange embedding_window = enrolment_embedding_window(*segment, n);
  // Taken from the segment itself, not from the padded window, so the sample holds no audio from
  // around it.
  const SampleRange sample_window = enrolment_sample_window(*segment);

  EnrolledVoiceProfile out;
  out.speaker_code = make_speaker_code(display_name, now_unix_ms());
  const stdfs::path folder = speaker_library_dir(workspace_folder);
  std::error_code ec = fs::create_directories_in_workspace(folder);
  if (ec) return failure(catalogue_error("rust.speaker.error.create_profile_dir_failed", ec.message()));
  const stdfs::path profile_path = folder / (out.speaker_code + std::string(VOICEPRINT_EXTENSION));
  const stdfs::path sample_path = folder / (out.speaker_code + ".wav");

  const SpeakerEmbedderKind kind = speaker_embedder_kind_for(model_path);
  {
    // The embedder lives only in this block, so it is destroyed before the sample is built and
    // written.
    auto embedder = open_speaker_embedder(kind, model_path, speaker_embedder_threads());
    if (!embedder) return failure(catalogue_error("rust.speaker.error.speaker_embedder_init_failed", embedder.error()));
    auto embedding =
        extract_speaker_embedding(*embedder, std::span<const float>(samples->data() + embedding_window.first,
                                                                    embedding_window.last - embedding_window.first));
    if (!embedding) return failure(catalogue_error("rust.speaker.error.embedding_failed", embedding.error()));
    // A WeSpeaker voiceprint is a text file written here and carries the display name. Other kinds
    // are enrolled by the speech library into the same folder under the speaker code, where a
    // nonzero result means failure.
    if (kind == SpeakerEmbedderKind::WeSpeaker) {
      const std::string text = voiceprint_profile_text({std::string(display_name), std::move(*embedding)});
      if (auto written = fs::atomic_write(profile_path, text); !written) {
        return failure(catalogue_error("rust.speaker.error.enroll_failed", written.error()));
      }
      out.profile_file = profile_path;
    } else if (crispasr_speaker_db_enroll(folder.c_str(), out.speaker_code.c_str(), embedding->data(),
                                          static_cast<int>(embedding->size())) != 0) {
      return failure(catalogue_error("rust.speaker.error.enroll_failed", "crispasr_speaker_db_enroll failed"));
    }
  }

  const std::string sample_bytes = wav::mono_float_wav_bytes(
      std::span<const float>(samples->data() + sample_window.first, sample_window.last - sample_window.first),
      SPEAKER_SAMPLE_RATE);
  if (auto written = fs::atomic_write(sample_path, sample_bytes); !written) {
    discard_enrolled_files(out);
    return failure(catalogue_error("rust.speaker.error.write_sample_failed", written.error()));
  }
  out.sample_file = sample_path;

  // Initialised by position, so the order must follow the struct's fields. The times are stored as
  // received, not as clamped to the recording.
  const WorkspaceSpeakerVoiceProfile profile{out.speaker_code,
                                             fs::path_text(model_path),
                                             fs::path_text(profile_path),
                                             fs::path_text(audio_path),
                                             fs::path_text(sample_path),
                                             segment_id,
                                             start_ms,
                                             end_ms};
  out.profile_json = records::write_text(profile);
  return out;
}

void discard_enrolled_files(const EnrolledVoiceProfile& enrolled) {
  remove_quietly(enrolled.profile_file);
  remove_quietly(enrolled.sample_file);
}

}  // namespace tamrix::speakers
