// A two-hour interview (2,000 segments, 20,000 words, English text whose words lack the spaces, so
// every load re-cuts the word texts) saved through the real save path; then the back-end time of a
// load and of each kind of edit the user makes on it, each edit timed alone (its inverse, which
// puts the transcript back, runs untimed) and with its whole answer written as the JSON text the
// interface receives. Goals (the goal_ms counter beside each figure): a first load (after another
// connection wrote) within 20 ms; one edit (mark or unmark a range or a gap, assign a speaker,
// split, merge) within 10 ms.
//
// Real time includes the disk's flushes at each edit's one commit; CPU time is the process's own
// work. BM_CommitFloor is the disk's share alone: one row committed in a file beside the workspace
// database, with the same journal and the same flushes as an edit's commit; BM_SplitCommitFloor the
// same for a split, whose renumbering rewrites the pages of every later row. BM_WriteAnswer is the
// answer's share alone; BM_MarkAndUnmarkRangeWriteOnly is a mark's write without the command's
// opening of the workspace and without its answer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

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
constexpr double LOAD_GOAL_MS = 20;
constexpr double EDIT_GOAL_MS = 10;

// The benchmarks' private storage, removed at the end of the run.
struct Storage {
  std::filesystem::path root;
  ~Storage() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

const Storage& storage() {
  static const Storage made = [] {
    auto folder = fs::PrivateTempDir::create("tamrix-transcript-bench-");
    if (!folder) std::abort();
    Storage out{folder->release()};
    if (!db::configure_storage_directory(out.root / "storage")) std::abort();
    return out;
  }();
  return made;
}

// One interview of `segments` segments, alone in its own workspace.
struct Interview {
  std::filesystem::path root;
  std::int32_t workspace_id = 0;
  std::string media;
};

transcript::Transcript interview_of(int segments) {
  transcript::Transcript t;
  for (int s = 0; s < segments; ++s) {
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

const Interview& interview(int segments = SEGMENTS) {
  static std::map<int, Interview> made;
  if (auto it = made.find(segments); it != made.end()) return it->second;
  Interview out;
  out.root = storage().root;
  const auto folder = out.root / ("ws-" + std::to_string(segments));
  std::filesystem::create_directories(folder);
  out.media = (folder / "interview.mp4").string();
  std::ofstream(out.media) << "media";
  auto record = workspace::register_workspace(db::app_database_path(), folder.string());
  if (!record) std::abort();
  out.workspace_id = record->id;
  auto databases = workspace::WorkspaceDatabases::open(record->id);
  if (!databases || !transcript::save_transcription_result(*databases, out.media, interview_of(segments), "en")) {
    std::abort();
  }
  return made.emplace(segments, std::move(out)).first->second;
}

// A failed command ends the run with its text, not with a silent abort.
template <class T>
const T& succeeded(const Result<T>& reply) {
  if (reply) return *reply;
  std::fprintf(stderr, "%s\n", reply.error().c_str());
  std::abort();
}

template <class T>
void answer(const Result<T>& reply) {
  succeeded(reply);
  benchmark::DoNotOptimize(records::write_text(*reply));
}

transcript::StoredTranscriptRecord loaded_interview(int segments = SEGMENTS) {
  const Interview& i = interview(segments);
  auto r = transcript::load_workspace_media_transcript(i.workspace_id, i.media);
  if (!r || !*r || (*r)->segments.size() != static_cast<std::size_t>(segments)) std::abort();
  return std::move(**r);
}

// Every figure in milliseconds of real time, beside the whole process's CPU time (a load parses
// the words on a few threads at once).
void in_ms(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

// Split and merge (and their floor) on two hours, and on half and twice as long to show how they grow.
void lengths(benchmark::internal::Benchmark* b) {
  b->Apply(in_ms)->Arg(SEGMENTS / 2)->Arg(SEGMENTS)->Arg(SEGMENTS * 2);
}

// The load after a write by another connection (a re-save, another program): the kept copy is no
// longer current, so every row is read again.
void BM_LoadFirst(benchmark::State& state) {
  const Interview& i = interview();
  auto other = workspace::WorkspaceDatabases::open(i.workspace_id);
  if (!other) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    if (!other->main().exec("UPDATE transcripts SET status = status")) std::abort();
    state.ResumeTiming();
    answer(transcript::load_workspace_media_transcript(i.workspace_id, i.media));
  }
  state.counters["goal_ms"] = LOAD_GOAL_MS;
}
BENCHMARK(BM_LoadFirst)->Apply(in_ms);

// The load after another writer changed the words of one segment in ten.
void BM_LoadFirstAfterWordsChanged(benchmark::State& state) {
  const Interview& i = interview();
  auto other = workspace::WorkspaceDatabases::open(i.workspace_id);
  if (!other) std::abort();
  // A space after the JSON array, there and gone again in turn: other text, the same words.
  const auto touch = [&](bool padded) {
    return other->main().exec(std::string("UPDATE transcript_segments SET words_json = rtrim(words_json, ' ') || '") +
                              (padded ? " " : "") + "' WHERE segment_index % 10 = 0");
  };
  bool padded = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (!touch(padded = !padded)) std::abort();
    state.ResumeTiming();
    answer(transcript::load_workspace_media_transcript(i.workspace_id, i.media));
  }
  if (!touch(false)) std::abort();
  state.counters["goal_ms"] = LOAD_GOAL_MS;
}
BENCHMARK(BM_LoadFirstAfterWordsChanged)->Apply(in_ms);

// The load again, nothing written in between.
void BM_Load(benchmark::State& state) {
  const Interview& i = interview();
  for (auto _ : state) answer(transcript::load_workspace_media_transcript(i.workspace_id, i.media));
  state.counters["goal_ms"] = LOAD_GOAL_MS;
}
BENCHMARK(BM_Load)->Apply(in_ms);

// Writing the answer alone: the JSON text of the whole two-hour record, which every edit sends back.
void BM_WriteAnswer(benchmark::State& state) {
  const auto record = loaded_interview();
  for (auto _ : state) benchmark::DoNotOptimize(records::write_text(record));
}
BENCHMARK(BM_WriteAnswer)->Apply(in_ms);

// The disk's share of an edit: one commit of one row, in rollback-journal mode with full flushes
// as every connection of the program commits.
void BM_CommitFloor(benchmark::State& state) {
  auto conn = db::Connection::open(storage().root / "commit-floor.sqlite", {.create_if_missing = true});
  if (!conn || !conn->exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, n INTEGER);"
                           "INSERT OR IGNORE INTO t VALUES (1, 0)")) {
    std::abort();
  }
  for (auto _ : state) {
    auto tx = conn->transaction();
    if (!tx || !conn->exec("UPDATE t SET n = n + 1") || !tx->commit()) std::abort();
  }
}
BENCHMARK(BM_CommitFloor)->Apply(in_ms);

