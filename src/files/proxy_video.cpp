/*
 * Turns a source video into a small MP4 by running ffmpeg once per encoder until one succeeds.
 * encode_proxy_video prepares the folder and a temporary path, and each attempt builds its
 * arguments and turns ffmpeg's standard output into percentage events. A successful attempt is
 * moved over the proxy, an unsuccessful one is cleaned up and followed by the next encoder, and a
 * failure to start ffmpeg ends the loop. Failed progress events are dropped, so a listener cannot
 * stop an encode.
 */
#include "files/proxy_video.hpp"

#include <array>
#include <system_error>

#include "media/derived_video.hpp"
#include "media/ffmpeg.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view PROXY_LOG_TARGET = "tamrix_lib::create_proxy_video";
constexpr std::string_view NON_ZERO_EXIT = "ffmpeg exited with a non-zero status";
// Listed in order of preference; when all fail, the caller sees the error of the last entry.
constexpr std::array<std::string_view, 2> ENCODERS = {PROXY_HARDWARE_ENCODER, PROXY_SOFTWARE_ENCODER};

// Splits standard output into lines and hands each, without its line end, to `on_line`.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> on_line) : on_line_(std::move(on_line)) {}
  // Chunks can end in the middle of a line, so the unfinished tail waits in `pending_`. For
  // example "frame=1\r\nprog" hands over "frame=1" and keeps "prog"; a following "ress=end\n" then
  // completes "progress=end".
  void feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line = std::string_view(pending_).substr(start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // The view points into `pending_` and is valid only during the call, so a callback that
      // keeps the text must copy it and must not feed this splitter.
      on_line_(line);
    }
    // Erased once after the loop, since erasing per line would shift the buffer under `start`.
    // With no line end found, `start` is 0 and nothing is removed.
    pending_.erase(0, start);
  }
  // Hands over a last line that came without a line end. Call it only when the output has ended,
  // or a line still arriving would be cut in two.
  void finish() {
    if (!pending_.empty()) on_line_(pending_);
    pending_.clear();
  }

 private:
  std::function<void(std::string_view)> on_line_;
  std::string pending_;
};

}  // namespace

Status ProxyProgressTarget::emit(std::string_view phase, std::uint8_t percent) const {
  // An empty sender counts as success, so an encode can run with nobody listening.
  if (!send) return {};
  return send(events::ProxyVideoProgressEvent{workspace_id, relative_path, percent, std::string(phase)});
}

Status ensure_mp4_proxy_path(const stdfs::path& proxy) {
  // clip.MP4 passes and clip.mov is refused. So is a file named just ".mp4", because its extension
  // is empty.
  if (text::ascii_lower(proxy.extension().string()) != ".mp4") {
    return failure("Proxy video path must use an .mp4 extension: " + fs::path_text(proxy));
  }
  return {};
}

Result<bool> proxy_video_is_stale(const stdfs::path& source, const stdfs::path& proxy) {
  return media::is_derived_video_stale(source, proxy, "proxy");
}

// The longer side gets the fixed length, and -2 makes ffmpeg derive the other from the aspect
// ratio as an even number, which yuv420p needs. 3840x2160 becomes 960x540, and 1080x1920 becomes
// 540x960. The inner quotes keep the commas of if() from being read as separators between filters.
std::string proxy_scale_filter(int long_edge) {
  const std::string edge = std::to_string(long_edge);
  return "scale='if(gte(iw,ih)," + edge + ",-2)':'if(gte(iw,ih),-2," + edge + ")',format=yuv420p,setsar=1";
}

// ffmpeg applies options to the next file named, so the order carries meaning: "-hwaccel" must
// come before "-i", the encoder options after it, and the output path last.
std::vector<std::string> proxy_encode_arguments(const stdfs::path& source, const stdfs::path& temp,
                                                std::string_view encoder) {
  const bool hardware = encoder == PROXY_HARDWARE_ENCODER;
  std::vector<std::string> args{"-y"};
  if (hardware) args.insert(args.end(), {"-hwaccel", "videotoolbox"});
  // The question mark in "0:a:0?" makes the audio track optional, so a silent video still encodes,
  // while a missing video track is an error. "-nostats" keeps the running status line out of
  // standard error, whose text is used as the failure detail.
  args.insert(args.end(), {"-i", media::file_arg(source), "-progress", "pipe:1", "-nostats", "-map", "0:v:0", "-map",
                           "0:a:0?", "-c:v", std::string(encoder)});
  if (hardware) {
    args.insert(args.end(), {"-allow_sw", "1", "-realtime", "true", "-prio_speed", "true", "-power_efficient", "0",
                             "-max_ref_frames", "1"});
  } else if (encoder == PROXY_SOFTWARE_ENCODER) {
    args.insert(args.end(), {"-preset", "fast"});
  }
  if (hardware || encoder == PROXY_SOFTWARE_ENCODER) args.insert(args.end(), {"-b:v", "2M", "-r", "30"});
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                           "-vf", proxy_scale_filter(), media::file_arg(temp)});
  return args;
}

