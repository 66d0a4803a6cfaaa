// Subtitle search over a large workspace: 100,000 transcript segments (20 files of 5,000, saved
// through the real save path) with a 384-value unit vector each in the vector database.
//
// Side by side in one run:
//   - the k nearest (k = 100) of all 100,000 vectors through the store's cosine search, and the
//     same by brute force over the vectors in memory, twice: a plain scalar loop, and the floor,
//     the same arithmetic vectorised (goal: the store at most 1.5x the floor);
//   - search_workspace_subtitles end to end (candidate reads, query embedding, the distances of
//     every stored vector, reranking of the 100 nearest, ordering), goal at most 2x the floor.
//     Searches follow each other as a user's would: the vector database's connections, kept open
//     by the first, serve the rest (the first one's figure, which also maps the file, is printed
//     too).
// The store and the search are each timed in pairs with the floor (one, then the other, in every
// iteration): their counters give the floor's median and the median of the pairs' ratios.
//
// The stored vectors are random unit vectors (embedding 100,000 texts would only lengthen the
// set-up; the search does the same work whatever the values are). Segments carry their word
// timings and one of two speakers, as a transcription stores them. Every segment names one
// voice-activity row, four in five of them with a speech emotion, and every file has 300 sound
// events (a third of them speech, never reported), as after a full analysis; those rows are written
// directly, since the analyses need models. The set-up takes a while and is done once per run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include <immintrin.h>

#include "analysis/subtitle_search.hpp"
#include "db/database.hpp"
#include "settings/app_paths.hpp"
#include "support/fs.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace {

using namespace tamrix;

constexpr int FILES = 20;
constexpr int SEGMENTS_PER_FILE = 5000;
constexpr std::uint32_t NEAREST = 100;
constexpr std::size_t DIMENSION = workspace::SUBTITLE_EMBEDDING_DIMENSION;

const std::vector<std::string> WORDS = {"ferry",   "harbour", "lunch",  "interview", "camera", "light", "story",
                                        "river",   "morning", "editor", "budget",    "music",  "city",  "train",
                                        "weather", "market",  "garden", "school",    "night",  "window"};

std::vector<float> unit_vector(std::mt19937& rng) {
  std::normal_distribution<float> normal;
  std::vector<float> v(DIMENSION);
  double sum = 0;
  for (auto& x : v) {
    x = normal(rng);
    sum += static_cast<double>(x) * x;
  }
  const auto norm = static_cast<float>(std::sqrt(sum));
  for (auto& x : v) x /= norm;
  return v;
}

// One voice-activity row per segment of the file, named by the segment, with the emotions cycling
// through none, "neu", "hap", "ang", "sad"; and a music, a laughter and a speech event taking turns
// every 33 s.
void add_analysis_rows(db::Connection& conn, const std::string& file_name) {
  const auto ok = [](const auto& ran) {
    if (!ran) std::abort();
  };
  ok(conn.execute(
      "INSERT INTO vads (video_id, transcript_id, segment_index, start_time, end_time, emotion)"
      " SELECT t.media_file_id, t.id, s.segment_index, s.start_ms / 1000.0, s.end_ms / 1000.0,"
      " CASE s.segment_index % 5 WHEN 0 THEN NULL WHEN 1 THEN 'neu' WHEN 2 THEN 'hap' WHEN 3 THEN 'ang' ELSE 'sad' END"
      " FROM transcript_segments s JOIN transcripts t ON t.id = s.transcript_id"
      " JOIN media_files m ON m.id = t.media_file_id WHERE m.file_name = ?",
      file_name));
  ok(conn.execute(
      "UPDATE transcript_segments SET vad_ids = (SELECT json_array(v.id) FROM vads v JOIN transcripts t"
      " ON t.media_file_id = v.video_id WHERE t.id = transcript_segments.transcript_id"
      " AND v.segment_index = transcript_segments.segment_index)"
      " WHERE transcript_id IN (SELECT t.id FROM transcripts t JOIN media_files m ON m.id = t.media_file_id"
      " WHERE m.file_name = ?)",
      file_name));
  ok(conn.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)"
      " INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence)"
      " SELECT m.id, n.i * 33.0, n.i * 33.0 + 5.0, CASE n.i % 3 WHEN 0 THEN '/m/04rlf' WHEN 1 THEN '/m/01j3sz'"
      " ELSE '/m/09x0r' END, CASE n.i % 3 WHEN 0 THEN 137 WHEN 1 THEN 16 ELSE 0 END,"
      " CASE n.i % 3 WHEN 0 THEN 'Music' WHEN 1 THEN 'Laughter' ELSE 'Speech' END, 0.8"
      " FROM media_files m, n WHERE m.file_name = ?",
      file_name));
}