// The disk's share of a split in the middle: in a copy of the workspace database without its
// triggers, the thousand later rows rewritten by one statement in one transaction, so the same pages
// are journalled and written with the same flushes, but with none of the edit's own work.
void BM_SplitCommitFloor(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  const Interview& i = interview(segments);
  const auto copy = storage().root / ("split-floor-" + std::to_string(segments) + ".sqlite");
  {
    auto databases = workspace::WorkspaceDatabases::open(i.workspace_id);
    if (!databases) std::abort();
    std::filesystem::copy_file(databases->main_path(), copy, std::filesystem::copy_options::overwrite_existing);
  }
  auto conn = db::Connection::open(copy);
  if (!conn || !conn->exec("DROP TRIGGER transcript_segments_generation_update")) std::abort();
  double confidence = 0.25;
  for (auto _ : state) {
    confidence = 1.0 - confidence;
    auto tx = conn->transaction();
    if (!tx ||
        !conn->execute("UPDATE transcript_segments SET confidence = ? WHERE segment_index > ?", confidence,
                       segments / 2) ||
        !tx->commit()) {
      std::abort();
    }
  }
  state.counters["goal_ms"] = EDIT_GOAL_MS;
}
BENCHMARK(BM_SplitCommitFloor)->Apply(lengths);

// Each iteration times `edit`, answered as the interface receives it; `undo` puts the transcript
// back untimed.
template <class Edit, class Undo>
void timed_edit(benchmark::State& state, Edit&& edit, Undo&& undo) {
  for (auto _ : state) {
    answer(edit());
    state.PauseTiming();
    answer(undo());
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = EDIT_GOAL_MS;
}

std::vector<transcript::TranscriptTextRangeInput> middle_range() {
  return {{loaded_interview().segments[SEGMENTS / 2].id, 0, 5, "word1"}};
}

void BM_MarkRange(benchmark::State& state) {
  const Interview& i = interview();
  const auto range = middle_range();
  timed_edit(
      state, [&] { return transcript::mark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); },
      [&] { return transcript::unmark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); });
}
BENCHMARK(BM_MarkRange)->Apply(in_ms);

