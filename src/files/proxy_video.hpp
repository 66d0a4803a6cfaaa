// Proxy video encoding: a small copy of a heavy workspace video that the player plays in its place
// (H.264 with its long edge at 960 pixels, 30 frames per second, 2 Mb/s, no B-frames, 4:2:0, AAC at
// 128 kb/s, MP4 with its index at the front).
//
// ffmpeg runs through the media runner with "-progress pipe:1": the progress lines arrive on
// standard output while standard error is drained beside them, so a long error report can never
// stall the encode. Two encoders are tried in order, the hardware "h264_videotoolbox" and then
// "libx264"; a build of ffmpeg without the first fails that attempt quickly and the second does the
// work. Only an attempt whose ffmpeg exited unsuccessfully leads to the next encoder; a failure to
// start or read ffmpeg ends the encode at once.
//
// The encode is written under a temporary name in the proxy's folder and renamed over the proxy
// only when ffmpeg succeeded (media/derived_video.hpp), so an older proxy stays in place and
// playable until the new one is complete, and a failed encode leaves it untouched.
//
// Failure texts are plain English, listed with each operation.
//
// Thread-safety: synchronous, no shared state; two encodes of one proxy each use their own
// temporary file and the later rename wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::events {
struct ProxyVideoProgressEvent;
}

namespace tamrix::files {

inline constexpr int PROXY_LONG_EDGE = 960;
inline constexpr std::string_view PROXY_HARDWARE_ENCODER = "h264_videotoolbox";
inline constexpr std::string_view PROXY_SOFTWARE_ENCODER = "libx264";

// Sends one "workspace-proxy-video-progress" payload; the text when it could not be sent.
using ProxyProgressSend = std::function<Status(const events::ProxyVideoProgressEvent&)>;

// Where the progress of one request goes: the request's workspace and relative path exactly as the
// command received them.
struct ProxyProgressTarget {
  ProxyProgressSend send;
  std::int32_t workspace_id = 0;
  std::string relative_path;

  // Sends `phase` at `percent`, returning the sender's failure.
  Status emit(std::string_view phase, std::uint8_t percent) const;
};

struct ProxyEncodeAttempt {
  std::string stderr_text;  // trimmed
  bool success = false;
  bool gpu_scale = false;  // no attempt scales on the GPU
};

// "Proxy video path must use an .mp4 extension: <path>" unless the extension is mp4 in any case.
Status ensure_mp4_proxy_path(const std::filesystem::path& proxy);
// As media::is_derived_video_stale, naming the proxy in its failure text.
Result<bool> proxy_video_is_stale(const std::filesystem::path& source, const std::filesystem::path& proxy);

// The scale filter for a long edge of `long_edge` pixels; the short side follows, rounded to even.
std::string proxy_scale_filter(int long_edge = PROXY_LONG_EDGE);
// Every argument after the runner's own, for one encoder, in the order ffmpeg is given them.
std::vector<std::string> proxy_encode_arguments(const std::filesystem::path& source, const std::filesystem::path& temp,
                                                std::string_view encoder);

// One ffmpeg run. Failures: "Failed to start ffmpeg for proxy video <s>: <e>".
Result<ProxyEncodeAttempt> run_proxy_encode_attempt(const std::filesystem::path& ffmpeg,
                                                    const std::filesystem::path& source,
                                                    const std::filesystem::path& temp, std::string_view encoder,
                                                    std::optional<std::int64_t> duration_ms,
                                                    const ProxyProgressTarget& target);

// Encodes `source` into `proxy` and returns the encoder that made it. Failures: "Proxy video path has no parent
// directory: <p>", "Failed to create proxy video directory <d>: <e>", the ffmpeg lookup's, an
// attempt's, "Failed to create proxy video for <s>: <encoder>: <detail>", "Failed to finalize proxy
// video <p>: <e>".
Result<std::string> encode_proxy_video(const std::filesystem::path& source, const std::filesystem::path& proxy,
                                       std::optional<std::int64_t> duration_ms, const ProxyProgressTarget& target);

// Phase "progress" at 0; a failure to send is ignored.
void report_proxy_encode_start(const ProxyProgressTarget& target);

}  // namespace tamrix::files
