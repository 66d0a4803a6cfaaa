// Waveform peaks: the sound of a media file reduced once to a short list of peak values, stored as a
// peaks file under the workspace's index folder, and read back for the interface's waveform view.
//
// Building. ffmpeg decodes the audio to 8 kHz mono signed 16-bit samples on its standard output;
// they are grouped into about 20 buckets per second of duration (at least 2000, at most 200000
// per file) and each bucket keeps its largest |sample| / 32767, computed in 32-bit floating point.
// The file is compact JSON with exactly the members channels, data, duration, sample_rate and
// version, in that order:
//   {"channels":1,"data":[0.0,0.5000152587890625,1.0],"duration":0.000375,"sample_rate":8000,"version":1}
// Its name depends only on the audio path's text (index_layout.hpp).
//
// Keeping it current. A peaks file is written atomically (temporary file, then rename), and beside
// it a small stamp "<name>.source" records the size and modification time of the audio it was made
// from. An existing peaks file is reused only when its stamp matches the audio as it is now and the
// file itself reads as a peaks document; a changed source, a missing stamp, or a half-written or
// unreadable file is built again. Two builds of the same audio at once both write whole files; the
// last rename wins.
//
// Reading. read_waveform_peaks_file refuses a peaks path that leads outside the workspace (through a
// link, say) before it opens it, and tolerates the layouts older files used: "data" as a list of
// channels (the first is taken), non-number elements skipped.
//
// Thread-safety: no state; concurrent callers use their own children and files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/index_records.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::media {

inline constexpr int WAVEFORM_SAMPLE_RATE = 8000;
inline constexpr std::uint64_t WAVEFORM_MIN_PEAKS = 2000;
inline constexpr std::uint64_t WAVEFORM_MAX_PEAKS = 200000;
inline constexpr double WAVEFORM_PEAKS_PER_SECOND = 20.0;

// What a peaks file is read as: every other member is skipped.
struct StoredWaveformPeaksPayload {
  std::optional<nlohmann::json> data;
  std::optional<double> duration;
};

// Signed 16-bit little-endian samples collected from a decoder's output as it arrives, in pieces of
// any length (a sample may be split between two), so the whole output is never held as bytes too.
struct PcmSamples {
  std::vector<std::int16_t> samples;
  std::size_t bytes = 0;  // all that arrived, a trailing odd byte included
  void append(std::string_view piece);

 private:
  std::optional<unsigned char> split_;
};

// Peak values of signed 16-bit samples for a sound of `duration_seconds`.
std::vector<float> compute_waveform_peaks(std::span<const std::int16_t> samples, double duration_seconds);
// The peaks file's text.
std::string waveform_peaks_json(std::span<const float> peaks, double duration_seconds);

// Builds (or reuses) the peaks file of `audio_path` in `output_dir` and returns its path. Without a
// duration, the decoded length counts. Failures: rust.index.error.audio_file_missing {path},
// .create_waveform_output_directory_failed {path, error}, .execute_ffmpeg_waveform_failed {path,
// error}, .ffmpeg_waveform_failed {path, error}, .waveform_no_samples {path},
// .write_waveform_json_failed {path, error}.
Result<std::filesystem::path> build_waveform_peaks(const std::filesystem::path& ffmpeg,
                                                   const std::filesystem::path& audio_path,
                                                   const std::filesystem::path& output_dir,
                                                   std::optional<double> duration_seconds);

// The peaks of a stored file inside the workspace. Failures are plain English texts: "Failed to
// resolve workspace directory <root>: <e>", "Failed to resolve waveform peaks file: <e>", "Waveform
// peaks file is outside the workspace root: <path>", "Failed to read waveform peaks file <path>: <e>",
// "Failed to parse waveform peaks file: <e>".
Result<WaveformPeaksPayload> read_waveform_peaks_file(const std::filesystem::path& workspace_root,
                                                      const std::filesystem::path& peaks_path);

// The command: the waveform of an indexed media file of the workspace, or nothing when the file is
// not indexed or has no peaks file.
Result<std::optional<WaveformPeaksPayload>> get_workspace_media_waveform(std::int32_t workspace_id,
                                                                         const std::string& relative_path);

}  // namespace tamrix::media

template <>
struct tamrix::records::Fields<tamrix::media::StoredWaveformPeaksPayload> {
  using T = tamrix::media::StoredWaveformPeaksPayload;
  static constexpr std::string_view name = "StoredWaveformPeaksPayload";
  static constexpr auto list = std::tuple{
      field("data", &T::data),
      field("duration", &T::duration),
  };
};
