/*
 * Drives a recognition request from checked input to finished transcript. The request function
 * resolves the model and fills one WorkerPipelineInput, which the later stages read but never
 * change. Speech detection yields raw spans and the block files cut from them; recognition turns
 * blocks into BlockResults, alignment turns those into Segments, and the remaining passes reshape
 * the segment list. Japanese parakeet models leave this path once the session is open and build
 * segments directly from the spans. Errors travel as Result values, and the first one ends the
 * run. Progress climbs from 5 and 10 through 20 to 70 for recognition and up to 95 for alignment.
 */
#include "asr/worker_pipeline.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "asr/alignment_worker.hpp"
#include "asr/buffer_transcription.hpp"
#include "asr/ctc_align.hpp"
#include "asr/ctc_breaks.hpp"
#include "asr/gpu_selection.hpp"
#include "asr/model_files.hpp"
#include "asr/recognition_session.hpp"
#include "asr/segment_postprocess.hpp"
#include "asr/speech_utils.hpp"
#include "asr/text_cleaning.hpp"
#include "asr/vad_blocks.hpp"
#include "asr/worker_protocol.hpp"
#include "normalize/numbers.hpp"
#include "settings/app_paths.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "support/wav.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

// The null sink selects the worker route of the reporters: an event line in worker mode, and for
// log messages an echo on standard error as well.
void info(const std::string& message) { report_transcription_log(nullptr, "info", message); }
void progress(std::int32_t p) { report_transcription_progress(nullptr, p); }
void progress_with_echo(std::int32_t p) {
  diagnostic_line("====转录中 " + std::to_string(p) + "%====");
  progress(p);
}

// Numbers segments from 1 and puts newlines only between entries, so an empty list gives an empty
// string and the text never ends in a line break of its own.
std::string format_segment_listing(const std::vector<Segment>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += "segment " + std::to_string(i + 1) + " [" + fixed_digits(segments[i].start, 3) + "-" +
           fixed_digits(segments[i].end, 3) + "] " + segments[i].text;
  }
  return out;
}

// The sort is stable, so segments that share a start time keep the order in which they were
// produced.
void sort_by_start(std::vector<Segment>& segments) {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.start < b.start; });
}

// What recognition hands to alignment for one block: the cleaned text, the audio file it came
// from, and the raw speech spans lying inside the block. `recovered` counts the sub-block
// transcriptions made by the fallback, not the ones that produced text, so it can be positive
// while `text` is still blank.
struct BlockResult {
  std::string text;
  std::string path;
  std::vector<Span> spans;
  double start = 0;
  double end = 0;
  std::size_t recovered = 0;
  bool retried = false;
};

// Tries up to three steps and stops at the first that yields text: a full pass, an identical
// second pass, then bisection along the raw spans. A block that stays blank is returned as a
// success with blank text, and the caller decides to skip it; only read or recognition errors
// become failures.
Result<BlockResult> transcribe_vad_block(RecognitionSession& session, const VadBlockFile& file, Span block,
                                         const std::vector<Span>& raw, const WorkerPipelineInput& in) {
  auto samples = wav::read_wav_mono_16k(file.path);
  if (!samples) return failure("读取切段音频样本失败：" + samples.error());
  // The initialisers follow the declaration order of BlockResult: text, path, spans, start, end.
  // `recovered` and `retried` keep their defaults.
  BlockResult out{"", file.path.string(), spans_within_block(raw, block.first, block.second), block.first,
                  block.second};
  // Cleaning happens inside the attempt, so the blank checks below judge the cleaned text. Output
  // that cleaning reduces to nothing therefore triggers the retry just as empty output does.
  const auto recognise = [&]() -> Result<std::string> {
    auto t = transcribe_samples_to_text(session, *samples, in.language);
    if (!t) return failure(t.error());
    return clean_recognized_text(*t, in.backend, in.language, in.hot_words);
  };
  auto first = recognise();
  if (!first) return failure(first.error());
  out.text = std::move(*first);
  if (is_blank_text(out.text)) {
    // Set before the second attempt and left set whatever it returns; the caller combines it with
    // `recovered` to tell which step brought the text back.
    out.retried = true;
    auto again = recognise();
    if (!again) return failure(again.error());
    out.text = std::move(*again);
  }
  if (is_blank_text(out.text)) {
    auto recovered = transcribe_block_by_bisection(session, *samples, block.first, block.second, raw, in.language,
                                                   in.backend, in.hot_words);
    if (!recovered) return failure(recovered.error());
    out.text = std::move(recovered->text);
    out.recovered = recovered->transcriptions;
  }
  return out;
}

