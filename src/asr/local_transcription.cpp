#include "asr/local_transcription.hpp"

#include "asr/cuda_road.hpp"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

#include "asr/audio_files.hpp"
#include "asr/gpu_selection.hpp"
#include "asr/model_files.hpp"
#include "asr/recognition_session.hpp"
#include "asr/speech_utils.hpp"
#include "asr/worker_protocol.hpp"
#include "i18n/messages.hpp"
#include "support/media_time.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string worker_failure_text(const std::optional<WorkerResult>& result, const process::Exit& exit,
                                std::string_view stderr_text, const std::vector<std::string>& stray_lines) {
  const std::string_view err = text::trim(stderr_text);
  if (result && result->ok) return "VEK-ASR worker 未返回转录结果";
  if (result) {
    std::string out = result->error ? *result->error : "VEK-ASR worker 转录失败";
    if (!err.empty()) out += "\nstderr=" + std::string(err);
    if (!stray_lines.empty()) out += "\nstdout=" + join_lines(stray_lines);
    return out;
  }
  std::vector<std::string> parts{describe_worker_exit(exit)};
  if (!err.empty()) parts.push_back("stderr=" + std::string(err));
  if (!stray_lines.empty()) parts.push_back("stdout=" + join_lines(stray_lines));
  // An access violation shows on this platform as a segmentation fault.
  if (exit.signal == SIGSEGV) parts.push_back(diagnose_access_violation(stderr_text));
  return "VEK-ASR 引擎异常退出，可能是模型、显存、驱动或底层推理库崩溃。\n" + join_lines(parts);
}

