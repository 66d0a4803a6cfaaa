/*
 * Turns buffers of 16 kHz samples into text or timed segments through a recognition session. Two
 * base routines make one kit call each and read its result, one as joined lines of text and the
 * other as segments with words. The span-by-span routine cuts a recording at its voice-activity
 * spans, calls one of the two for each piece and moves the times back into recording time. The
 * bisection routine works on one block and repeats recognition on ever smaller groups of spans
 * where a group gave no text.
 */
#include "asr/buffer_transcription.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>

#include "asr/speech_utils.hpp"
#include "asr/text_cleaning.hpp"
#include "asr/worker_protocol.hpp"
#include "normalize/chinese_text.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;
// Samples per second, used to turn seconds into sample positions: 1.5 s is position 24000.
constexpr double RATE = 16000.0;
// How far, in seconds, a span may stick out of a block at either end and still belong to it.
constexpr double BLOCK_SLACK_S = 0.15;

// The language the kit gets: none for blank or "auto".
Result<std::optional<std::string>> kit_language(std::string_view language) {
  const std::string_view trimmed = text::trim(language);
  if (trimmed.empty() || text::ascii_lower(trimmed) == "auto") return std::optional<std::string>{};
  // The kit takes the language as a C string, which would end at an embedded nul and pass on a
  // shortened value.
  if (trimmed.find('\0') != std::string_view::npos)
    return failure("语言参数包含非法字符：nul byte found in provided data");
  return std::optional<std::string>{std::string(trimmed)};
}

// Owns one kit result and frees it at the end of the scope, on failure paths too. It cannot be
// copied, since two owners would free the same result twice.
struct KitResult {
  crispasr_session_result* r = nullptr;
  KitResult() = default;
  KitResult(const KitResult&) = delete;
  KitResult& operator=(const KitResult&) = delete;
  ~KitResult() { crispasr_result_free(r); }
};

// One kit call; null result gives `null_text` + the back-end name.
Status transcribe_once(RecognitionSession& session, const float* samples, std::size_t n, std::string_view language,
                       std::string_view null_text, KitResult& out) {
  auto lang = kit_language(language);
  if (!lang) return failure(lang.error());
  out.r = session.with_kit([&](crispasr_session* kit) {
    // The language pointer refers into `lang`, which lives until this function returns and so
    // outlasts the call. A null pointer stands for no language given.
    return transcribe_single(kit, samples, static_cast<std::int32_t>(n), *lang ? (*lang)->c_str() : nullptr);
  });
  if (out.r == nullptr) return failure(std::string(null_text) + session.backend());
  return {};
}

std::string clean_span_text(std::string_view t, std::string_view language) {
  return remove_spaces_between_han(normalize::normalize_chinese_text(t, language));
}

}  // namespace

