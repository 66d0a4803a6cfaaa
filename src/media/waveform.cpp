/*
 * Decodes a sound track to low-rate mono samples with ffmpeg, reduces them to a bounded list of
 * loudness peaks and keeps these as a JSON file, which the second half reads back for a
 * workspace's media. Building goes from the stamp check through decoding and grouping to an atomic
 * write, and returns early when the stored file is still current. Reading resolves the path,
 * refuses one outside the workspace and tolerates several shapes of the stored data. The sample
 * format requested from ffmpeg, the byte arithmetic and the rate written to the JSON must change
 * together.
 */
#include "media/waveform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "media/index_layout.hpp"
#include "media/source_stamp.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;

std::string display_path(const stdfs::path& p) { return text::to_valid_utf8(p.native()); }

// A matching stamp is not enough: the peaks file must also parse and hold a data array, so a
// damaged or deleted file is rebuilt. An empty array still counts as current.
bool is_current(const stdfs::path& peaks, const std::optional<std::string>& stamp) {
  if (!source_stamp_matches(peaks, stamp)) return false;
  auto bytes = fs::read_file(peaks);
  if (!bytes) return false;
  auto stored = records::read_text<StoredWaveformPeaksPayload>(*bytes);
  return stored && stored->data && stored->data->is_array();
}

}  // namespace

std::vector<float> compute_waveform_peaks(std::span<const std::int16_t> samples, double duration_seconds) {
  // NaN is caught first because std::max would pass it through; zero, negative and sub-second
  // durations count as one second.
  const double seconds = std::isnan(duration_seconds) ? 1.0 : std::max(duration_seconds, 1.0);
  const double target = std::ceil(seconds * WAVEFORM_PEAKS_PER_SECOND);
  // Converting a double of 2^64 or more to an integer is undefined, so such a target, infinity
  // included, becomes the largest integer and is then clamped.
  std::uint64_t buckets =
      target >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(target);
  buckets = std::clamp(buckets, WAVEFORM_MIN_PEAKS, WAVEFORM_MAX_PEAKS);
  // Rounding up keeps the number of peaks within the bucket count: 10 samples over 4 buckets give
  // groups of 3, so 3, 3, 3 and 1 make 4 peaks. The floor of 1 matters for empty input, where the
  // quotient is 0.
  const auto per_peak = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(static_cast<double>(samples.size()) / static_cast<double>(buckets))));
  std::vector<float> peaks;
  peaks.reserve(samples.size() / per_peak + 1);
  float m = 0.0f;
  std::uint64_t in_group = 0;
  for (const std::int16_t s : samples) {
    // Widening to int before taking the absolute value keeps -32768 representable as 32768.
    m = std::max(m, static_cast<float>(std::abs(static_cast<int>(s))) / 32767.0f);
    if (++in_group == per_peak) {
      peaks.push_back(m);
      m = 0.0f;
      in_group = 0;
    }
  }
  // The last, shorter group still gets its peak, so the end of the sound is not lost.
  if (in_group > 0) peaks.push_back(m);
  return peaks;
}

std::string waveform_peaks_json(std::span<const float> peaks, double duration_seconds) {
  std::string out = "{\"channels\":1,\"data\":[";
  // Reserves about 20 characters per peak to avoid repeated growth on long lists.
  out.reserve(out.size() + peaks.size() * 20 + 64);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i != 0) out.push_back(',');
    json::append_double(out, static_cast<double>(peaks[i]));
  }
  out += "],\"duration\":";
  json::append_double(out, duration_seconds);  // null when not finite
  out += ",\"sample_rate\":8000,\"version\":1}";
  return out;
}

