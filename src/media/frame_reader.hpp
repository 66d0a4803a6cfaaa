// The frame reader: the first video stream of a media file as small BGR frames, each with its
// presentation time in microseconds from the first decoded frame.
//
// How it works. ffmpeg decodes the stream through a filter chain that sets a microsecond time base,
// optionally keeps about N frames a second, scales every frame to 320x180 (landscape or square
// sources) or 180x320 (portrait), and logs each frame with `showinfo`. Raw bgr24 pixels arrive on
// standard output and the showinfo lines on standard error; the reader pairs the k-th line with the
// k-th frame's bytes and hands the frame to the caller's handler, in order. Frames are never kept:
// a frame's bytes are valid for the handler call only. Everything else ffmpeg logs is kept as the
// last 30 lines, the tail shown when ffmpeg fails.
//
// One ffmpeg reads the whole stream. Reading it in pieces with further ffmpegs started ahead from later
// keyframes was tried and left out: what it saved in wall time it spent several times over in CPU (each
// ffmpeg pays its own start, and every frame held ahead is copied once more), and it gained no wall time
// once the machine was busy.
//
// The run goes through the one ffmpeg runner (media/ffmpeg.hpp), so the input reaches ffmpeg as a
// "file:" argument and is never read as an option or a protocol.
//
// Thread-safety: one reading owns its child process; readings on different threads share nothing.
// A buffered reading calls its handler on a thread it starts and ends before it returns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::media {

inline constexpr std::uint32_t SCENE_FRAME_LONG_SIDE = 320;
inline constexpr std::uint32_t SCENE_FRAME_SHORT_SIDE = 180;
// How many non-showinfo stderr lines a failure shows.
inline constexpr std::size_t FFMPEG_STDERR_TAIL_LINES = 30;

struct FrameMetadata {
  std::uint64_t frame_number = 0;
  std::int64_t pts = 0;  // microseconds
  std::optional<std::int64_t> duration;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string line;
};

struct DecodedFrame {
  std::span<const std::uint8_t> pixels;  // BGR, rows packed
  std::uint64_t index = 0;
  std::int64_t pts = 0;
  std::optional<std::int64_t> duration;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // width * 3
};

struct FrameReadSummary {
  std::uint64_t frame_count = 0;
  std::int64_t end_pts = 0;  // the end of the last frame
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One failure of a reading, with its display text ("video file not found: ...", ...).
struct FrameReaderError {
  enum class Kind {
    InputMissing,
    InputNotFile,
    NoFfmpeg,
    StartFailed,
    PipeMissing,
    NoFrames,
    BadMetadata,
    BadSize,
    Truncated,
    ReadFailed,
    HandlerFailed,
    WaitFailed,
    ExitStatus,
    StderrThread
  };
  Kind kind = Kind::NoFrames;
  std::string text;
};

using FrameHandler = std::function<Status(const DecodedFrame&)>;

// Blocks until ffmpeg has ended. A sampling rate of 0 counts as none (every decoded frame).
std::expected<FrameReadSummary, FrameReaderError> read_video_frames(const std::filesystem::path& video,
                                                                    std::optional<std::uint32_t> sampling_rate,
                                                                    const FrameHandler& handler);

// The same reading with the handler on a thread of its own, up to `depth` copied frames behind, so
// ffmpeg never waits for a slow handler. The handler sees the frames in order and its failure ends
// the reading with the same error as above; the call returns once the handler has seen every frame.
std::expected<FrameReadSummary, FrameReaderError> read_video_frames_buffered(const std::filesystem::path& video,
                                                                             std::optional<std::uint32_t> sampling_rate,
                                                                             const FrameHandler& handler,
                                                                             std::size_t depth = 8);

std::optional<FrameReaderError> check_video_input(const std::filesystem::path& video);
std::optional<FrameMetadata> parse_showinfo_line(std::string_view line);
// The filter chain given after "-vf".
std::string build_frame_filter(std::optional<std::uint32_t> sampling_rate);

}  // namespace tamrix::media
