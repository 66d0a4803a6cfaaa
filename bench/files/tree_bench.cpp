// The workspace tree walks the whole folder on every listing, search and edit: these measure a
// snapshot and a search of a workspace with 40 folders of 100 media files and a few other files
// each, and a snapshot of 10,000 clips mostly in one folder (as a camera card's dump is), read from
// the page cache.
#include <benchmark/benchmark.h>

#include <fstream>

#include "files/workspace_tree.hpp"
#include "support/fs.hpp"

namespace {

const std::filesystem::path& fixture() {
  static const std::filesystem::path root = [] {
    auto dir = tamrix::fs::PrivateTempDir::create("tamrix-tree-bench-");
    if (!dir) std::abort();
    auto p = dir->release();
    for (int d = 0; d < 40; ++d) {
      const auto folder = p / ("day" + std::to_string(d));
      std::filesystem::create_directories(folder / "notes");
      for (int f = 0; f < 100; ++f) std::ofstream(folder / ("take" + std::to_string(f) + ".mp4")) << "x";
      for (int f = 0; f < 5; ++f) std::ofstream(folder / "notes" / ("n" + std::to_string(f) + ".txt")) << "x";
    }
    return p;
  }();
  return root;
}

const std::filesystem::path& flat_fixture() {
  static const std::filesystem::path root = [] {
    auto dir = tamrix::fs::PrivateTempDir::create("tamrix-tree-bench-flat-");
    if (!dir) std::abort();
    auto p = dir->release();
    for (int f = 0; f < 9000; ++f) std::ofstream(p / ("clip-" + std::to_string(f) + ".mp4")) << "x";
    for (int d = 0; d < 10; ++d) {
      std::filesystem::create_directories(p / ("day-" + std::to_string(d)));
      for (int f = 0; f < 100; ++f)
        std::ofstream(p / ("day-" + std::to_string(d)) / ("take-" + std::to_string(f) + ".mov")) << "x";
    }
    return p;
  }();
  return root;
}

void BM_TreeSnapshotOfOneLargeFolder(benchmark::State& state) {
  for (auto _ : state) {
    auto snapshot = tamrix::files::build_tree_snapshot(flat_fixture());
    if (!snapshot) state.SkipWithError(snapshot.error().c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TreeSnapshotOfOneLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeSnapshot(benchmark::State& state) {
  for (auto _ : state) {
    auto snapshot = tamrix::files::build_tree_snapshot(fixture());
    if (!snapshot) state.SkipWithError(snapshot.error().c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_TreeSnapshot)->Unit(benchmark::kMillisecond);

void BM_TreeSearch(benchmark::State& state) {
  for (auto _ : state) {
    auto found = tamrix::files::search_tree(fixture(), "TAKE7");
    if (!found) state.SkipWithError(found.error().c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_TreeSearch)->Unit(benchmark::kMillisecond);

}  // namespace