// One alignment on a thread of its own, named after the result's index.
Result<Segment> run_ctc_alignment_lane(const BlockResult& block, std::size_t index, const std::string& model,
                                       bool use_gpu) {
  // This value is what the caller gets unless the lane replaces it with the aligner's own result.
  Result<Segment> result = failure("CTC 线程异常退出");
  try {
    std::thread lane([&] {
      const std::string name = "ctc-align-" + std::to_string(index);
      // Linux limits a thread name to 15 characters and rejects longer ones outright, hence the
      // cut. "ctc-align-" takes 10, so indexes up to 99999 appear in full.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      result = align_segment_with_ctc(block.text, block.path, block.start, model, index, use_gpu, block.spans);
    });
    // The lane captures locals and parameters by reference, so it has to finish before this
    // function returns. Joining here also means that `result` is read only after the write and
    // that alignments run one after another.
    lane.join();
  } catch (const std::system_error& e) {
    return failure(std::string("创建 CTC 线程失败：") + e.what());
  }
  return result;
}

// Stores the raw speech spans, not the merged blocks. The processing time runs from `in.started`
// and is cut to whole seconds, so 12.9 s is recorded as 12.
Result<transcript::Transcript> build_transcript(std::vector<Segment> segments, const std::vector<Span>& raw,
                                                const WorkerPipelineInput& in) {
  transcript::Transcript t;
  t.segments = std::move(segments);
  for (const auto& [s, e] : raw) t.vad_segments.push_back({s, e});
  t.last_updated = time::rfc3339_utc(time::now());
  t.processing_time_sec = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - in.started).count());
  return t;
}

// `chars` comes from the caller, counted on the recognised text before splitting and number
// normalisation, so it need not match the text of the segments printed here.
void summary(const WorkerPipelineInput& in, std::size_t chars, const std::vector<Segment>& segments) {
  info("VEK-ASR 转录完成");
  info("转录耗时: " +
       fixed_digits(std::chrono::duration<double>(std::chrono::steady_clock::now() - in.started).count(), 2) + "s");
  info("转录字符数: " + std::to_string(chars));
  print_segment_list("所有片段", segments);
}

std::vector<stdfs::path> block_paths(const std::vector<VadBlockFile>& blocks) {
  std::vector<stdfs::path> out;
  for (const VadBlockFile& b : blocks) out.push_back(b.path);
  return out;
}

// Works on samples of the whole input file and the raw spans; the block files are used here only
// to be deleted. The returned segments already carry their times, so no alignment follows and the
// session stays open throughout. The joined text serves the character count alone.
Result<transcript::Transcript> single_range_path(RecognitionSession& session, const VadBlocks& vad,
                                                 const WorkerPipelineInput& in) {
  info("parakeet-tdt-0.6b-ja 使用单 VAD 逐段转录");
  auto samples = wav::read_wav_mono_16k(in.audio_path);
  if (!samples) return failure("读取原始音频样本失败，无法执行单 VAD 转录：" + samples.error());
  auto ranges = transcribe_each_vad_segment(nullptr, session, *samples, vad.spans, in.language, true);
  if (!ranges) return failure(ranges.error());
  std::string joined;
  std::vector<Segment> segments;
  for (VadSpanTranscription& r : *ranges) {
    if (!joined.empty()) joined.push_back('\n');
    joined += r.text;
    // Moves the segments out of the range result, which is not used again after this loop.
    for (Segment& s : r.segments) segments.push_back(std::move(s));
  }
  sort_by_start(segments);
  if (segments.empty()) {
    remove_segment_audio_files(block_paths(vad.blocks), in.audio_path);
    info("无转录结果");
    progress(95);
    return failure("无转录结果");
  }
  info("按顿号重切日语字幕，原始段落数: " + std::to_string(segments.size()) +
       "，VAD 段落数: " + std::to_string(vad.spans.size()));
  // Taken before the next line replaces the list, since the log reports both counts.
  const std::size_t before = segments.size();
  segments = merge_japanese_alnum_words(segments, in.language);
  info("日语顿号拆行完成，段落数: " + std::to_string(before) + " -> " + std::to_string(segments.size()));
  auto numbers = normalize::normalize_segment_numbers(std::move(segments), in.language);
  if (!numbers) return failure(numbers.error());
  segments = std::move(*numbers);
  normalize_segment_whitespace(segments);
  remove_segment_audio_files(block_paths(vad.blocks), in.audio_path);
  progress(95);
  summary(in, text::count_scalars(joined), segments);
  return build_transcript(std::move(segments), vad.spans, in);
}

}  // namespace