void BM_UnmarkRange(benchmark::State& state) {
  const Interview& i = interview();
  const auto range = middle_range();
  answer(transcript::mark_transcript_text_ranges_deleted(i.workspace_id, i.media, range));
  timed_edit(
      state, [&] { return transcript::unmark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); },
      [&] { return transcript::mark_transcript_text_ranges_deleted(i.workspace_id, i.media, range); });
  answer(transcript::unmark_transcript_text_ranges_deleted(i.workspace_id, i.media, range));
}
BENCHMARK(BM_UnmarkRange)->Apply(in_ms);

std::vector<std::string> middle_gap() {
  const auto segments = loaded_interview().segments;
  return {std::to_string(segments[SEGMENTS / 2].id) + "-" + std::to_string(segments[SEGMENTS / 2 + 1].id)};
}

void BM_MarkGap(benchmark::State& state) {
  const Interview& i = interview();
  const auto gap = middle_gap();
  timed_edit(
      state, [&] { return workspace::mark_transcript_gaps_deleted(i.workspace_id, i.media, gap); },
      [&] { return workspace::unmark_transcript_gaps_deleted(i.workspace_id, i.media, gap); });
}
BENCHMARK(BM_MarkGap)->Apply(in_ms);

void BM_UnmarkGap(benchmark::State& state) {
  const Interview& i = interview();
  const auto gap = middle_gap();
  answer(workspace::mark_transcript_gaps_deleted(i.workspace_id, i.media, gap));
  timed_edit(
      state, [&] { return workspace::unmark_transcript_gaps_deleted(i.workspace_id, i.media, gap); },
      [&] { return workspace::mark_transcript_gaps_deleted(i.workspace_id, i.media, gap); });
  answer(workspace::unmark_transcript_gaps_deleted(i.workspace_id, i.media, gap));
}
BENCHMARK(BM_UnmarkGap)->Apply(in_ms);

void BM_AssignSpeaker(benchmark::State& state) {
  const Interview& i = interview();
  const auto segment = loaded_interview().segments[SEGMENTS / 2];
  const std::string former = segment.speaker_name.value_or("");
  timed_edit(
      state,
      [&] { return transcript::assign_transcript_segment_speaker(i.workspace_id, i.media, segment.id, "Moderator"); },
      [&] { return transcript::assign_transcript_segment_speaker(i.workspace_id, i.media, segment.id, former); });
}
BENCHMARK(BM_AssignSpeaker)->Apply(in_ms);

// The middle segment split after its fifth word (half the later segments renumbered), and the two
// halves merged back.
struct MiddleSplit {
  const int segments;
  const Interview& i = interview(segments);
  const std::int32_t word = (*loaded_interview(segments).segments[segments / 2].words)[4].id;
  std::int32_t left = 0, right = 0;

  Result<transcript::StoredTranscriptRecord> split() {
    auto r = transcript::split_transcript_segment_at_word(i.workspace_id, i.media, word);
    succeeded(r);
    left = r->segments[segments / 2].id;
    right = r->segments[segments / 2 + 1].id;
    return r;
  }
  Result<transcript::StoredTranscriptRecord> merge() {
    return transcript::merge_transcript_segments(i.workspace_id, i.media, left, right);
  }
};

void BM_Split(benchmark::State& state) {
  MiddleSplit m{static_cast<int>(state.range(0))};
  timed_edit(
      state, [&] { return m.split(); }, [&] { return m.merge(); });
}
BENCHMARK(BM_Split)->Apply(lengths);

void BM_Merge(benchmark::State& state) {
  MiddleSplit m{static_cast<int>(state.range(0))};
  answer(m.split());
  timed_edit(
      state, [&] { return m.merge(); }, [&] { return m.split(); });
  answer(m.merge());
}
BENCHMARK(BM_Merge)->Apply(lengths);

// The mark's own write on an open connection (one transaction each way), without the command's
// opening of the workspace and its answer.
void BM_MarkAndUnmarkRangeWriteOnly(benchmark::State& state) {
  const Interview& i = interview();
  auto databases = workspace::WorkspaceDatabases::open(i.workspace_id);
  if (!databases) std::abort();
  auto transcript_id = workspace::find_latest_transcript_id(databases->main(), i.media);
  if (!transcript_id || !*transcript_id) std::abort();
  const auto range = middle_range();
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
BENCHMARK(BM_MarkAndUnmarkRangeWriteOnly)->Apply(in_ms);

}  // namespace