struct Workspace {
  std::int32_t id = 0;
  std::filesystem::path vector_database;
  std::vector<std::int64_t> segment_ids;
  std::vector<float> vectors;  // segment_ids.size() x DIMENSION, row by row
  std::vector<float> query;
};

const Workspace& workspace_of_100k() {
  static const Workspace made = [] {
    // The 250 MB workspace goes when the program ends.
    static auto storage = fs::PrivateTempDir::create("tamrix-subtitle-search-bench-");
    if (!storage) std::abort();
    const std::filesystem::path root = storage->path();
    if (!db::configure_storage_directory(root / "storage")) std::abort();
    std::filesystem::create_directories(root / "ws");
    auto record = workspace::register_workspace(db::app_database_path(), (root / "ws").string());
    if (!record) std::abort();
    Workspace out;
    out.id = record->id;
    out.vector_database = db::vector_database_path(root / "ws");
    std::mt19937 rng(7);
    auto databases = workspace::WorkspaceDatabases::open(record->id);
    if (!databases) std::abort();
    for (int f = 0; f < FILES; ++f) {
      const auto media = (root / "ws" / ("reel" + std::to_string(f) + ".mp4")).string();
      std::ofstream(media) << "media";
      transcript::Transcript t;
      for (int s = 0; s < SEGMENTS_PER_FILE; ++s) {
        transcript::Segment seg;
        seg.speaker_id = s % 3 == 0 ? "Host" : "Guest";
        seg.start = s * 2.0;
        seg.end = seg.start + 1.9;
        seg.words.emplace();
        for (int w = 0; w < 6; ++w) {
          const std::string& word = WORDS[rng() % WORDS.size()];
          seg.text += (w ? " " : "") + word;
          seg.words->push_back({word, seg.start + w * 0.3, seg.start + w * 0.3 + 0.28, 0.9F});
        }
        t.segments.push_back(std::move(seg));
      }
      if (!transcript::save_transcription_result(*databases, media, t, "en")) std::abort();
      auto stored = transcript::load_stored_transcript(databases->main(), media);
      if (!stored || !*stored) std::abort();
      add_analysis_rows(databases->main(), "reel" + std::to_string(f) + ".mp4");
      std::vector<workspace::SubtitleEmbeddingRow> rows;
      for (const auto& segment : (*stored)->segments) {
        rows.push_back({segment.id, unit_vector(rng)});
        out.segment_ids.push_back(segment.id);
        out.vectors.insert(out.vectors.end(), rows.back().embedding.begin(), rows.back().embedding.end());
      }
      auto vector_db = databases->vector();
      if (!vector_db || !workspace::replace_subtitle_embeddings(**vector_db, rows)) std::abort();
    }
    out.query = unit_vector(rng);
    return out;
  }();
  return made;
}

// The nearest NEAREST of the scored rows, in order: the selection every brute-force floor shares.
void keep_nearest(std::vector<std::pair<float, std::int64_t>>& scored) {
  std::partial_sort(scored.begin(), scored.begin() + NEAREST, scored.end());
  benchmark::DoNotOptimize(scored.data());
}

// The scalar baseline: cosine distance of every vector in memory, summed dimension by dimension.
void scan_by_brute_force(const Workspace& w, std::vector<std::pair<float, std::int64_t>>& scored) {
  const std::size_t n = w.segment_ids.size();
  scored.resize(n);
  double query_norm = 0;
  for (float q : w.query) query_norm += static_cast<double>(q) * q;
  for (std::size_t i = 0; i < n; ++i) {
    const float* v = &w.vectors[i * DIMENSION];
    float dot = 0;
    float norm = 0;
    for (std::size_t d = 0; d < DIMENSION; ++d) {
      dot += v[d] * w.query[d];
      norm += v[d] * v[d];
    }
    scored[i] = {1.0F - dot / std::sqrt(norm * static_cast<float>(query_norm)), w.segment_ids[i]};
  }
  keep_nearest(scored);
}

// The honest floor: the same arithmetic over the same contiguous array, with the sums split over
// the lanes of the widest registers the processor has (AVX2 with fused multiply-adds, else SSE2)
// and two accumulators each, so the loads, not the additions' latency, set the pace.
static_assert(DIMENSION % 16 == 0);