// Pieces may end in the middle of a sample, so an odd last byte is held in split_ until the next
// piece. Pieces of 3 and 5 bytes give 1 sample and a held byte, then 1 joined sample and 2 whole
// ones: 4 samples from 8 bytes.
void PcmSamples::append(std::string_view piece) {
  // ffmpeg writes little-endian samples, which is this machine's own order: bytes copy as they are.
  static_assert(std::endian::native == std::endian::little);
  // Counts every byte, a held one included; the caller derives the duration and the no-sound check
  // from this.
  bytes += piece.size();
  if (split_ && !piece.empty()) {
    const unsigned char pair[2] = {*split_, static_cast<unsigned char>(piece.front())};
    std::int16_t sample = 0;
    std::memcpy(&sample, pair, sizeof sample);
    samples.push_back(sample);
    split_.reset();
    // Dropping the byte just used realigns the rest of the piece to sample boundaries.
    piece.remove_prefix(1);
  }
  if (const std::size_t whole = piece.size() / 2; whole > 0) {
    const std::size_t at = samples.size();
    samples.resize(at + whole);
    std::memcpy(samples.data() + at, piece.data(), whole * sizeof(std::int16_t));
  }
  if (piece.size() % 2 != 0) split_ = static_cast<unsigned char>(piece.back());
}

Result<stdfs::path> build_waveform_peaks(const stdfs::path& ffmpeg, const stdfs::path& audio_path,
                                         const stdfs::path& output_dir, std::optional<double> duration_seconds) {
  std::error_code ec;
  if (!stdfs::exists(stdfs::status(audio_path, ec))) {
    return failure(i18n::tr("rust.index.error.audio_file_missing", {{"path", display_path(audio_path)}}));
  }
  ec = fs::create_directories_in_workspace(output_dir);
  if (ec) {
    return failure(i18n::tr("rust.index.error.create_waveform_output_directory_failed",
                            {{"path", display_path(output_dir)}, {"error", ec.message()}}));
  }
  const stdfs::path peaks_path = output_dir / peaks_file_name(audio_path);
  // Taken before decoding, so if the source changes while ffmpeg runs, the stored stamp describes
  // the earlier state and the next check fails.
  const std::optional<std::string> stamp = source_stamp(audio_path);
  if (is_current(peaks_path, stamp)) return peaks_path;

  FfmpegRun run;
  // Leaves out video and asks for one channel of raw signed 16-bit samples at 8000 Hz on standard
  // output, the layout PcmSamples expects.
  run.args = {"-i", file_arg(audio_path), "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-acodec", "pcm_s16le", "-"};
  PcmSamples pcm;
  // 8000 samples per second of sound: reserving for the known duration spares the copies of growing.
  if (duration_seconds && std::isfinite(*duration_seconds) && *duration_seconds > 0 && *duration_seconds < 86400.0) {
    // Ten seconds reserve 80000 samples plus the 32768 margin. The limit of one day keeps an
    // absurd duration from demanding a huge allocation up front.
    pcm.samples.reserve(static_cast<std::size_t>(*duration_seconds * WAVEFORM_SAMPLE_RATE) + 32768);
  }
  run.on_stdout = [&pcm](std::string_view bytes) { pcm.append(bytes); };
  auto decoded = run_ffmpeg(ffmpeg, run);
  if (!decoded) {
    // A run that never started or was cancelled gets a different message from one where ffmpeg
    // itself failed.
    const bool not_run =
        decoded.error().kind == FfmpegFailure::Kind::Start || decoded.error().kind == FfmpegFailure::Kind::Cancelled;
    return failure(i18n::tr(
        not_run ? "rust.index.error.execute_ffmpeg_waveform_failed" : "rust.index.error.ffmpeg_waveform_failed",
        {{"path", display_path(audio_path)}, {"error", decoded.error().detail}}));
  }
  if (pcm.bytes < 2)
    return failure(i18n::tr("rust.index.error.waveform_no_samples", {{"path", display_path(audio_path)}}));

  // Without a given duration it follows from the data at two bytes per sample: 16000 bytes are
  // 8000 samples, or 1 second.
  const double duration = duration_seconds ? *duration_seconds : static_cast<double>(pcm.bytes) * 0.5 / 8000.0;
  const std::vector<float> peaks = compute_waveform_peaks(pcm.samples, duration);
  pcm.samples = {};

  const auto write_failed = [&](const std::string& error) {
    return failure(i18n::tr("rust.index.error.write_waveform_json_failed",
                            {{"path", display_path(peaks_path)}, {"error", error}}));
  };
  // The stamp goes first and is removed before the peaks are replaced, so a crash in between leaves
  // a file that the next build does not trust.
  remove_source_stamp(peaks_path);
  if (auto st = fs::atomic_write(peaks_path, waveform_peaks_json(peaks, duration)); !st)
    return write_failed(st.error());
  // If the source could not be inspected, the peaks are still returned but carry no stamp, so the
  // next call builds them again.
  if (stamp) {
    if (auto st = write_source_stamp(peaks_path, *stamp); !st) return write_failed(st.error());
  }
  return peaks_path;
}

