// Indexing one long 720p video with speech through the per-file pipeline (probe, derived WAV,
// peaks, voice activity, scene vectorisation at 10 frames a second, stores and search document;
// the analyses that need a sidecar or a vision-language model are off) against the decode passes
// that indexing cannot avoid, run as bare ffmpeg commands one after the other: the probe, the
// 16 kHz WAV, the 8 kHz decode of that WAV for the peaks, and the sampled, scaled frames the scene
// detector reads. They run in pairs on one machine state: the bare passes, then the pipeline, then
// the bare passes again, and so on (TAMRIX_BENCH_INDEX_PAIRS pipeline runs, 2 by default), so every
// pipeline run has bare runs just before and just after it; its wall and CPU times are set against
// the mean of those two. The counters hold the worst pair's ratios, each pair's wall ratio, the bare
// passes' times and the pipeline's peak resident memory beside the goals: at most 1.2x the wall time
// and 1.4x the CPU time of the bare passes (the program's own and its children's), at most 300 MB.
//
// The video lasts TAMRIX_BENCH_INDEX_SECONDS seconds (3600 by default) and is made once per length into
// the build folder's bench cache. TAMRIX_BENCH_INDEX_MEDIA names another video to index instead; the
// index folder is left behind for inspection. The pipeline's counters give the
// shots and keyframes stored, and standard error a digest of all it stored (the shot, keyframe, embedding
// and voice-activity rows and the decoded pixels of every keyframe picture), none of which may change with
// speed work. The pipeline's CPU time is also given as the program's own share.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../media/bench_media.hpp"
#include "bench_cache.hpp"
#include "db/database.hpp"
#include "db/schema.hpp"
#include "db/sqlite_vec.hpp"
#include "indexing/file_pipeline.hpp"
#include "media/frame_reader.hpp"
#include "media/probe.hpp"
#include "support/image.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"

namespace {

using namespace tamrix;
namespace stdfs = std::filesystem;

int pairs() { return bench::whole_number_setting("TAMRIX_BENCH_INDEX_PAIRS", 2); }

std::string seconds() { return std::to_string(bench::whole_number_setting("TAMRIX_BENCH_INDEX_SECONDS", 3600)); }

const stdfs::path& scratch() {
  static fs::PrivateTempDir dir = [] {
    auto d = fs::PrivateTempDir::create("tamrix-index-bench-");
    if (!d) std::abort();
    return std::move(*d);
  }();
  return dir.path();
}

// Moving test picture with a hue change every 20 s (so there are cuts), and espeak-ng speech
// repeated with pauses for the whole length, made once into the bench cache: the video is the only file
// of its own folder there, which serves as the workspace (its index folder is removed before each run).
const stdfs::path& video() {
  static const stdfs::path p = [] {
    ::setenv("ZENTIK_VAD_MODEL_PATH", TAMRIX_BENCH_VAD_MODEL, 0);
    if (const char* given = std::getenv("TAMRIX_BENCH_INDEX_MEDIA"); given != nullptr && *given != '\0')
      return stdfs::path(given);
    const std::string d = seconds();
    return bench::cached_file("index-720p-" + d + "s/long-720p.mp4", [&](const stdfs::path& out) {
      const stdfs::path speech = scratch() / "speech.wav";
      auto spoken = process::run({"espeak-ng", "-v", "en", "-s", "150", "-w", speech.string(),
                                  "This is a long recording made for the indexing benchmark. It keeps talking."});
      if (!spoken || !spoken->exit.success()) std::abort();
      bench::make_720p_video_with_sound(out, d, speech, bench::SoundLength::Repeated);
    });
  }();
  return p;
}

// CPU seconds so far of this program, or of its children that have ended.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Spent {
  double wall_s = 0;
  double cpu_s = 0;
  double own_cpu_s = 0;
};