// Expects `in.started`, the back-end and a resolved model path to be set already. The order
// matters: the alignment model is settled before the costly work, the run folder must outlive the
// last alignment because blocks are passed on by file path, and the recognition session is
// released before alignment begins.
Result<transcript::Transcript> transcribe_in_crispasr_worker(const WorkerPipelineInput& in) {
  // Preparation.
  std::string alignment_model;
  // A blank path counts as no path and falls back to the lookup by language. A failed lookup ends
  // the run here, before any speech is recognised, even for the Japanese parakeet route that does
  // no alignment.
  if (in.alignment_model_path && !is_blank_text(*in.alignment_model_path)) {
    diagnostic_line("[vekASR][model-debug] native using worker alignment model path: " + *in.alignment_model_path);
    alignment_model = *in.alignment_model_path;
  } else {
    auto found = ctc_model_for_language(nullptr, in.language);
    if (!found) return failure(found.error());
    alignment_model = found->string();
  }
  auto duration = audio_duration_seconds(in.audio_path);
  if (!duration) return failure(duration.error());
  diagnostic_line("音频时长：" + fixed_digits(*duration, 2) + "s");
  diagnostic_line("后端：" + in.backend);
  info("后端: " + in.backend);
  if (in.backend == "parakeet" && is_japanese_language(in.language)) {
    info("parakeet 日语已关闭原生时间戳输出，改用日语对齐模型做 CTC 对齐");
  }
  info("使用 VAD 检测语音段落...");
  info(std::string("加速: ") + (in.use_gpu ? "GPU" : "CPU"));

  // Speech detection, into a private folder of this run that goes with it.
  auto run_dir = create_transcription_run_dir();
  if (!run_dir) return failure(run_dir.error());
  auto vad = prepare_vad_blocks(nullptr, in.audio_path, MAX_BLOCK_SECONDS, in.vad_ranges, run_dir->path());
  if (!vad) return failure(vad.error());
  // Besides reporting silence, this guarantees at least one block, which the progress division by
  // `n` below relies on.
  if (vad->blocks.empty()) return failure("没有识别出语音片段");
  progress_with_echo(20);
  info("VAD 检测到 " + std::to_string(vad->spans.size()) + " 个语音段落，按 25 秒合并为 " +
       std::to_string(vad->blocks.size()) + " 个转录块");

  // Session.
  info("并行转录数: 1");
  info("复用模型 session: " + in.model_path);
  auto opened = open_recognition_session(in.model_path, in.backend, in.use_gpu);
  if (!opened) return failure(opened.error());
  std::shared_ptr<RecognitionSession> session = std::move(*opened);
  // Hot words are applied to the session before its first transcription, on both routes.
  if (auto st = apply_session_hotwords(*session, in.hot_words); !st) return failure(st.error());
  if (!in.hot_words.empty()) info("vekASR 原生热词: " + std::to_string(in.hot_words.size()) + " 个");
  // Either the requested name or the resolved path is enough to select the span-by-span route.
  if (is_japanese_parakeet_model(in.model_name) || is_japanese_parakeet_model(in.model_path)) {
    return single_range_path(*session, *vad, in);
  }

  // Block recognition, one block at a time; the first failure ends the run.
  const std::size_t n = vad->blocks.size();
  std::vector<BlockResult> kept;
  for (std::size_t k = 0; k < n; ++k) {
    // `blocks` and `block_spans` are parallel lists: entry k of the second holds the start and end
    // of file k of the first.
    auto got = transcribe_vad_block(*session, vad->blocks[k], vad->block_spans[k], vad->spans, in);
    const auto done = static_cast<std::int32_t>(k + 1);
    // Recognition fills the range from 20 to 70 in integer steps. With three blocks the values are
    // 20 + 50/3 = 36, 20 + 100/3 = 53 and 20 + 150/3 = 70.
    const std::int32_t p = 20 + static_cast<std::int32_t>(static_cast<std::size_t>(done) * 50 / n);
    if (!got) {
      progress(p);
      return failure(got.error());
    }
    progress_with_echo(p);
    // Only blocks with text are kept, so alignment never receives a blank one. The log tells apart
    // a block rescued by the plain retry, one rescued by bisection, and one still blank after
    // both.
    if (!is_blank_text(got->text)) {
      if (got->retried && got->recovered == 0) {
        info("第 " + std::to_string(done) + " 个 VAD 合并转录块首次返回空文本，重试后已恢复");
      } else if (got->recovered > 0) {
        info("VAD 合并转录块 [" + fixed_digits(got->start, 3) + "-" + fixed_digits(got->end, 3) +
             "] 整块为空，按 VAD 边界拆分补录后已恢复（" + std::to_string(got->recovered) + " 次子块转录）");
      }
      kept.push_back(std::move(*got));
    } else {
      if (got->recovered > 0) {
        report_transcription_log(nullptr, "warn",
                                 "VAD 合并转录块 [" + fixed_digits(got->start, 3) + "-" + fixed_digits(got->end, 3) +
                                     "] 拆分补录 " + std::to_string(got->recovered) + " 次后仍为空");
      }
      diagnostic_line("[vekASR] 分段未提取到文本，已跳过: " + got->path);
    }
  }

  // The recognition model is unloaded before alignment: evicted from the cache and our reference
  // dropped, which closes the session at once (nothing else holds it), so no wait is needed.
  evict_recognition_session(in.model_path, in.backend, in.use_gpu);
  session.reset();
  info("已释放转录模型 session，准备执行 CTC 对齐");
  // Blocks are put in time order before their texts are joined, because the joined text is logged
  // and may become the fallback segment.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const BlockResult& a, const BlockResult& b) { return a.start < b.start; });
  std::string joined;
  for (const BlockResult& b : kept) {
    if (!joined.empty()) joined.push_back('\n');
    joined += b.text;
  }
  // Every kept block has text, so an empty join means that nothing was kept. Returning here also
  // keeps `kept.size()` above zero for the division in the alignment loop.
  if (joined.empty()) {
    remove_segment_audio_files(block_paths(vad->blocks), in.audio_path);
    info("无转录结果");
    progress(95);
    return failure("无转录结果");
  }
  const std::size_t chars = text::count_scalars(joined);
  info("VAD 合并块转录结果:\n" + joined);
  progress(70);

  // Alignment, one lane.
  info("执行分段 CTC 对齐...");
  diagnostic_line("[并行] Windows 上 CTC 对齐固定单路。段数: " + std::to_string(std::max<std::size_t>(kept.size(), 1)) +
                  ", 音频时长: " + fixed_digits(*duration, 2) + "s, 实际并发数: 1");
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto aligned = run_ctc_alignment_lane(kept[i], i, alignment_model, in.use_gpu);
    // One failed alignment fails the whole run; segments aligned so far are dropped.
    if (!aligned) return failure(aligned.error());
    // Uses the spans of the same block that was just aligned, so `kept[i]` must stay intact until
    // this call.
    extend_words_to_vad_ends(*aligned, kept[i].spans);
    if (!is_blank_text(aligned->text)) segments.push_back(std::move(*aligned));
    // Alignment fills the range from 70 to 95. With four blocks it reports 76, 82, 88 and 95.
    const auto p = static_cast<std::int32_t>(std::min<std::size_t>(70 + (i + 1) * 25 / kept.size(), 95));
    progress_with_echo(p);
  }
  // The aligner opens the block files by path, so they can go only once the loop is done.
  remove_segment_audio_files(block_paths(vad->blocks), in.audio_path);
  sort_by_start(segments);
  info("CTC 对齐后结果：\n" + format_segment_listing(segments));
  // If every aligned segment came back blank, the recognised text is still delivered as one
  // segment reaching from 0 to the full audio length. It is added before the timing step, so that
  // step and the splits after it treat it like any other segment.
  if (segments.empty()) segments.push_back(Segment{std::nullopt, 0.0, *duration, joined, std::nullopt});
  fill_missing_word_timings(segments);
  {
    const std::size_t before = segments.size();
    segments = split_segments_at_sentence_ends(segments);
    if (segments.size() != before) {
      info("CTC 句末标点拆分完成，段落数: " + std::to_string(before) + " -> " + std::to_string(segments.size()));
    }
  }
  progress(95);
  if (is_japanese_language(in.language)) {
    const std::size_t before = segments.size();
    info("按顿号重切日语字幕，原始段落数: " + std::to_string(before));
    segments = merge_japanese_alnum_words(segments, in.language);
    info("日语顿号拆行完成，段落数: " + std::to_string(before) + " -> " + std::to_string(segments.size()));
    print_segment_list("[日语顿号拆行后片段]", segments);
  }
  {
    const std::size_t before = segments.size();
    // Each segment is replaced by the pieces its own split returns, in place, so the time order of
    // the list is kept as long as the pieces are in order. It runs on the result of the sentence
    // and Japanese passes.
    segments = flat_map_segments(segments, [&](const Segment& s) { return resegment_at_ctc_breaks(s, in.language); });
    if (segments.size() != before) {
      info("CTC 词间气口长句拆分完成，段落数: " + std::to_string(before) + " -> " + std::to_string(segments.size()));
      info("CTC 词间气口长句拆分后结果：\n" + format_segment_listing(segments));
      print_segment_list("[CTC 词间气口长句拆分后片段]", segments);
    }
  }
  // The list is moved in and taken back only after the error check. Numbers are rewritten after
  // all splitting, so the splits see the text as it was aligned.
  auto numbers = normalize::normalize_segment_numbers(std::move(segments), in.language);
  if (!numbers) return failure(numbers.error());
  segments = std::move(*numbers);
  normalize_segment_whitespace(segments);
  summary(in, chars, segments);
  return build_transcript(std::move(segments), vad->spans, in);
}