Result<WaveformPeaksPayload> read_waveform_peaks_file(const stdfs::path& workspace_root,
                                                      const stdfs::path& peaks_path) {
  std::error_code ec;
  // Both paths are made canonical before they are compared, so links and ".." are resolved and
  // cannot make an outside file look as if it were inside. A missing file already fails here.
  const stdfs::path root = stdfs::canonical(workspace_root, ec);
  if (ec) return failure("Failed to resolve workspace directory " + display_path(workspace_root) + ": " + ec.message());
  const stdfs::path peaks = stdfs::canonical(peaks_path, ec);
  if (ec) return failure("Failed to resolve waveform peaks file: " + ec.message());
  if (!workspace::is_inside_root(root, peaks)) {
    return failure("Waveform peaks file is outside the workspace root: " + display_path(peaks));
  }
  auto bytes = fs::read_file(peaks);
  if (!bytes) {
    const std::string& e = bytes.error();
    // Keeps only the text after the last ": ", or the whole text when there is none, since the
    // message already names the path.
    const auto colon = e.rfind(": ");
    return failure("Failed to read waveform peaks file " + display_path(peaks) + ": " +
                   (colon == std::string::npos ? e : e.substr(colon + 2)));
  }
  if (!text::is_valid_utf8(*bytes)) {
    return failure("Failed to read waveform peaks file " + display_path(peaks) +
                   ": stream did not contain valid UTF-8");
  }
  auto stored = records::read_text<StoredWaveformPeaksPayload>(*bytes);
  if (!stored) return failure("Failed to parse waveform peaks file: " + stored.error());

  WaveformPeaksPayload out;
  if (stored->data && stored->data->is_array()) {
    const nlohmann::json* list = &*stored->data;
    // Accepts a list nested per channel as well as a flat one; of [[0.1, 0.2], [0.3]] only the
    // first inner list is read.
    if (!list->empty() && (*list)[0].is_array()) list = &(*list)[0];
    out.peaks.reserve(list->size());
    for (const nlohmann::json& v : *list) {
      // Entries that are not numbers are skipped, so [0.5, null, 1] yields two peaks.
      if (v.is_number()) out.peaks.push_back(v.get<double>());
    }
  }
  // A missing, zero or negative duration is left unset in the result.
  if (stored->duration && *stored->duration > 0) out.duration_seconds = stored->duration;
  return out;
}

Result<std::optional<WaveformPeaksPayload>> get_workspace_media_waveform(std::int32_t workspace_id,
                                                                         const std::string& relative_path) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto root = workspace::resolve_workspace_dir(databases->root());
  if (!root) return failure(std::move(root.error()));
  auto asset = workspace::load_indexed_media_asset(databases->main(), workspace_id, relative_path);
  if (!asset) return failure(std::move(asset.error()));
  // An unknown file, or one with no peaks path recorded, is a success with an empty value; a
  // recorded path that cannot be read is a failure.
  if (!*asset || !(*asset)->peaks_json_path) return std::optional<WaveformPeaksPayload>{};
  auto payload = read_waveform_peaks_file(*root, *(*asset)->peaks_json_path);
  if (!payload) return failure(std::move(payload.error()));
  return std::optional<WaveformPeaksPayload>{std::move(*payload)};
}

}  // namespace tamrix::media
