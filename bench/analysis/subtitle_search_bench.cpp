// Subtitle search over a large workspace: 100,000 transcript segments (20 files of 5,000, saved
// through the real save path) with a 384-value unit vector each in the vector database.
//
// Side by side in one run:
//   - the k nearest (k = 100) of all 100,000 vectors through the store's cosine search, and the
//     same by brute force in plain C++ over the vectors in memory (goal: the store at most 1.5x);
//   - search_workspace_subtitles end to end (candidate reads, query embedding, the distances of
//     every stored vector, reranking of the 100 nearest, ordering), goal under 50 ms. Searches
//     follow each other as a user's would: the vector database's connections, kept open by the
//     first, serve the rest (the first one's figure, which also maps the file, is printed too).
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

void BM_NearestThroughTheStore(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  for (auto _ : state) {
    auto hits = workspace::search_subtitle_embeddings(w.vector_database, w.query, w.segment_ids, NEAREST);
    if (!hits || hits->size() != NEAREST) std::abort();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segment_ids.size()));
}
BENCHMARK(BM_NearestThroughTheStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: cosine distance of every vector in memory, then the nearest NEAREST in order.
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
  std::partial_sort(scored.begin(), scored.begin() + NEAREST, scored.end());
  benchmark::DoNotOptimize(scored.data());
}

void BM_NearestByBruteForce(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  std::vector<std::pair<float, std::int64_t>> scored;
  for (auto _ : state) scan_by_brute_force(w, scored);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segment_ids.size()));
}
BENCHMARK(BM_NearestByBruteForce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchWorkspaceSubtitles(benchmark::State& state) {
  const Workspace& w = workspace_of_100k();
  const auto app = settings::AppPaths::from_environment();
  analysis::WorkspaceSubtitleSearchRequest request;
  request.workspace_id = w.id;
  request.query = "ferry";  // about a quarter of the segments hold it literally
  static const double first_ms = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (!analysis::search_workspace_subtitles(app, request)) std::abort();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }();
  state.counters["first_search_ms"] = first_ms;
  // The goal: at most twice the brute-force scan of the same vectors, measured here (median of 5).
  static const double floor_ms = [&] {
    std::vector<double> runs;
    std::vector<std::pair<float, std::int64_t>> scored;
    for (int r = 0; r < 5; ++r) {
      const auto start = std::chrono::steady_clock::now();
      scan_by_brute_force(w, scored);
      runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + 2, runs.end());
    return runs[2];
  }();
  state.counters["floor_ms"] = floor_ms;
  state.counters["goal_ms"] = 2 * floor_ms;
  for (auto _ : state) {
    auto results = analysis::search_workspace_subtitles(app, request);
    if (!results || results->empty()) std::abort();
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(BM_SearchWorkspaceSubtitles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