namespace {

// The device environment of the speech kit, chosen before any session opens.
void select_gpu_environment(bool use_gpu) { (void)select_gpu_device(use_gpu); }

}  // namespace

// Sends the first two events directly and stops if either cannot be written, whereas the later
// reporters discard such errors. The clock starts before the model is resolved, so that time
// counts as processing time.
Result<transcript::Transcript> run_crispasr_worker_request(const CrispAsrWorkerRequest& request) {
  if (auto st = send_worker_event(WorkerProgress{5}); !st) return failure(st.error());
  if (auto st = send_worker_event(
          WorkerLog{"info", "VEK-ASR worker 启动，backend=" + request.backend + ", model=" + request.model_path});
      !st) {
    return failure(st.error());
  }
  WorkerPipelineInput in;
  in.started = std::chrono::steady_clock::now();
  in.model_name = is_blank_text(request.model_path) ? std::string(DEFAULT_MODEL_FILE) : request.model_path;
  in.hot_words = prepare_hotwords(request.hotwords);
  info("开始转录，模型：" + in.model_name);
  progress(10);
  diagnostic_line("====开始执行转录 10%====");
  std::error_code ec;
  // With an error code the check does not throw; a path that cannot be examined gives false and is
  // reported as a missing file.
  if (!stdfs::exists(request.audio_path, ec)) return failure("音频文件不存在：" + request.audio_path);
  select_gpu_environment(request.use_gpu);
  std::string resolved;
  // An existing regular file is used as given; any other value is treated as a model name to look
  // up.
  if (stdfs::is_regular_file(in.model_name, ec)) {
    resolved = in.model_name;
  } else {
    auto found = resolve_recognition_model_file(nullptr, in.model_name);
    if (!found) return failure(found.error());
    resolved = found->string();
  }
  diagnostic_line("[vekASR][model-debug] native resolved model '" + in.model_name + "' to '" + resolved + "'");
  if (!stdfs::exists(resolved, ec)) return failure("请先下载转录模型");
  // Both names are tested because a request may use a name that resolves to a different path. The
  // language is refused here, before a session is opened.
  if ((is_japanese_parakeet_model(in.model_name) || is_japanese_parakeet_model(resolved)) &&
      !is_japanese_language(request.language)) {
    return failure("该模型只支持日语");
  }
  // The back-end follows from the resolved file; the one named in the request is only logged.
  in.backend = infer_backend_from_model(resolved);
  in.model_path = resolved;  // this platform has no short path names; the kit takes any UTF-8 path
  in.audio_path = request.audio_path;
  in.language = request.language;
  in.use_gpu = request.use_gpu;
  in.vad_ranges = request.vad_segments;
  in.alignment_model_path = request.alignment_model_path;
  // The number grammars are found as the application finds them at start-up.
  if (!normalize::wetext_fst_dir()) (void)normalize::init_wetext_resources(settings::AppPaths::from_environment());

  auto outcome = transcribe_in_crispasr_worker(in);
  // Repeats the eviction for runs that did not reach the pipeline's own, such as the Japanese
  // parakeet route or an early failure. The three arguments match those the session was opened
  // with.
  evict_recognition_session(in.model_path, in.backend, in.use_gpu);
  clear_wav2vec2_session_cache();
  if (!outcome) return outcome;
  if (auto st = send_worker_event(WorkerProgress{95}); !st) return failure(st.error());
  return outcome;
}

}  // namespace tamrix::asr
