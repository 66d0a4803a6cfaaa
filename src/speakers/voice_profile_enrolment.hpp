// Enrolling a voice profile from one transcript segment: the segment's audio, padded to at least one
// second where the recording allows, becomes a voiceprint of the configured speaker model, and at most
// three seconds of it become a sample recording. Both files go into the workspace's speaker folder
// under a fresh speaker code, so earlier enrolments of the same name stay beside the new one.
//
// An enrolment either completes or leaves nothing behind: a blank name is refused before any file is
// written, both files are written whole (temporary name, then rename), and a failure after the first
// file removes what this enrolment wrote. Synchronous; the embedder may use up to
// speaker_embedder_threads() threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "records/fields.hpp"
#include "speakers/speaker_embedding.hpp"
#include "support/result.hpp"

namespace tamrix::speakers {

// What speakers.voice_profile_json holds for an enrolled speaker.
struct WorkspaceSpeakerVoiceProfile {
  std::string speaker_code;
  std::string speaker_model;
  std::string profile_path;
  std::string source_audio_path;
  std::string sample_audio_path;
  std::int32_t source_segment_id = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  bool operator==(const WorkspaceSpeakerVoiceProfile&) const = default;
};

// "speaker-<ms hex>-<hash hex>": the hash is SipHash-1-3 (keys 0) of the name's bytes, 0xFF and the
// millisecond count as 16 little-endian bytes.
std::string make_speaker_code(std::string_view display_name, std::uint64_t unix_ms);

// The audio of a segment in samples at 16 kHz of a recording of n samples; nothing when it is empty.
std::optional<SampleRange> segment_sample_range(std::int32_t start_ms, std::int32_t end_ms, std::size_t n);
// The segment padded by 0.2 s each side and widened to 1 s where the recording allows.
SampleRange enrolment_embedding_window(SampleRange segment, std::size_t n);
// The segment, cut to the 3 s around its middle when longer.
SampleRange enrolment_sample_window(SampleRange segment);

struct EnrolledVoiceProfile {
  std::string speaker_code;
  std::string profile_json;
  // The files written, which a caller whose later step fails removes.
  std::filesystem::path profile_file;
  std::filesystem::path sample_file;
};

Result<EnrolledVoiceProfile> enroll_speaker_voice_profile(const std::filesystem::path& workspace_folder,
                                                          std::string_view display_name,
                                                          const std::filesystem::path& model_path,
                                                          const std::filesystem::path& audio_path,
                                                          std::int32_t segment_id, std::int32_t start_ms,
                                                          std::int32_t end_ms);

// Removes the files of an enrolment whose registration failed afterwards.
void discard_enrolled_files(const EnrolledVoiceProfile& enrolled);

}  // namespace tamrix::speakers

template <>
struct tamrix::records::Fields<tamrix::speakers::WorkspaceSpeakerVoiceProfile> {
  using T = tamrix::speakers::WorkspaceSpeakerVoiceProfile;
  static constexpr std::string_view name = "WorkspaceSpeakerVoiceProfile";
  static constexpr auto list = std::tuple{
      field("speakerCode", &T::speaker_code),
      field("speakerModel", &T::speaker_model),
      field("profilePath", &T::profile_path),
      field("sourceAudioPath", &T::source_audio_path),
      field("sampleAudioPath", &T::sample_audio_path),
      field("sourceSegmentId", &T::source_segment_id),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
  };
};
