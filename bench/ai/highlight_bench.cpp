// Highlights of a two-hour interview (2,000 eligible segments of 3.5 s, 40 of them cut out by
// deletions): normalising an agent's whole answer of 500 candidates, many overlapping, and
// replacing the video's rows in the store. Goals: normalisation within 20 ms, the replacement of
// 500 rows within 50 ms, so applying an answer never keeps the user waiting.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ai/highlight_normalization.hpp"
#include "ai/highlight_rows.hpp"
#include "db/database.hpp"
#include "support/fs.hpp"
#include "workspace/highlights.hpp"

namespace {

using namespace tamrix;

constexpr int SEGMENTS = 2000;
constexpr int CANDIDATES = 500;

struct Interview {
  std::vector<ai::EligibleSegment> segments;
  std::vector<ai::ExcludedRange> excluded;
  std::vector<ai::LlmHighlight> candidates;
};

const Interview& interview() {
  static const Interview made = [] {
    Interview i;
    for (int s = 0; s < SEGMENTS; ++s) {
      const double start = s * 3.6;
      if (s % 50 == 25) {
        i.excluded.emplace_back(start, start + 3.5);
        continue;
      }
      i.segments.push_back({s + 1, start, start + 3.5, "Guest", "segment text " + std::to_string(s), std::nullopt, {}});
    }
    for (int c = 0; c < CANDIDATES; ++c) {
      ai::LlmHighlight h;
      h.start_segment_id = 1 + (c * 4) % SEGMENTS;
      h.end_segment_id = std::min(SEGMENTS, static_cast<int>(h.start_segment_id) + 1 + c % 6);
      h.type = c % 3 == 0 ? "insight" : "quote";
      h.scores.overall = c % 100;
      i.candidates.push_back(h);
    }
    return i;
  }();
  return made;
}

void BM_NormalizeAgentAnswer(benchmark::State& state) {
  const auto& i = interview();
  for (auto _ : state) benchmark::DoNotOptimize(ai::normalize_llm_highlights(i.candidates, i.segments, i.excluded));
}
BENCHMARK(BM_NormalizeAgentAnswer)->Unit(benchmark::kMillisecond);

void BM_ReplaceVideoHighlights(benchmark::State& state) {
  auto dir = fs::PrivateTempDir::create("tamrix-highlight-bench-");
  if (!dir) std::abort();
  auto conn = workspace::open_highlights_database(dir->path() / "db.sqlite");
  if (!conn || !conn->exec("INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w');"
                           "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                           "VALUES (1, 1, 'a.mp4', 'a.mp4', 'video')"))
    std::abort();
  const auto& i = interview();
  auto rows = ai::to_highlight_rows(ai::normalize_llm_highlights(i.candidates, i.segments, i.excluded));
  while (rows.size() < static_cast<std::size_t>(CANDIDATES)) rows.push_back(rows.back());
  for (auto _ : state)
    if (!workspace::replace_video_highlights(*conn, 1, rows)) state.SkipWithError("replacement failed");
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_ReplaceVideoHighlights)->Unit(benchmark::kMillisecond);

}  // namespace
