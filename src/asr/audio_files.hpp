// The audio files of one local transcription: the normalised 16 kHz mono WAV of the media file and the
// WAV file of every merged voice-activity block, both written by ffmpeg.
//
// Where they go. The media a user transcribes passes through these files, so they are never written under
// predictable names in the shared temporary folder, where another user could read them or plant a link:
// every run gets its own private folder (mode 0700, unique name, removed with its contents when the run
// ends), and two transcriptions of the same media never share inputs. Inside it the names stay the
// familiar ones ("tamrix_normalize_cli_<hash>.wav", "tamrix_asr_segments_<hash>/segment_0000.wav").
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/event_sink.hpp"
#include "support/fs.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// The probed duration of an audio or video file in seconds; a probe failure passes its text on, and a
// missing, negative or non-finite duration fails with the catalogue's "duration unavailable" text.
Result<double> audio_duration_seconds(const std::filesystem::path& path);

// The private folder of one transcription run.
Result<fs::PrivateTempDir> create_transcription_run_dir();

// SipHash-1-3 with zero keys over the text's UTF-8 bytes and a closing 0xFF, in lower-case hexadecimal.
std::string path_hash_hex(std::string_view text);

// ffmpeg with "highpass=f=200,lowpass=f=4000,dynaudnorm=f=10:g=5" to 16 kHz mono PCM, into `run_dir`.
// Failures: the ffmpeg lookup's text, "输出路径转换失败", "执行 FFmpeg 失败: " + reason,
// "FFmpeg 标准化失败: " + ffmpeg's report; "Task paused" when `stop` rose.
Result<std::filesystem::path> normalize_audio_for_transcription(const std::filesystem::path& source,
                                                                const std::filesystem::path& run_dir,
                                                                const std::atomic<bool>* stop = nullptr);

struct VadBlockFile {
  std::filesystem::path path;
  double start = 0;  // seconds
};

// "segment_" + the index, at least four digits, + ".wav".
std::string segment_file_name(std::size_t index);

// One block [start, end) of `audio` cut into `folder`. Failures: "无效音频切段范围：{:.3}-{:.3}",
// "音频切段路径无法转换为 UTF-8：", "执行 FFmpeg 音频切段失败：", "FFmpeg 音频切段失败：".
Result<VadBlockFile> cut_vad_segment_audio(std::pair<double, double> span, std::size_t index,
                                           const std::filesystem::path& folder, const std::filesystem::path& ffmpeg,
                                           const std::filesystem::path& audio, const std::atomic<bool>* stop = nullptr);

// Every block in order into "tamrix_asr_segments_<hash of path and count>" inside `run_dir`; the first
// failure ends the cutting. No blocks: nothing is looked up or created. The files and failures are those
// of one cut_vad_segment_audio per block, but a run of ffmpeg cuts many blocks (see the source).
Result<std::vector<VadBlockFile>> cut_vad_blocks(const std::filesystem::path& audio,
                                                 const std::vector<std::pair<double, double>>& blocks,
                                                 const std::filesystem::path& run_dir,
                                                 const std::atomic<bool>* stop = nullptr);

// Emits "transcription-log" {level, message, timestamp} (a failed emit is ignored), then writes
// "[" + level + "] " + message to standard error.
void emit_transcription_log(records::EventSink* sink, std::string_view level, std::string_view message);

}  // namespace tamrix::asr