Result<std::string> transcribe_samples_to_text(RecognitionSession& session, const std::vector<float>& samples,
                                               std::string_view language) {
  if (samples.empty()) return std::string();
  KitResult result;
  if (auto st = transcribe_once(session, samples.data(), samples.size(), language, "session 转录失败，后端：", result);
      !st) {
    return failure(st.error());
  }
  std::string out;
  // Each non-blank kit segment becomes one line; the break is added before a line, so the text
  // never ends with one.
  for (int i = 0; i < crispasr_result_n_segments(result.r); ++i) {
    const std::string t(text::trim(kit_text_to_string(crispasr_result_segment_text(result.r, i))));
    if (t.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += t;
  }
  return out;
}

Result<std::vector<Segment>> transcribe_samples_to_segments(RecognitionSession& session,
                                                            const std::vector<float>& samples,
                                                            std::string_view language) {
  std::vector<Segment> out;
  if (samples.empty()) return out;
  KitResult result;
  if (auto st =
          transcribe_once(session, samples.data(), samples.size(), language, "vekASR session 转录失败，后端：", result);
      !st) {
    return failure(st.error());
  }
  for (int i = 0; i < crispasr_result_n_segments(result.r); ++i) {
    const std::string seg_text(text::trim(kit_text_to_string(crispasr_result_segment_text(result.r, i))));
    std::vector<WordTimestamp> words;
    for (int j = 0; j < crispasr_result_n_words(result.r, i); ++j) {
      std::string w = kit_text_to_string(crispasr_result_word_text(result.r, i, j));
      if (is_blank_text(w)) continue;
      WordTimestamp word;
      word.word = std::move(w);
      // The kit's times are hundredths of a second, so 250 becomes 2.5 s.
      word.start = static_cast<double>(crispasr_result_word_t0(result.r, i, j)) / 100.0;
      word.end = std::max(word.start, static_cast<double>(crispasr_result_word_t1(result.r, i, j)) / 100.0);
      const float p = crispasr_result_word_p(result.r, i, j);
      // A negative value is not taken as a probability, and the word's confidence then stays
      // unset.
      if (p >= 0.0F) word.confidence = p;
      words.push_back(std::move(word));
    }
    // A segment is dropped only if it has neither text nor words; with words alone, its text is
    // built from them below.
    if (seg_text.empty() && words.empty()) continue;
    Segment s;
    // Where there are words, their times decide the segment's span, so it matches its first and
    // last word; the kit's segment times are used only without words.
    s.start =
        words.empty() ? static_cast<double>(crispasr_result_segment_t0(result.r, i)) / 100.0 : words.front().start;
    s.end = words.empty() ? static_cast<double>(crispasr_result_segment_t1(result.r, i)) / 100.0 : words.back().end;
    s.end = std::max(s.end, s.start);
    if (seg_text.empty()) {
      // No separator is put between the words, so any spacing has to come from the words
      // themselves.
      for (const WordTimestamp& w : words) s.text += w.word;
    } else {
      s.text = seg_text;
    }
    // The words are moved out last, because the start, end and text above are read from them.
    if (!words.empty()) s.words = std::move(words);
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<VadSpanTranscription>> transcribe_each_vad_segment(records::EventSink* app,
                                                                      RecognitionSession& session,
                                                                      const std::vector<float>& samples,
                                                                      const std::vector<Span>& spans,
                                                                      std::string_view language, bool with_words) {
  report_transcription_log(app, "info", "开始输出单个 VAD 逐段转录结果，共 " + std::to_string(spans.size()) + " 段");
  std::vector<VadSpanTranscription> out;
  const auto n = static_cast<long long>(samples.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const auto [start, end] = spans[k];
    const auto report = [&] {
      // This stage covers 20 to 60 percent. With four spans the first reports 1 * 40 / 4 + 20 = 30
      // and the last 60; multiplying before dividing keeps the integer steps from collapsing to
      // zero.
      const long long p =
          std::min<long long>(static_cast<long long>(k + 1) * 40 / static_cast<long long>(spans.size()) + 20, 60);
      std::fputs(("====转录中 " + std::to_string(p) + "%====\n").c_str(), stderr);
      report_transcription_progress(app, static_cast<std::int32_t>(p));
    };
    const long long s = std::max(0LL, std::llround(start * RATE));
    // Both positions are held within the samples, so a span running past the end of the recording
    // is shortened to what exists.
    const long long e = std::min(n, std::max(0LL, std::llround(end * RATE)));
    // An empty or reversed span, or one outside the samples, gets no entry in the result but still
    // moves the progress on. The result can therefore be shorter than the list of spans.
    if (!(start < end) || s >= e) {
      report();
      continue;
    }
    const std::vector<float> slice(samples.begin() + s, samples.begin() + e);
    std::string span_text;
    std::vector<Segment> segments;
    if (with_words) {
      auto got = transcribe_samples_to_segments(session, slice, language);
      if (!got) return failure(got.error());
      // The span's text is joined from the raw segments and cleaned as a whole later, apart from
      // the cleaning of each segment below.
      for (const Segment& seg : *got) span_text += seg.text;
      for (Segment seg : *got) {
        // The kit counts time from the start of the slice. For a span starting at 12.0 s, a word
        // at 0.4 s lands at 12.4 s.
        seg.start += start;
        seg.end += start;
        if (seg.words) {
          for (WordTimestamp& w : *seg.words) {
            w.start += start;
            w.end = std::max(w.start, w.end + start);
          }
        }
        seg.text = clean_span_text(seg.text, language);
        if (!is_blank_text(seg.text)) segments.push_back(std::move(seg));
      }
    } else {
      auto got = transcribe_samples_to_text(session, slice, language);
      if (!got) return failure(got.error());
      span_text = *got;
    }
    const std::string cleaned = clean_span_text(span_text, language);
    report_transcription_log(app, "info",
                             "[单VAD对比] " + std::to_string(k + 1) + " [" + fixed_digits(start, 2) + "-" +
                                 fixed_digits(end, 2) + "] " +
                                 (is_blank_text(cleaned) ? std::string("(空)") : cleaned));
    // Without word times, a single segment covers the whole span.
    if (!with_words && !is_blank_text(cleaned))
      segments.push_back(Segment{std::nullopt, start, end, cleaned, std::nullopt});
    // A recognised span gets its entry even when its text is blank, so silence can be told from a
    // failure.
    out.push_back({cleaned, std::move(segments), start, end});
    report();
  }
  return out;
}

std::vector<Span> spans_within_block(const std::vector<Span>& spans, double block_start, double block_end) {
  std::vector<Span> out;
  for (const Span& s : spans) {
    // A span must lie within the widened block as a whole; overlapping is not enough. For a block
    // of 10 to 20 s, 9.9 to 20.1 is kept and 9.8 to 12 is not.
    if (s.first >= block_start - BLOCK_SLACK_S && s.second <= block_end + BLOCK_SLACK_S) out.push_back(s);
  }
  return out;
}

// Starts with the two halves of the block's spans and splits a group again only if it came back
// blank. Five spans give [0,2) and [2,5); if the second is blank, [2,3) and [3,5) follow. A single
// blank span is given up, so the work ends. The spans must be in time order, since the cuts are
// taken between neighbours.
Result<BlockTranscription> transcribe_block_by_bisection(RecognitionSession& session, const std::vector<float>& block,
                                                         double block_start, double block_end,
                                                         const std::vector<Span>& all_spans, std::string_view language,
                                                         std::string_view backend,
                                                         const std::vector<std::string>& hot_words) {
  const std::vector<Span> spans = spans_within_block(all_spans, block_start, block_end);
  BlockTranscription out;
  if (block.empty() || spans.empty()) return out;
  const std::size_t k = spans.size();
  const double length = static_cast<double>(block.size()) / RATE;
  std::deque<std::pair<std::size_t, std::size_t>> queue;
  if (k >= 2) {
    queue.emplace_back(0, k / 2);
    queue.emplace_back(k / 2, k);
  } else {
    queue.emplace_back(0, 1);
  }
  std::vector<std::pair<double, std::string>> kept;
  // Silence put before and after each piece: 3200 samples are 0.2 s.
  constexpr std::size_t PAD = 3200;
  while (!queue.empty()) {
    const auto [a, b] = queue.front();
    queue.pop_front();
    // Cuts fall in the middle of the gap between neighbouring spans: one ending at 4.0 and the
    // next starting at 5.0 are parted at 4.5. The outermost groups reach to the block's own edges.
    const double ws = a == 0 ? block_start : (spans[a - 1].second + spans[a].first) / 2;
    const double we = b == k ? block_end : (spans[b - 1].second + spans[b].first) / 2;
    const double rs = std::clamp(ws - block_start, 0.0, length);
    // Using rs as the lower bound keeps the window from turning negative when the block has fewer
    // samples than its times suggest.
    const double re = std::clamp(we - block_start, rs, length);
    const auto first = static_cast<std::size_t>(std::llround(rs * RATE));
    const auto last = static_cast<std::size_t>(std::llround(re * RATE));
    // A window with no samples is skipped without being split further.
    if (!(first < block.size() && first < last)) continue;
    std::vector<float> buffer(PAD, 0.0F);
    buffer.insert(buffer.end(), block.begin() + static_cast<std::ptrdiff_t>(first),
                  block.begin() + static_cast<std::ptrdiff_t>(std::min(last, block.size())));
    buffer.insert(buffer.end(), PAD, 0.0F);
    auto got = transcribe_samples_to_text(session, buffer, language);
    if (!got) return failure(got.error());
    ++out.transcriptions;
    std::string cleaned = clean_recognized_text(*got, backend, language, hot_words);
    if (!is_blank_text(cleaned)) {
      // The start of the group's first span is kept with the text, because split groups go to the
      // back of the queue and may finish after later parts of the block.
      kept.emplace_back(spans[a].first, std::move(cleaned));
    } else if (b - a >= 2) {
      const std::size_t m = a + (b - a) / 2;
      queue.emplace_back(a, m);
      queue.emplace_back(m, b);
    }
  }
  // Puts the pieces back into time order before they are joined, one per line.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [start, t] : kept) {
    if (!out.text.empty()) out.text.push_back('\n');
    out.text += t;
  }
  return out;
}

void remove_segment_audio_files(const std::vector<stdfs::path>& files, const stdfs::path& source) {
  for (const stdfs::path& f : files) {
    // The list may contain the source recording itself, which must survive the clean-up.
    if (f == source) continue;
    std::error_code ec;
    // The error code is ignored, so a file that cannot be removed does not stop the others from
    // being removed.
    stdfs::remove(f, ec);
  }
}

}  // namespace tamrix::asr
