// Our JSON reader against nlohmann::json::parse on the same documents: a large transcript-like
// document and many small command-argument objects, plus record reading on top of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "support/json_reader.hpp"

namespace {

// Builds the JSON by plain string appending, with no JSON library involved, so the input depends
// on neither of the parsers compared. The size is tested only before a segment starts, so the
// result runs past target_bytes by up to one whole segment and the closing brackets.
std::string transcript_document(std::size_t target_bytes) {
  // These are pasted between quotes as they stand, so each entry must already be valid inside a
  // JSON string: the quotes and the newline are written as JSON escapes, while the non-ASCII words
  // are raw UTF-8. The parsers thus meet both escapes and multi-byte text. The table's length must
  // match the % 20 below.
  static const char* words[] = {"so",
                                "today",
                                "we",
                                "are",
                                "going",
                                "to",
                                "talk",
                                "about",
                                "the",
                                "edit",
                                "and",
                                "caf\xc3\xa9",
                                "\xe4\xbd\xa0\xe5\xa5\xbd",
                                "um",
                                "really",
                                "cut",
                                "this",
                                "part",
                                "\\\"quoted\\\"",
                                "line\\n"};
  std::string out = R"({"language":"en","duration":3600.5,"segments":[)";
  // snprintf cuts off what does not fit, which would leave broken JSON, so a longer format below
  // needs a larger buffer.
  char buf[160];
  for (int seg = 0; out.size() < target_bytes; ++seg) {
    if (seg > 0) out += ',';
    const double start = seg * 2.5;
    std::snprintf(buf, sizeof buf, R"({"id":%d,"start":%.3f,"end":%.3f,"speaker":"SPEAKER_%02d","text":")", seg, start,
                  start + 2.4, seg % 7);
    out += buf;
    for (int w = 0; w < 12; ++w) {
      if (w > 0) out += ' ';
      // Each segment starts 7 words further on than the one before, so the same sentence returns
      // only after 20 segments. The word list below uses the same index and so repeats the words
      // of the text.
      out += words[(seg * 7 + w) % 20];
    }
    out += R"(","words":[)";
    for (int w = 0; w < 12; ++w) {
      if (w > 0) out += ',';
      // The value after "0." stays between 80 and 99, two digits each time, so it reads as 0.80 to
      // 0.99: w = 1 gives 93, w = 2 gives 86. The last word ends at start + 2.38, inside the
      // segment's 2.4 s.
      std::snprintf(buf, sizeof buf, R"({"word":"%s","start":%.3f,"end":%.3f,"probability":0.%d})",
                    words[(seg * 7 + w) % 20], start + w * 0.2, start + w * 0.2 + 0.18, 80 + (w * 13) % 20);
      out += buf;
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// Small flat objects mixing numbers, strings, a boolean and a null. For i = 51: workspaceId 1,
// overwrite true, startMs 51000 and endMs 53500.
std::vector<std::string> command_arguments(std::size_t count) {
  std::vector<std::string> out;
  char buf[256];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf,
                  R"({"workspaceId":%zu,"mediaFilePath":"videos/interview %zu.mp4","overwrite":%s,"limit":null,)"
                  R"("startMs":%zu,"endMs":%zu,"query":"find the part about cuts"})",
                  i % 50, i, i % 2 ? "true" : "false", i * 1000, i * 1000 + 2500);
    out.emplace_back(buf);
  }
  return out;
}

// Built on the first call and kept until the program ends, so both parsers and the record
// benchmarks work on identical bytes, a little over 1 MiB.
const std::string& transcript() {
  static const std::string doc = transcript_document(1 << 20);
  return doc;
}
const std::vector<std::string>& small_objects() {
  static const std::vector<std::string> docs = command_arguments(1000);
  return docs;
}

// The parsed value is destroyed at the end of each iteration, so the time covers releasing it as
// well as parsing. The same holds for the nlohmann counterpart.
void BM_Transcript_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto v = tamrix::json::parse(transcript());
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_Transcript_Ours)->Unit(benchmark::kMillisecond);