template <class F>
Spent measure(F&& work) {
  const double own = cpu_seconds(RUSAGE_SELF);
  const double children = cpu_seconds(RUSAGE_CHILDREN);
  const auto began = std::chrono::steady_clock::now();
  work();
  const double own_spent = cpu_seconds(RUSAGE_SELF) - own;
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
          own_spent + cpu_seconds(RUSAGE_CHILDREN) - children, own_spent};
}

// FNV-1a over every column of every row the query gives, and over the decoded pixels of the files named by
// the column `picture` (when not negative).
void digest_rows(db::Connection& conn, std::string_view sql, std::int64_t id, std::uint64_t& hash, int picture = -1) {
  const auto add = [&hash](const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const std::uint8_t*>(data)[i]) * 1099511628211ULL;
  };
  auto statement = conn.prepare(sql);
  if (!statement) std::abort();
  statement->bind_all(id);
  auto walked = statement->for_each_row([&](const db::Statement& row) {
    for (int c = 0; c < row.column_count(); ++c) {
      const auto bytes = row.column_blob_view(c);
      add(bytes.data(), bytes.size());
      if (c == picture) {
        auto image = image::decode_image_file(row.column_text(c));
        if (!image) std::abort();
        add(image->pixels.data(), image->pixels.size());
      }
    }
  });
  if (!walked) std::abort();
}

