#include "asr/audio_files.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "asr/speech_utils.hpp"
#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "media/probe.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "support/sip_hash.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view PAUSED = "Task paused";

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::uint64_t hash_bytes(const std::string& bytes) { return sip_hash_1_3(bytes); }

}  // namespace

Result<fs::PrivateTempDir> create_transcription_run_dir() { return fs::PrivateTempDir::create("tamrix-transcribe-"); }

std::string path_hash_hex(std::string_view text) { return hex(hash_bytes(std::string(text) + '\xff')); }

Result<stdfs::path> normalize_audio_for_transcription(const stdfs::path& source, const stdfs::path& run_dir,
                                                      const std::atomic<bool>* stop) {
  const stdfs::path output = run_dir / ("tamrix_normalize_cli_" + path_hash_hex(source.string()) + ".wav");
  if (!text::is_valid_utf8(output.string())) return failure("输出路径转换失败");
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(ffmpeg.error());
  media::FfmpegRun run;
  run.args = {"-i",   media::file_arg(source),
              "-af",  "highpass=f=200,lowpass=f=4000,dynaudnorm=f=10:g=5",
              "-ar",  "16000",
              "-ac",  "1",
              "-c:a", "pcm_s16le",
              "-y",   media::file_arg(output)};
  run.expected_output = output;
  run.cancel = stop;
  auto done = media::run_ffmpeg(*ffmpeg, run);
  if (!done) {
    switch (done.error().kind) {
      case media::FfmpegFailure::Kind::Start: return failure("执行 FFmpeg 失败: " + done.error().detail);
      case media::FfmpegFailure::Kind::Cancelled: return failure(std::string(PAUSED));
      default: return failure("FFmpeg 标准化失败: " + done.error().detail);
    }
  }
  return output;
}

std::string segment_file_name(std::size_t index) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "segment_%04zu.wav", index);
  return buf;
}

Result<VadBlockFile> cut_vad_segment_audio(std::pair<double, double> span, std::size_t index, const stdfs::path& folder,
                                           const stdfs::path& ffmpeg, const stdfs::path& audio,
                                           const std::atomic<bool>* stop) {
  const auto [start, end] = span;
  if (!(start < end)) return failure("无效音频切段范围：" + fixed3(start) + "-" + fixed3(end));
  const stdfs::path output = folder / segment_file_name(index);
  if (!text::is_valid_utf8(output.string())) return failure("音频切段路径无法转换为 UTF-8：" + output.string());
  media::FfmpegRun run;
  run.args = {"-y",  "-ss",   fixed3(start), "-to", fixed3(end), "-i",        media::file_arg(audio),
              "-ar", "16000", "-ac",         "1",   "-c:a",      "pcm_s16le", media::file_arg(output)};
  run.expected_output = output;
  run.cancel = stop;
  auto done = media::run_ffmpeg(ffmpeg, run);
  if (!done) {
    switch (done.error().kind) {
      case media::FfmpegFailure::Kind::Start: return failure("执行 FFmpeg 音频切段失败：" + done.error().detail);
      case media::FfmpegFailure::Kind::Cancelled: return failure(std::string(PAUSED));
      default: return failure("FFmpeg 音频切段失败：" + done.error().detail);
    }
  }
  return VadBlockFile{output, start};
}

constexpr std::size_t CONCURRENT_CUTS = 4;

Result<std::vector<VadBlockFile>> cut_vad_blocks(const stdfs::path& audio,
                                                 const std::vector<std::pair<double, double>>& blocks,
                                                 const stdfs::path& run_dir, const std::atomic<bool>* stop) {
  if (blocks.empty()) return std::vector<VadBlockFile>{};
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(ffmpeg.error());
  std::string key = audio.string() + '\xff';
  const std::uint64_t count = blocks.size();
  key.append(reinterpret_cast<const char*>(&count), sizeof count);
  const stdfs::path folder = run_dir / ("tamrix_asr_segments_" + hex(hash_bytes(key)));
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return failure("创建音频切段目录失败：" + ec.message());
  if (!text::is_valid_utf8(audio.string())) return failure("音频路径无法转换为 UTF-8：" + audio.string());
  // The cuts are independent ffmpeg runs, most of whose time is the program starting: a few run at once.
  // Blocks are taken in order and none after a failure, so every block before the first failure was cut
  // and that failure is the one reported, as when cutting one by one.
  std::vector<std::optional<Result<VadBlockFile>>> cut(blocks.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto lane = [&] {
    while (!failed.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= blocks.size()) return;
      cut[i] = cut_vad_segment_audio(blocks[i], i, folder, *ffmpeg, audio, stop);
      if (!*cut[i]) failed.store(true);
    }
  };
  {
    std::vector<std::jthread> lanes;
    for (std::size_t k = 1; k < std::min(CONCURRENT_CUTS, blocks.size()); ++k) lanes.emplace_back(lane);
    lane();
  }
  std::vector<VadBlockFile> out;
  for (auto& block : cut) {
    if (!*block) return failure(std::move(block->error()));
    out.push_back(std::move(**block));
  }
  return out;
}

void emit_transcription_log(records::EventSink* sink, std::string_view level, std::string_view message) {
  if (sink != nullptr) {
    const events::LogLineEvent event{std::string(level), std::string(message), time::rfc3339_utc(time::now())};
    (void)sink->emit_json_text(events::transcription_log.name, records::write_text(event));
  }
  const std::string line = "[" + std::string(level) + "] " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

Result<double> audio_duration_seconds(const std::filesystem::path& path) {
  auto probe = media::probe_media_file(path);
  if (!probe) return failure(std::move(probe.error()));
  const auto seconds = media::probed_duration_seconds(*probe);
  if (!seconds || !std::isfinite(*seconds))
    return failure(i18n::tr("rust.transcript.error.audio_duration_unavailable"));
  return *seconds;
}

}  // namespace tamrix::asr
