// The ffmpeg program: where it is, and the one runner every conversion of the system goes through
// (derived audio and frames here, waveform peaks, speech audio normalisation, proxies, exports).
//
// Location. ffmpeg ships beside the executable. Four folders are searched in a fixed order — the
// executable's folder D, D/../Resources/binaries, D/../Resources, D/binaries — and in each the
// plain name comes before the name carrying the build's target triple. When none of the eight
// candidates exists, the system package's program at its absolute path stands in; PATH is never
// consulted, so a program planted in the working folder can never be picked up. Every call
// searches again (at most ten file tests), so a program installed while the application runs is
// found at the next run.
//
// Running. A run is an argument vector, never a shell line. Every path handed to ffmpeg should go
// through `file_arg`, so that a name such as "-y.wav", "pipe:1" or "http:x" is read as a plain file
// and never as an option, a pipe or a network address. Standard input is closed at once (and
// "-nostdin" keeps ffmpeg from waiting for key presses); standard output and standard error are
// drained together so that neither pipe can fill up and stall the child. Progress, when asked for,
// comes from ffmpeg's "-progress" key=value blocks on standard error, which are kept out of the
// error text. A raised cancel flag is seen within 100 ms and kills the child.
//
// Exit code 0 is not enough: a run that names its expected output fails when that file is missing,
// empty, or still the very file that was there before the run (ffmpeg ended without writing it).
//
// Thread-safety: no shared state; runs in different threads each own their child process.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"
#include "support/result.hpp"

namespace tamrix::media {

inline constexpr std::string_view FFMPEG_PROGRAM = "ffmpeg";
inline constexpr std::string_view FFPROBE_PROGRAM = "ffprobe";
// The build's target triple, the second name of a bundled program ("ffmpeg-x86_64-unknown-linux-gnu").
inline constexpr std::string_view FFMPEG_TARGET_TRIPLE = "x86_64-unknown-linux-gnu";
// Where the system package puts the programs; used only when nothing is bundled.
inline constexpr std::string_view SYSTEM_PROGRAM_DIR = "/usr/bin";

// The first of the eight bundled candidates for `program` around `app_dir` that is an existing file
// (links followed; a folder of that name does not count), else the program in `system_dir` when it
// exists there, else nothing.
std::optional<std::filesystem::path> find_media_program(const std::filesystem::path& app_dir, std::string_view program,
                                                        const std::filesystem::path& system_dir = SYSTEM_PROGRAM_DIR);

// The ffmpeg program for this run. Failures (written to standard error as "[FFMPEG] ERROR: " + text
// as well): rust.ffmpeg.error.executable_path {error}, rust.ffmpeg.error.executable_directory,
// rust.ffmpeg.error.bundled_binary_missing {path = the application folder}.
Result<std::filesystem::path> resolve_ffmpeg_path();
// The same search for ffprobe, which the media probe reads with.
Result<std::filesystem::path> resolve_ffprobe_path();

// "file:" + the path: ffmpeg then takes the whole text as a file name.
std::string file_arg(const std::filesystem::path& path);

// One "-progress" block: how far the output has got, in milliseconds of output time.
struct FfmpegProgress {
  std::int64_t out_time_ms = 0;
  bool finished = false;  // the block that ends the run ("progress=end")
};

struct FfmpegRun {
  // Everything after the program and the runner's own leading options ("-hide_banner", "-nostdin").
  std::vector<std::string> args;
  // When set, exit code 0 alone is not success: this file must have been written by the run.
  std::optional<std::filesystem::path> expected_output;
  // Standard output as it arrives; when absent it is collected into FfmpegOutput::stdout_bytes.
  // The callback may raise `cancel` (which must then be set) to end the run.
  std::function<void(std::string_view)> on_stdout;
  // When set, "-progress pipe:2 -nostats" is added and every block is reported.
  std::function<void(const FfmpegProgress&)> on_progress;
  // When set, every log line of standard error (without its line end) is handed over as it arrives
  // and FfmpegOutput::stderr_text stays empty, so a long run's log is never held whole.
  std::function<void(std::string_view)> on_stderr_line;
  const std::atomic<bool>* cancel = nullptr;
};

struct FfmpegOutput {
  std::string stdout_bytes;  // empty when FfmpegRun::on_stdout took the output
  std::string stderr_text;   // ffmpeg's log without progress blocks, invalid UTF-8 replaced by U+FFFD
};

struct FfmpegFailure {
  enum class Kind {
    Start,          // the child could not be started or awaited; `detail` is the system's reason
    Cancelled,      // the cancel flag was raised; the child was killed
    ExitCode,       // non-zero exit or a signal; `detail` is `ffmpeg_failure_text` of standard error
    OutputMissing,  // exit 0 without the expected output; `detail` is the translated reason
  };
  Kind kind = Kind::Start;
  std::string detail;
  // For ExitCode: the exit status, or the signal that ended the child (exit code then unknown).
  int exit_code = 0;
  int signal = 0;
};

// Why a run failed, from its log: the last lines (three at most) that are not the description of
// its inputs, outputs and streams, which ffmpeg prints first and which can run to kilobytes. A log
// of nothing but that description gives its last line.
std::string ffmpeg_failure_text(std::string_view log);

std::expected<FfmpegOutput, FfmpegFailure> run_ffmpeg(const std::filesystem::path& ffmpeg, const FfmpegRun& run);

// Optional controls of a derivation.
struct FfmpegControl {
  std::function<void(const FfmpegProgress&)> on_progress;
  const std::atomic<bool>* cancel = nullptr;
};

// A 16 kHz mono signed 16-bit WAV of the input's audio (video dropped), overwriting `output` and
// creating its folders. Failures: rust.index.error.create_derived_audio_directory_failed {path,
// error}, rust.index.error.extract_audio_failed {path, error} (not started, or cancelled),
// rust.index.error.ffmpeg_audio_extraction_failed {path, error} (ffmpeg's standard error, or the
// missing-output reason).
Status extract_audio_wav(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                         const std::filesystem::path& output, const FfmpegControl& control = {});

// One frame of the video at `timestamp_seconds`, scaled so that the longer side is 640 pixels (the
// width when square), the other side even. The output folder must exist. Failures:
// rust.index.error.extract_video_frame_failed {path, timestamp, error},
// rust.index.error.ffmpeg_frame_extraction_failed {path, timestamp, error}; `timestamp` is written
// with six decimals.
Status extract_video_frame(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                           double timestamp_seconds, const std::filesystem::path& output);

// The frame filter of extract_video_frame, exposed for the callers that add it to their own runs.
std::string frame_scale_filter();
// A seek position as ffmpeg reads it: six decimals ("12.500000").
std::string format_seek_seconds(double seconds);

}  // namespace tamrix::media
