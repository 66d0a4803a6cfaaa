// What every command pays to reach its database, and the bulk write of a long transcript.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "support/fs.hpp"

namespace {

using namespace tamrix;

fs::PrivateTempDir temp_folder() {
  auto dir = fs::PrivateTempDir::create("tamrix-db-bench-");
  if (!dir) std::abort();
  return std::move(*dir);
}

// Commands open their file by path for each operation: after the first preparation in the
// process this is one lock, one file check, one set lookup, the open, and the query itself.
void BM_OpenByPathPerOperation(benchmark::State& state) {
  const auto kind = static_cast<db::DatabaseKind>(state.range(0));
  auto dir = temp_folder();
  const auto file =
      kind == db::DatabaseKind::Vector ? db::vector_database_path(dir.path()) : db::workspace_database_path(dir.path());
  if (!db::connect_database(file, kind)) std::abort();
  const char* query = kind == db::DatabaseKind::Vector
                          ? "SELECT COUNT(*) FROM media_search_documents WHERE media_file_id = ?"
                          : "SELECT COUNT(*) FROM project_spaces WHERE is_archived = ?";
  for (auto _ : state) {
    auto conn = db::connect_database(file, kind);
    if (!conn) std::abort();
    auto n = conn->query_one<std::int64_t>(query, 0);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OpenByPathPerOperation)
    ->Arg(static_cast<int>(db::DatabaseKind::Workspace))
    ->Arg(static_cast<int>(db::DatabaseKind::Vector))
    ->Unit(benchmark::kMicrosecond);

// A transcript of 100k segments written the way result writers do: one transaction, one
// prepared statement re-bound per row.
void BM_InsertTranscriptSegments(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  auto dir = temp_folder();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto conn = db::connect_database(dir.path() / ("db" + std::to_string(round++) + ".sqlite"));
    if (!conn) std::abort();
    if (!conn->exec("INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w');"
                    "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                    "VALUES (1, 1, '/w/a.mp4', 'a.mp4', 'video');"
                    "INSERT INTO transcripts (id, project_space_id, media_file_id) VALUES (1, 1, 1);")) {
      std::abort();
    }
    state.ResumeTiming();
    auto tx = conn->transaction();
    auto insert = conn->prepare(
        "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text, words_json, "
        "confidence) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!tx || !insert) std::abort();
    const std::string text = "so this is where the interview really starts to get interesting";
    const std::string words = R"([{"confidence":0.9,"endMs":400,"id":1,"startMs":0,"word":"so"}])";
    for (std::int64_t i = 0; i < rows; ++i) {
      insert->reset();
      if (!insert->bind_all(1, i, i * 1000, i * 1000 + 900, text, words, 0.93).run()) std::abort();
    }
    if (!tx->commit()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_InsertTranscriptSegments)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