Result<transcript::Transcript> transcribe_with_crispasr_worker(const LocalTranscriptionInput& in) {
  if (in.progress) in.progress(0);
  // Starting the worker loads the whole program's libraries, some 0.4 s that would come on top of the
  // normalisation: started first, it loads them while ffmpeg works and then waits for its request on
  // standard input. Its failures are told where the worker is needed, after every earlier step's own;
  // a return before that kills it unread.
  auto run_dir = create_transcription_run_dir();
  if (!run_dir) return failure(run_dir.error());
  // The worker keeps its scratch (the speech blocks cut from the audio) inside this run's folder: a pause
  // or an abort kills it before it can tidy up, and the folder goes with this run either way.
  const stdfs::path program = process::current_executable();
  const auto spawn_worker = [&] {
    process::SpawnOptions options;
    options.env.emplace_back("TMPDIR", run_dir->path().string());
    return process::Child::spawn({program.string(), "crispasr-worker"}, options);
  };
  std::optional<Result<process::Child>> early_worker;
  if (!in.enable_cuda && !program.empty()) early_worker.emplace(spawn_worker());
  report_transcription_log(in.app, "info", "步骤 1/5: 标准化音频");
  auto normalized = normalize_audio_for_transcription(in.media_path, run_dir->path(), in.stop);
  if (!normalized) return failure(normalized.error());
  diagnostic_line("[vekASR][audio-debug] normalized input '" + in.media_path.string() + "' to '" +
                  normalized->string() + "'");
  auto model = resolve_local_transcription_model(in.paths, in.model);
  if (!model) return failure(model.error());
  diagnostic_line("[vekASR][model-debug] local_transcribe resolved model '" + in.model + "' to '" + model->string() +
                  "'");
  const std::string language = language_or_auto(in.language);
  if (in.stop != nullptr && in.stop->load()) return failure(std::string(TASK_PAUSED));
  if (in.enable_cuda) {
    CudaRoadInput road;
    road.app = in.app;
    road.paths = in.paths;
    road.audio = *normalized;
    road.model = *model;
    road.language = language;
    road.hot_words = in.hot_words;
    road.vad_ranges = in.vad_ranges;
    road.run_dir = run_dir->path();
    road.stop = in.stop;
    auto transcript = transcribe_chunks_with_cuda_engine(road);
    if (transcript && in.progress) in.progress(100);
    return transcript;
  }

  // W1-W3: the request.
  std::string model_path = text::to_valid_utf8(model->string());
  std::error_code ec;
  if (!stdfs::is_regular_file(model_path, ec)) {
    auto found = resolve_recognition_model_file(in.paths, model_path);
    if (!found) return failure(found.error());
    model_path = found->string();
  }
  if (!stdfs::exists(model_path, ec) || ec) return failure("请先下载转录模型");
  auto alignment = ctc_model_for_language(in.paths, language);
  if (!alignment) return failure(alignment.error());
  diagnostic_line("[vekASR][model-debug] worker request alignment_model_path='" + alignment->string() + "'");
  CrispAsrWorkerRequest request;
  request.audio_path = normalized->string();
  request.model_path = model_path;
  request.alignment_model_path = alignment->string();
  request.backend = infer_backend_from_model(model_path);
  diagnostic_line("[vekASR][model-debug] worker request model_path='" + model_path + "', backend='" + request.backend +
                  "'");
  request.language = language;
  request.use_gpu = in.use_gpu.value_or(true);
  request.hotwords = prepare_hotwords(in.hot_words);
  if (in.vad_ranges) {
    request.vad_segments.emplace();
    // Whole milliseconds, as the spans travel. A non-finite span, which the worker would drop, is left out
    // here: written as null it would make the whole request unreadable.
    for (const auto& [s, e] : *in.vad_ranges) {
      if (std::isfinite(s) && std::isfinite(e))
        request.vad_segments->push_back({media_time::seconds_on_ms_grid(s), media_time::seconds_on_ms_grid(e)});
    }
  }

  // W4-W7: the worker.
  if (program.empty()) return failure("获取当前程序路径失败：No such file or directory (os error 2)");
  auto child = early_worker ? std::move(*early_worker) : spawn_worker();
  if (!child) return failure("启动 VEK-ASR worker 失败：" + child.error());
  std::string request_json;
  try {
    request_json = write_worker_request(request);
  } catch (const std::exception& e) {
    return failure(std::string("序列化 worker 请求失败：") + e.what());
  }
  if (auto st = child->write_stdin(request_json); !st) return failure("写入 VEK-ASR worker 请求失败：" + st.error());
  child->close_stdin();

  // W8: the events, the stop flag looked at every 100 ms meanwhile.
  std::optional<WorkerResult> result;
  std::vector<std::string> stray;
  std::string stderr_text;
  bool paused = false;
  const bool finished = child->drain_lines(
      [&](std::string_view raw) {
        // The flag is looked at before every line too, so a stop between two lines never lets a
        // later result through.
        if (paused || (in.stop != nullptr && in.stop->load())) {
          if (!paused) child->kill();
          paused = true;
          return;
        }
        const std::string_view line = text::trim(raw);
        if (line.empty()) return;
        auto event = read_worker_event_line(line);
        if (!event) {
          stray.emplace_back(line);
        } else if (const auto* p = std::get_if<WorkerProgress>(&*event)) {
          if (in.app != nullptr) {
            report_transcription_progress(in.app, p->value);
          } else {
            diagnostic_line("====转录中 " + std::to_string(p->value) + "%====");
          }
        } else if (const auto* l = std::get_if<WorkerLog>(&*event)) {
          report_transcription_log(in.app, l->level, l->message);
        } else {
          result = std::get<WorkerResult>(std::move(*event));
        }
      },
      [&](std::string_view line) {
        stderr_text.append(line);
        stderr_text.push_back('\n');
      },
      in.stop);
  const process::Exit exit = child->wait();
  if (!finished || paused) return failure(std::string(TASK_PAUSED));

  // W10: the outcome.
  if (result && result->ok && result->transcript) {
    if (in.progress) in.progress(100);
    return std::move(*result->transcript);
  }
  return failure(worker_failure_text(result, exit, stderr_text, stray));
}

}  // namespace tamrix::asr