Result<ProxyEncodeAttempt> run_proxy_encode_attempt(const stdfs::path& ffmpeg, const stdfs::path& source,
                                                    const stdfs::path& temp, std::string_view encoder,
                                                    std::optional<std::int64_t> duration_ms,
                                                    const ProxyProgressTarget& target) {
  // Belongs to one attempt, so the percentages start again from the bottom after a fallback to the
  // second encoder.
  int last_percent = 0;
  LineSplitter lines([&](std::string_view line) {
    const auto percent = media::ffmpeg_progress_percent(line, duration_ms);
    // Lines without a percentage and values that do not rise are dropped: 3, 3, 2, 5 sends only 3
    // and 5.
    if (!percent || *percent <= last_percent) return;
    last_percent = *percent;
    (void)target.emit("progress", static_cast<std::uint8_t>(*percent));
  });
  media::FfmpegRun run;
  run.args = proxy_encode_arguments(source, temp, encoder);
  run.expected_output = temp;
  run.on_stdout = [&](std::string_view bytes) { lines.feed(bytes); };
  auto ran = media::run_ffmpeg(ffmpeg, run);
  // Comes after ffmpeg has ended, so a last progress line without a line end is still counted.
  lines.finish();
  if (ran) return ProxyEncodeAttempt{std::string(text::trim(ran->stderr_text)), true, false};
  // Only a failure to start becomes a failure of this function, as the next encoder would use the
  // same program. Every other kind returns as an unsuccessful attempt and lets the loop go on.
  if (ran.error().kind == media::FfmpegFailure::Kind::Start) {
    return failure("Failed to start ffmpeg for proxy video " + fs::path_text(source) + ": " + ran.error().detail);
  }
  return ProxyEncodeAttempt{std::string(text::trim(ran.error().detail)), false, false};
}

Result<std::string> encode_proxy_video(const stdfs::path& source, const stdfs::path& proxy,
                                       std::optional<std::int64_t> duration_ms, const ProxyProgressTarget& target) {
  if (!proxy.has_parent_path()) return failure("Proxy video path has no parent directory: " + fs::path_text(proxy));
  const stdfs::path folder = proxy.parent_path();
  std::error_code ec = fs::create_directories_in_workspace(folder);
  if (ec) return failure("Failed to create proxy video directory " + fs::path_text(folder) + ": " + ec.message());
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(ffmpeg.error());
  // Lies in the proxy's own folder, so the final rename stays on one file system. Both attempts
  // share this name.
  const stdfs::path temp = media::derived_video_temp_path(folder, "proxy-video");
  const std::string source_text = fs::path_text(source);

  std::string last_error;
  for (std::string_view encoder : ENCODERS) {
    const std::string name(encoder);
    log::info(PROXY_LOG_TARGET, "Starting proxy video encode for " + source_text + " with encoder " + name);
    auto attempt = run_proxy_encode_attempt(*ffmpeg, source, temp, encoder, duration_ms, target);
    if (!attempt) return failure(attempt.error());
    if (attempt->success) {
      log::info(PROXY_LOG_TARGET, "Proxy video encode succeeded for " + source_text + " with encoder " + name);
      log::info(PROXY_LOG_TARGET, "Proxy video GPU scaling for " + source_text + " enabled=false");
      if (encoder == PROXY_HARDWARE_ENCODER) {
        log::info(PROXY_LOG_TARGET, "Proxy video for " + source_text + " is using hardware encoder " + name);
      } else {
        log::warn(PROXY_LOG_TARGET, "Proxy video for " + source_text + " fell back to software encoder " + name);
      }
      // A failure to put the file in place returns at once; another encoder is not tried for it.
      if (auto st = media::finalize_derived_video(temp, proxy, source, "Failed to finalize proxy video"); !st) {
        return failure(st.error());
      }
      return name;
    }
    const std::string detail = attempt->stderr_text.empty() ? std::string(NON_ZERO_EXIT) : attempt->stderr_text;
    log::warn(PROXY_LOG_TARGET,
              "Proxy video encode failed for " + source_text + " with encoder " + name + " gpu_scale=false: " + detail);
    last_error = name + ": " + detail;
    std::error_code ignored;
    // Clears partial output before the next attempt. The error is ignored because ffmpeg may have
    // failed before creating the file.
    stdfs::remove(temp, ignored);
  }
  // Names only the last encoder's failure; the earlier one is found in the log.
  return failure("Failed to create proxy video for " + source_text + ": " +
                 (last_error.empty() ? std::string(NON_ZERO_EXIT) : last_error));
}

void report_proxy_encode_start(const ProxyProgressTarget& target) { (void)target.emit("progress", 0); }

}  // namespace tamrix::files
