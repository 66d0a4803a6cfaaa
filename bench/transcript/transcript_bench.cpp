// A two-hour interview (2,000 segments, 20,000 words, English text whose words lack the spaces, so
// every load re-cuts the word texts) saved through the real save path; then the back-end time of a
// load and of each kind of edit the user makes on it. Goals: a load within 50 ms, an edit within
// 5 ms of back-end time (each edit answers with the whole transcript read again, which is counted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "db/database.hpp"
#include "support/fs.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/workspace_store.hpp"

namespace {

using namespace tamrix;

constexpr int SEGMENTS = 2000;
constexpr int WORDS_PER_SEGMENT = 10;

struct Interview {
  std::int32_t workspace_id = 0;
  std::string media;
};

transcript::Transcript two_hours() {
  transcript::Transcript t;
  for (int s = 0; s < SEGMENTS; ++s) {
    transcript::Segment seg;
    seg.speaker_id = s % 3 == 0 ? "Host" : "Guest";
    seg.start = s * 3.6;
    seg.end = seg.start + 3.5;
    seg.words.emplace();
    for (int w = 0; w < WORDS_PER_SEGMENT; ++w) {
      const std::string word = "word" + std::to_string(s * WORDS_PER_SEGMENT + w);
      seg.words->push_back({word, seg.start + w * 0.35, seg.start + (w + 1) * 0.35, 0.9f});
      seg.text += (w ? " " : "") + word;
    }
    seg.text += ".";
    t.segments.push_back(std::move(seg));
  }
  return t;
}

const Interview& interview() {
  static const Interview made = [] {
    auto storage = fs::PrivateTempDir::create("tamrix-transcript-bench-");
    if (!storage) std::abort();
    const std::filesystem::path root = storage->release();
    if (!db::configure_storage_directory(root / "storage")) std::abort();
    std::filesystem::create_directories(root / "ws");
    Interview out;
    out.media = (root / "ws" / "interview.mp4").string();
    std::ofstream(out.media) << "media";
    auto record = workspace::register_workspace(db::app_database_path(), (root / "ws").string());
    if (!record) std::abort();
    out.workspace_id = record->id;
    auto databases = workspace::WorkspaceDatabases::open(record->id);
    if (!databases || !transcript::save_transcription_result(*databases, out.media, two_hours(), "en")) std::abort();
    return out;
  }();
  return made;
}

void BM_Load(benchmark::State& state) {
  const Interview& i = interview();
  for (auto _ : state) {
    auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
    if (!r || !*r || (*r)->segments.size() != SEGMENTS) std::abort();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MarkAndUnmarkRange(benchmark::State& state) {
  const Interview& i = interview();
  auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
  if (!r || !*r) std::abort();
  const std::int32_t segment = (*r)->segments[SEGMENTS / 2].id;
  const std::vector<transcript::TranscriptTextRangeInput> range = {{segment, 0, 5, "word1"}};
  for (auto _ : state) {
    if (!transcript::mark_transcript_text_ranges_deleted(i.workspace_id, i.media, range)) std::abort();
    if (!transcript::unmark_transcript_text_ranges_deleted(i.workspace_id, i.media, range)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MarkAndUnmarkRange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mark's own write on an open connection (one transaction each way), without the command's
// opening of the workspace and its re-read of the transcript.
void BM_MarkAndUnmarkRangeWriteOnly(benchmark::State& state) {
  const Interview& i = interview();
  auto databases = workspace::WorkspaceDatabases::open(i.workspace_id);
  if (!databases) std::abort();
  auto transcript_id = workspace::find_latest_transcript_id(databases->main(), i.media);
  auto r = transcript::load_stored_transcript(databases->main(), i.media);
  if (!transcript_id || !*transcript_id || !r || !*r) std::abort();
  const std::vector<transcript::TranscriptTextRangeInput> range = {{(*r)->segments[SEGMENTS / 2].id, 0, 5, "word1"}};
  for (auto _ : state) {
    if (!workspace::insert_transcript_marks(databases->main(), workspace::MarkTable::DeletedTextRanges,
                                            **transcript_id, range) ||
        !workspace::delete_transcript_marks(databases->main(), workspace::MarkTable::DeletedTextRanges,
                                            **transcript_id, range)) {
      std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MarkAndUnmarkRangeWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitAndMergeBack(benchmark::State& state) {
  const Interview& i = interview();
  auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
  if (!r || !*r) std::abort();
  const auto& middle = (*r)->segments[SEGMENTS / 2];
  const std::int32_t word = (*middle.words)[4].id;
  for (auto _ : state) {
    auto split = transcript::split_transcript_segment_at_word(i.workspace_id, i.media, word);
    if (!split) std::abort();
    const auto& left = split->segments[SEGMENTS / 2];
    const auto& right = split->segments[SEGMENTS / 2 + 1];
    if (!transcript::merge_transcript_segments(i.workspace_id, i.media, left.id, right.id)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SplitAndMergeBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