void BM_Transcript_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // This parse reports malformed input by throwing, so there is no result to check as there is
    // with our reader.
    auto v = nlohmann::json::parse(transcript());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_Transcript_Nlohmann)->Unit(benchmark::kMillisecond);

// One iteration parses all 1,000 objects, so the reported time is for the whole set; the items
// rate counts single objects.
void BM_SmallArguments_Ours(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& doc : small_objects()) {
      auto v = tamrix::json::parse(doc);
      benchmark::DoNotOptimize(v);
      // The objects differ in length, so bytes are summed as they are parsed, and the total
      // already covers all iterations.
      bytes += doc.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_objects().size()));
}
BENCHMARK(BM_SmallArguments_Ours)->Unit(benchmark::kMicrosecond);

void BM_SmallArguments_Nlohmann(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& doc : small_objects()) {
      auto v = nlohmann::json::parse(doc);
      benchmark::DoNotOptimize(v);
      bytes += doc.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_objects().size()));
}
BENCHMARK(BM_SmallArguments_Nlohmann)->Unit(benchmark::kMicrosecond);

// Record reading on top: the transcript as records, straight from text and from a parsed value.
struct Word {
  std::string word;
  double start = 0, end = 0;
  // The generated document gives every word a probability, and likewise a language and every
  // speaker, so the benchmarks measure optionals that hold a value, not absent ones.
  std::optional<double> probability;
};
struct Segment {
  std::int32_t id = 0;
  double start = 0, end = 0;
  std::optional<std::string> speaker;
  std::string text;
  std::vector<Word> words;
};
struct Transcript {
  std::optional<std::string> language;
  double duration = 0;
  std::vector<Segment> segments;
};

}  // namespace

// The unnamed namespace is closed above because a specialisation of a tamrix::records template
// cannot be declared inside it. The strings are the keys that transcript_document writes, so a key
// renamed there must be renamed here too.
template <>
struct tamrix::records::Fields<Word> {
  using T = Word;
  static constexpr std::string_view name = "Word";
  static constexpr auto list = std::tuple{field("word", &T::word), field("start", &T::start), field("end", &T::end),
                                          field("probability", &T::probability)};
};
// Inner records come before the outer ones that contain them, so Fields<Word> is declared before
// any code handling Segment::words can instantiate it.
template <>
struct tamrix::records::Fields<Segment> {
  using T = Segment;
  static constexpr std::string_view name = "Segment";
  static constexpr auto list =
      std::tuple{field("id", &T::id),           field("start", &T::start), field("end", &T::end),
                 field("speaker", &T::speaker), field("text", &T::text),   field("words", &T::words)};
};
template <>
struct tamrix::records::Fields<Transcript> {
  using T = Transcript;
  static constexpr std::string_view name = "Transcript";
  static constexpr auto list =
      std::tuple{field("language", &T::language), field("duration", &T::duration), field("segments", &T::segments)};
};

namespace {

// Goes from text to records in one call; set against the parse-then-read benchmark below, it shows
// what the intermediate JSON value costs.
void BM_TranscriptRecord_FromText(benchmark::State& state) {
  for (auto _ : state) {
    auto t = tamrix::records::read_text<Transcript>(transcript());
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_TranscriptRecord_FromText)->Unit(benchmark::kMillisecond);

// Times both steps together; subtracting the time of BM_Transcript_Ours gives roughly the share of
// the record reading.
void BM_TranscriptRecord_ParseThenRead(benchmark::State& state) {
  for (auto _ : state) {
    auto v = tamrix::json::parse(transcript());
    auto t = tamrix::records::read<Transcript>(*v);
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_TranscriptRecord_ParseThenRead)->Unit(benchmark::kMillisecond);

void BM_TranscriptRecord_WriteText(benchmark::State& state) {
  // Read once before the loop, so only the writing is timed.
  const Transcript t = *tamrix::records::read_text<Transcript>(transcript());
  for (auto _ : state) {
    auto s = tamrix::records::write_text(t);
    benchmark::DoNotOptimize(s);
  }
  // Counts the bytes of the source document, not of the text written, which puts the rate on the
  // same scale as the reading benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_TranscriptRecord_WriteText)->Unit(benchmark::kMillisecond);

}  // namespace