__attribute__((target("avx2,fma"))) float horizontal_sum(__m256 v) {
  const __m128 four = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
  return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

__attribute__((target("avx2,fma"))) void distances_avx2(const Workspace& w, float query_norm,
                                                        std::vector<std::pair<float, std::int64_t>>& scored) {
  const float* q = w.query.data();
  for (std::size_t i = 0; i < scored.size(); ++i) {
    const float* v = &w.vectors[i * DIMENSION];
    __m256 dot[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    __m256 norm[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (std::size_t d = 0; d < DIMENSION; d += 16) {
      for (std::size_t h = 0; h < 2; ++h) {
        const __m256 x = _mm256_loadu_ps(v + d + 8 * h);
        dot[h] = _mm256_fmadd_ps(x, _mm256_loadu_ps(q + d + 8 * h), dot[h]);
        norm[h] = _mm256_fmadd_ps(x, x, norm[h]);
      }
    }
    const float dot_sum = horizontal_sum(_mm256_add_ps(dot[0], dot[1]));
    const float norm_sum = horizontal_sum(_mm256_add_ps(norm[0], norm[1]));
    scored[i] = {1.0F - dot_sum / std::sqrt(norm_sum * query_norm), w.segment_ids[i]};
  }
}

float horizontal_sum(__m128 v) {
  const __m128 two = _mm_add_ps(v, _mm_movehl_ps(v, v));
  return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

void distances_sse2(const Workspace& w, float query_norm, std::vector<std::pair<float, std::int64_t>>& scored) {
  const float* q = w.query.data();
  for (std::size_t i = 0; i < scored.size(); ++i) {
    const float* v = &w.vectors[i * DIMENSION];
    __m128 dot[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    __m128 norm[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    for (std::size_t d = 0; d < DIMENSION; d += 8) {
      for (std::size_t h = 0; h < 2; ++h) {
        const __m128 x = _mm_loadu_ps(v + d + 4 * h);
        dot[h] = _mm_add_ps(dot[h], _mm_mul_ps(x, _mm_loadu_ps(q + d + 4 * h)));
        norm[h] = _mm_add_ps(norm[h], _mm_mul_ps(x, x));
      }
    }
    const float dot_sum = horizontal_sum(_mm_add_ps(dot[0], dot[1]));
    const float norm_sum = horizontal_sum(_mm_add_ps(norm[0], norm[1]));
    scored[i] = {1.0F - dot_sum / std::sqrt(norm_sum * query_norm), w.segment_ids[i]};
  }
}

void scan_by_vectorised_brute_force(const Workspace& w, std::vector<std::pair<float, std::int64_t>>& scored) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  scored.resize(w.segment_ids.size());
  float query_norm = 0;
  for (float q : w.query) query_norm += q * q;
  if (avx2) distances_avx2(w, query_norm, scored);
  else distances_sse2(w, query_norm, scored);
  keep_nearest(scored);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each iteration times `measured` and then the vectorised floor, so both see the same state of the
// machine (A B A B); the counters give the medians of both and of the pairs' ratios beside the goal.
template <class Measured>
void time_against_the_floor(benchmark::State& state, const Workspace& w, double goal, Measured&& measured) {
  std::vector<std::pair<float, std::int64_t>> scored;
  std::vector<double> floors;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    measured();
    const double spent = milliseconds_since(start);
    state.SetIterationTime(spent / 1000.0);
    const auto floor_start = std::chrono::steady_clock::now();
    scan_by_vectorised_brute_force(w, scored);
    floors.push_back(milliseconds_since(floor_start));
    ratios.push_back(spent / floors.back());
  }
  state.counters["floor_ms"] = median(floors);
  state.counters["over_floor"] = median(ratios);
  state.counters["goal_over_floor"] = goal;
}

void BM_NearestThroughTheStore(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  time_against_the_floor(state, w, 1.5, [&] {
    auto hits = workspace::search_subtitle_embeddings(w.vector_database, w.query, w.segment_ids, NEAREST);
    if (!hits || hits->size() != NEAREST) std::abort();
    benchmark::DoNotOptimize(hits);
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segment_ids.size()));
}
BENCHMARK(BM_NearestThroughTheStore)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_NearestByBruteForce(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  std::vector<std::pair<float, std::int64_t>> scored;
  for (auto _ : state) scan_by_brute_force(w, scored);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segment_ids.size()));
}
BENCHMARK(BM_NearestByBruteForce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NearestByVectorisedBruteForce(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  std::vector<std::pair<float, std::int64_t>> scored;
  for (auto _ : state) scan_by_vectorised_brute_force(w, scored);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segment_ids.size()));
}
BENCHMARK(BM_NearestByVectorisedBruteForce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchWorkspaceSubtitles(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  const auto app = settings::AppPaths::from_environment();
  analysis::WorkspaceSubtitleSearchRequest request;
  request.workspace_id = w.id;
  request.query = "ferry";  // about a quarter of the segments hold it literally
  static const double first_ms = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (!analysis::search_workspace_subtitles(app, request)) std::abort();
    return milliseconds_since(start);
  }();
  state.counters["first_search_ms"] = first_ms;
  time_against_the_floor(state, w, 2.0, [&] {
    auto results = analysis::search_workspace_subtitles(app, request);
    if (!results || results->empty()) std::abort();
    benchmark::DoNotOptimize(results);
  });
}
BENCHMARK(BM_SearchWorkspaceSubtitles)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