// The decode passes indexing cannot avoid, as bare commands one after the other.
void bare_decode_passes(const stdfs::path& media) {
  auto ffprobe = media::resolve_ffprobe_path();
  if (!ffprobe) std::abort();
  const stdfs::path wav = scratch() / "bare.wav";
  auto probed = process::run({ffprobe->string(), "-v", "error", "-hide_banner", "-of", "json", "-show_format",
                              "-show_streams", media.string()});
  if (!probed || !probed->exit.success()) std::abort();
  bench::run_or_die({"-i", media.string(), "-vn", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", wav.string()});
  bench::run_or_die(
      {"-i", wav.string(), "-ac", "1", "-ar", "8000", "-f", "s16le", "-acodec", "pcm_s16le", "-f", "null", "-"});
  bench::run_or_die({"-i", media.string(), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", media::build_frame_filter(10),
                     "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null", "-"});
}

void BM_IndexMediaFile(benchmark::State& state) {
  const stdfs::path media = video();
  const stdfs::path root = stdfs::canonical(media.parent_path());
  std::vector<Spent> bare{measure([&] { bare_decode_passes(media); })};
  std::vector<Spent> pipeline;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    stdfs::remove_all(root / ".tamrix", ec);
    auto db_path = workspace::resolve_workspace_database_path(root);
    auto vec_path = workspace::resolve_workspace_vector_database_path(root);
    if (!db_path || !vec_path) std::abort();
    stdfs::create_directories(db_path->parent_path());
    if (!db::initialize_database(*db_path, db::WORKSPACE_SCHEMA_SQL) || !db::ensure_sqlite_vec_registered() ||
        !db::initialize_database(*vec_path, db::SEARCH_SCHEMA_SQL)) {
      std::abort();
    }
    auto main = workspace::open_index_pool(*db_path);
    auto vector = workspace::open_index_pool(*vec_path);
    if (!main || !vector) std::abort();
    indexing::MediaIndexRequest request;
    request.media_path = media;
    request.workspace_id = 1;
    request.workspace_name = "bench";
    request.workspace_root = root;
    request.workspace_db = &*main;
    request.vector_db = &*vector;
    request.ffmpeg_path = bench::ffmpeg();
    request.auto_video_understanding = false;
    request.auto_analyze_sound_events = false;
    request.auto_recognize_speaker_emotions = false;
    const std::int32_t weight = media::index_step_weight("video", request.switches());
    auto sink = media::single_file_progress_sink(
        1, weight, media.string(), "video", [](const events::WorkspaceIndexProgressEvent&) -> Status { return {}; });
    state.ResumeTiming();
    Result<indexing::MediaIndexOutcome> indexed = failure(std::string("not run"));
    pipeline.push_back(measure([&] { indexed = indexing::index_media_file(request, sink); }));
    if (!indexed) {
      state.SkipWithError(indexed.error().c_str());
      return;
    }
    state.PauseTiming();
    const std::int64_t id = indexed->file.media_file_id;
    auto shots = vector->acquire();
    if (!shots) std::abort();
    auto shot_count = (**shots).query_one<std::int64_t>("SELECT COUNT(*) FROM shots WHERE video_id = ?", id);
    auto keyframe_count = (**shots).query_one<std::int64_t>("SELECT COUNT(*) FROM keyframes WHERE video_id = ?", id);
    if (!shot_count || !keyframe_count) std::abort();
    state.counters["shots"] = static_cast<double>(*shot_count);
    state.counters["keyframes"] = static_cast<double>(*keyframe_count);
    std::uint64_t digest = 14695981039346656037ULL;
    digest_rows(**shots,
                "SELECT shot_index, start_pts, end_pts, start_ms, end_ms, segment_source FROM shots WHERE video_id = ? "
                "ORDER BY shot_index",
                id, digest);
    digest_rows(**shots,
                "SELECT s.shot_index, k.sample_position, k.pts, k.timestamp_ms, k.thumbnail_path, e.embedding "
                "FROM keyframes k JOIN shots s ON s.id = k.shot_id LEFT JOIN keyframe_embeddings e ON e.rowid = k.id "
                "WHERE k.video_id = ? ORDER BY s.shot_index, k.sample_position",
                id, digest, 4);
    auto rows = main->acquire();
    if (!rows) std::abort();
    digest_rows(**rows,
                "SELECT segment_index, start_time, end_time FROM vads WHERE video_id = ? ORDER BY segment_index", id,
                digest);
    std::fprintf(stderr, "stored digest %016llx\n", static_cast<unsigned long long>(digest));
    bare.push_back(measure([&] { bare_decode_passes(media); }));
    state.ResumeTiming();
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  double worst_wall = 0;
  double worst_cpu = 0;
  double own_cpu = 0;
  for (std::size_t i = 0; i < pipeline.size(); ++i) {
    const double bare_wall = (bare[i].wall_s + bare[i + 1].wall_s) / 2;
    const double bare_cpu = (bare[i].cpu_s + bare[i + 1].cpu_s) / 2;
    const double wall = pipeline[i].wall_s / bare_wall;
    state.counters["pair" + std::to_string(i + 1) + "_wall_over_bare"] = wall;
    worst_wall = std::max(worst_wall, wall);
    worst_cpu = std::max(worst_cpu, pipeline[i].cpu_s / bare_cpu);
    own_cpu = std::max(own_cpu, pipeline[i].own_cpu_s / bare_cpu);
  }
  const auto [fastest, slowest] =
      std::minmax_element(bare.begin(), bare.end(), [](const Spent& a, const Spent& b) { return a.wall_s < b.wall_s; });
  double bare_wall_sum = 0;
  double bare_cpu_sum = 0;
  for (const Spent& run : bare) {
    bare_wall_sum += run.wall_s;
    bare_cpu_sum += run.cpu_s;
  }
  state.counters["media_seconds"] = std::stod(seconds());
  state.counters["bare_wall_s"] = bare_wall_sum / static_cast<double>(bare.size());
  state.counters["bare_wall_min_s"] = fastest->wall_s;
  state.counters["bare_wall_max_s"] = slowest->wall_s;
  state.counters["bare_cpu_s"] = bare_cpu_sum / static_cast<double>(bare.size());
  state.counters["wall_over_bare"] = worst_wall;
  state.counters["goal_wall_over_bare"] = 1.2;
  state.counters["cpu_over_bare"] = worst_cpu;
  state.counters["own_cpu_over_bare"] = own_cpu;
  state.counters["goal_cpu_over_bare"] = 1.4;
  state.counters["peak_rss_mb"] = static_cast<double>(self.ru_maxrss) / 1024.0;
  state.counters["goal_peak_rss_mb"] = 300;
}

BENCHMARK(BM_IndexMediaFile)->Unit(benchmark::kMillisecond)->Iterations(pairs())->UseRealTime();

}  // namespace
