// A two-hour interview (2,000 segments, 20,000 words, English text whose words lack the spaces, so
// every load re-cuts the word texts) saved through the real save path; then the back-end time of a
// load and of each kind of edit the user makes on it, each edit with its whole answer written as
// the JSON text the interface receives. Goals (the goal_ms counter beside each figure): a first
// load (after another connection wrote) within 20 ms; one edit (mark or unmark a range or a gap,
// assign a speaker, split, merge) within 10 ms. An edit's floor is its write alone on an open
// connection (BM_MarkAndUnmarkRangeWriteOnly). Real time includes the disk's flushes at each commit;
// CPU time is the program's own work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "db/database.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/timeline_commands.hpp"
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

template <class T>
void answer(const Result<T>& reply) {
  if (!reply) std::abort();
  benchmark::DoNotOptimize(records::write_text(*reply));
}

// The load after a write by another connection (a re-save, another program): nothing kept is current.
void BM_LoadFirst(benchmark::State& state) {
  const Interview& i = interview();
  auto other = workspace::WorkspaceDatabases::open(i.workspace_id);
  if (!other) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    if (!other->main().exec("UPDATE transcripts SET status = status")) std::abort();
    state.ResumeTiming();
    auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
    if (!r || !*r || (*r)->segments.size() != SEGMENTS) std::abort();
    answer(r);
  }
  state.counters["goal_ms"] = 20;
}
// CPU time is the whole process's: the words are parsed on a few threads at once.
BENCHMARK(BM_LoadFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The load again, nothing written in between.
void BM_Load(benchmark::State& state) {
  const Interview& i = interview();
  for (auto _ : state) {
    auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
    if (!r || !*r || (*r)->segments.size() != SEGMENTS) std::abort();
    answer(r);
  }
  state.counters["goal_ms"] = 20;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

transcript::StoredTranscriptRecord loaded_interview() {
  const Interview& i = interview();
  auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
  if (!r || !*r) std::abort();
  return std::move(**r);
}

// Writing the answer alone: the JSON text of the whole two-hour record, which every edit sends back.
void BM_WriteAnswer(benchmark::State& state) {
  const auto record = loaded_interview();
  for (auto _ : state) benchmark::DoNotOptimize(records::write_text(record));
}
BENCHMARK(BM_WriteAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration one edit and its inverse, both answered as the interface receives them.
template <class Edit, class Undo>
void edit_and_back(benchmark::State& state, Edit&& edit, Undo&& undo) {
  for (auto _ : state) {
    answer(edit());
    answer(undo());
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["goal_ms"] = 2 * 10;  // an iteration is two edits
}

void BM_MarkAndUnmarkRange(benchmark::State& state) {
  const Interview& i = interview();
  const std::vector<transcript::TranscriptTextRangeInput> range = {
      {loaded_interview().segments[SEGMENTS / 2].id, 0, 5, "word1"}};
  edit_and_back(
      state, [&] { return transcript::mark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); },
      [&] { return transcript::unmark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); });
}
BENCHMARK(BM_MarkAndUnmarkRange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MarkAndUnmarkGap(benchmark::State& state) {
  const Interview& i = interview();
  const auto segments = loaded_interview().segments;
  const std::vector<std::string> gap = {std::to_string(segments[SEGMENTS / 2].id) + "-" +
                                        std::to_string(segments[SEGMENTS / 2 + 1].id)};
  edit_and_back(
      state, [&] { return workspace::mark_transcript_gaps_deleted(i.workspace_id, i.media, gap); },
      [&] { return workspace::unmark_transcript_gaps_deleted(i.workspace_id, i.media, gap); });
}
BENCHMARK(BM_MarkAndUnmarkGap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssignSpeakerAndBack(benchmark::State& state) {
  const Interview& i = interview();
  const auto segment = loaded_interview().segments[SEGMENTS / 2];
  const std::string former = segment.speaker_name.value_or("");
  edit_and_back(
      state,
      [&] { return transcript::assign_transcript_segment_speaker(i.workspace_id, i.media, segment.id, "Moderator"); },
      [&] { return transcript::assign_transcript_segment_speaker(i.workspace_id, i.media, segment.id, former); });
}
BENCHMARK(BM_AssignSpeakerAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!workspace::insert_transcript_marks(databases->main(), workspace::MarkTable::DeletedTextRanges, **transcript_id,
                                            range) ||
        !workspace::delete_transcript_marks(databases->main(), workspace::MarkTable::DeletedTextRanges, **transcript_id,
                                            range)) {
      std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MarkAndUnmarkRangeWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitAndMergeBack(benchmark::State& state) {
  const Interview& i = interview();
  const std::int32_t word = (*loaded_interview().segments[SEGMENTS / 2].words)[4].id;
  for (auto _ : state) {
    auto split = transcript::split_transcript_segment_at_word(i.workspace_id, i.media, word);
    answer(split);
    const auto& left = split->segments[SEGMENTS / 2];
    const auto& right = split->segments[SEGMENTS / 2 + 1];
    answer(transcript::merge_transcript_segments(i.workspace_id, i.media, left.id, right.id));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["goal_ms"] = 2 * 10;  // an iteration is two edits
}
BENCHMARK(BM_SplitAndMergeBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
