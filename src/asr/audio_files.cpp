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

namespace {

// Block i's file in `folder`, or the failure that refuses its range or its path.
Result<stdfs::path> block_file(std::pair<double, double> span, std::size_t index, const stdfs::path& folder) {
  const auto [start, end] = span;
  if (!(start < end)) return failure("无效音频切段范围：" + fixed3(start) + "-" + fixed3(end));
  stdfs::path output = folder / segment_file_name(index);
  if (!text::is_valid_utf8(output.string())) return failure("音频切段路径无法转换为 UTF-8：" + output.string());
  return output;
}

// The options that read one block out of `audio`: the same seek and end for one run per block as for
// a run that cuts several.
void add_block_input(std::vector<std::string>& args, std::pair<double, double> span, const stdfs::path& audio) {
  args.insert(args.end(), {"-ss", fixed3(span.first), "-to", fixed3(span.second), "-i", media::file_arg(audio)});
}

void add_block_output(std::vector<std::string>& args, const stdfs::path& output) {
  args.insert(args.end(), {"-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", media::file_arg(output)});
}

}  // namespace

Result<VadBlockFile> cut_vad_segment_audio(std::pair<double, double> span, std::size_t index, const stdfs::path& folder,
                                           const stdfs::path& ffmpeg, const stdfs::path& audio,
                                           const std::atomic<bool>* stop) {
  auto output = block_file(span, index, folder);
  if (!output) return failure(std::move(output.error()));
  media::FfmpegRun run;
  run.args = {"-y"};
  add_block_input(run.args, span, audio);
  add_block_output(run.args, *output);
  run.expected_output = *output;
  run.cancel = stop;
  auto done = media::run_ffmpeg(ffmpeg, run);
  if (!done) {
    switch (done.error().kind) {
      case media::FfmpegFailure::Kind::Start: return failure("执行 FFmpeg 音频切段失败：" + done.error().detail);
      case media::FfmpegFailure::Kind::Cancelled: return failure(std::string(PAUSED));
      default: return failure("FFmpeg 音频切段失败：" + done.error().detail);
    }
  }
  return VadBlockFile{*output, span.first};
}

namespace {

// Starting ffmpeg costs far more than cutting a block (about 0.3 s of loading its libraries against a few
// milliseconds per block), so one run cuts a run of consecutive blocks: one input per block, sought and
// ended with the same options as a run of its own, each mapped to its own file. The files are byte for
// byte those of one run per block. A few such runs go at once.
constexpr std::size_t CONCURRENT_CUTS = 4;
constexpr std::size_t MAX_BLOCKS_PER_RUN = 32;

enum class BatchOutcome { Cut, Failed, Cancelled };

// Blocks [first, first + outputs.size()) in one ffmpeg run. Failed means only that the batch did not give
// every file; the caller then cuts its blocks one run each, which names the block and ffmpeg's own report.
BatchOutcome cut_block_batch(const std::vector<std::pair<double, double>>& blocks, std::size_t first,
                             const std::vector<stdfs::path>& outputs, const stdfs::path& ffmpeg,
                             const stdfs::path& audio, const std::atomic<bool>* stop) {
  media::FfmpegRun run;
  run.args = {"-y"};
  for (std::size_t k = 0; k < outputs.size(); ++k) add_block_input(run.args, blocks[first + k], audio);
  std::error_code ec;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    // The audio of input k only: a source with several audio streams fails here and is cut block by
    // block, where ffmpeg's own choice of stream applies.
    run.args.insert(run.args.end(), {"-map", std::to_string(k) + ":a"});
    add_block_output(run.args, outputs[k]);
    // A file left by an earlier run must not pass for one this run wrote.
    stdfs::remove(outputs[k], ec);
  }
  run.cancel = stop;
  auto done = media::run_ffmpeg(ffmpeg, run);
  if (!done)
    return done.error().kind == media::FfmpegFailure::Kind::Cancelled ? BatchOutcome::Cancelled : BatchOutcome::Failed;
  for (const stdfs::path& output : outputs) {
    const auto size = stdfs::file_size(output, ec);
    if (ec || size == 0) return BatchOutcome::Failed;
  }
  return BatchOutcome::Cut;
}

}  // namespace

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

  // Blocks are cut in order up to the first that cannot be: the blocks before it are cut, then its
  // failure is the result, as when cutting one block after the other.
  std::vector<stdfs::path> outputs;
  std::optional<std::string> refused;
  for (std::size_t i = 0; i < blocks.size() && !refused; ++i) {
    auto output = block_file(blocks[i], i, folder);
    if (output) outputs.push_back(std::move(*output));
    else refused = std::move(output.error());
  }

  // Consecutive runs of blocks, as many as the concurrent runs (more when that would exceed the most
  // per run), taken in order by a few lanes; none is started after a failure.
  const std::size_t n = outputs.size();
  const std::size_t batches =
      n == 0 ? 0 : std::min(n, std::max(CONCURRENT_CUTS, (n + MAX_BLOCKS_PER_RUN - 1) / MAX_BLOCKS_PER_RUN));
  const auto batch_first = [&](std::size_t b) { return b * n / batches; };
  std::vector<std::optional<BatchOutcome>> outcome(batches);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto lane = [&] {
    while (!failed.load()) {
      const std::size_t b = next.fetch_add(1);
      if (b >= batches) return;
      const std::size_t first = batch_first(b);
      const std::vector<stdfs::path> mine(outputs.begin() + static_cast<std::ptrdiff_t>(first),
                                          outputs.begin() + static_cast<std::ptrdiff_t>(batch_first(b + 1)));
      outcome[b] = cut_block_batch(blocks, first, mine, *ffmpeg, audio, stop);
      if (*outcome[b] != BatchOutcome::Cut) failed.store(true);
    }
  };
  {
    std::vector<std::jthread> lanes;
    for (std::size_t k = 1; k < std::min(CONCURRENT_CUTS, batches); ++k) lanes.emplace_back(lane);
    lane();
  }

  std::vector<VadBlockFile> out;
  for (std::size_t b = 0; b < batches; ++b) {
    const std::size_t first = batch_first(b);
    const std::size_t last = batch_first(b + 1);
    if (outcome[b] == BatchOutcome::Cancelled) return failure(std::string(PAUSED));
    if (outcome[b] == BatchOutcome::Cut) {
      for (std::size_t i = first; i < last; ++i) out.push_back({outputs[i], blocks[i].first});
      continue;
    }
    // A batch that failed, or one never started after another failed: one run per block finds the first
    // block that fails and ffmpeg's report on it.
    for (std::size_t i = first; i < last; ++i) {
      auto cut = cut_vad_segment_audio(blocks[i], i, folder, *ffmpeg, audio, stop);
      if (!cut) return failure(std::move(cut.error()));
      out.push_back(std::move(*cut));
    }
  }
  if (refused) return failure(std::move(*refused));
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
