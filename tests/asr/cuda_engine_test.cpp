// The GPU engine: the package's checks and install from a real zip, the GPU plan over a stand-in of the
// NVIDIA management library (tests/asr/fake_nvml, found through LD_LIBRARY_PATH), the server helpers,
// the server operations against a scripted engine program (fake_engine.py installed as the package's
// program), and the whole GPU road of local transcription through the driver.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>

#include "asr/ctc_align.hpp"
#include "asr/cuda_engine.hpp"
#include "asr/cuda_road.hpp"
#include "asr/local_transcription.hpp"
#include "asr/worker_protocol.hpp"
#include "i18n/messages.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"
#include "testing/recording_sink.hpp"
#include "testing/scoped_env.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace tamrix::asr_test {
namespace {

using namespace asr;
namespace stdfs = std::filesystem;
namespace sk = speechkit_test;
using Kind = CudaEngineErrorKind;
using tamrix::testing::ScopedEnv;

std::string msg(Kind k) { return cuda_engine_error(k).message; }

// Missing parent folders are made first, so one call can create a file deep inside a package that
// does not exist yet. A file already there is truncated and rewritten.
void touch(const stdfs::path& p, std::string_view bytes = "x") {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Writes a zip with python's zipfile: entries are (name, bytes) or (name, "->target") for a symbolic link.
void write_zip(const stdfs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Names and contents travel as program arguments and are never pasted into the script, so
  // quotes, newlines and "../" need no escaping.
  std::string script = "import zipfile,sys,stat\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
  // The third element stays a placeholder until the loop has built the whole script; it is filled
  // in just before the run.
  std::vector<std::string> argv{TAMRIX_TEST_SYSTEM_PYTHON, "-c", "", zip.string()};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Under "python -c", sys.argv[1] is the zip path, so entry i has its name at 2 + 2i and its
    // bytes at 3 + 2i: entry 0 uses 2 and 3, entry 1 uses 4 and 5.
    const std::string a = std::to_string(2 + 2 * i), b = std::to_string(3 + 2 * i);
    script += "i=zipfile.ZipInfo(sys.argv[" + a + "])\n";
    if (entries[i].second.starts_with("->")) {
      // A zip keeps the Unix mode in the upper 16 bits of external_attr, and the content of a link
      // entry is its target. The [2:] drops the "->" marker.
      script += "i.external_attr=(stat.S_IFLNK|0o777)<<16\nz.writestr(i,sys.argv[" + b + "][2:])\n";
    } else {
      script += "i.external_attr=(stat.S_IFREG|0o755)<<16\nz.writestr(i,sys.argv[" + b + "])\n";
    }
    argv.push_back(entries[i].first);
    argv.push_back(entries[i].second);
  }
  script += "z.close()\n";
  argv[2] = script;
  auto ran = process::run(argv);
  // A fatal assertion needs a function returning void, and it leaves this helper only: the calling
  // test goes on.
  ASSERT_TRUE(ran && ran->exit.success()) << (ran ? ran->stderr_text : ran.error());
}

TEST(CudaEngineErrors, DisplayTextAndConfiguration) {
  auto e = cuda_engine_error(Kind::EngineMissing, "/m/vekasr");
  // Log lines must stay out of the text shown to the user. That text is the kind's message,
  // followed by a colon and the detail when there is one.
  e.log_lines = {"[stderr] secret line"};
  EXPECT_EQ(e.display_text(), msg(Kind::EngineMissing) + ": /m/vekasr");
  EXPECT_EQ(cuda_engine_error(Kind::EngineMissing).display_text(),
            i18n::lookup_message("rust.cuda.error.EngineMissing"));
  EXPECT_EQ(cuda_engine_error_kind_name(Kind::Internal), "Internal");
  // Pins the numeric value of the kind, so a kind inserted ahead of it makes this line fail.
  EXPECT_EQ(static_cast<int>(Kind::Internal), 23);
  // 64 threads are cut to 32 and 0 becomes 4, while a count between them such as 12 passes
  // unchanged.
  EXPECT_EQ(cuda_engine_config("/b", 64).threads, 32u);
  EXPECT_EQ(cuda_engine_config("/b", 0).threads, 4u);
  EXPECT_EQ(cuda_engine_config("/b", 12).threads, 12u);
  EXPECT_EQ(cuda_engine_config("/b").startup_limit, std::chrono::seconds(90));
}

TEST(CudaEnginePackage, InstalledCheckOfBothLayouts) {
  auto dir = *fs::PrivateTempDir::create("tamrix-engine-pkg-");
  const auto win = dir.path() / "win";
  // Without the program the detail is its full path. Once the program exists, the detail turns
  // into a "missing=" list of libraries.
  EXPECT_EQ(check_engine_package(win, WINDOWS_ENGINE_PACKAGE).error().detail, (win / "vekasr.exe").string());
  touch(win / "vekasr.exe");
  for (auto lib : {"crispasr.dll", "ggml.dll", "ggml-base.dll", "ggml-cpu.dll", "ggml-cuda.dll"}) touch(win / lib);
  // This name must not satisfy the pattern cudart64_*.dll, because the pattern has to match up to
  // the end of the name. The upper-case names further down do count, so case is ignored.
  touch(win / "cudart64_12.dll.bak");
  touch(win / "cublas64_12.dll");
  touch(win / "CUBLASLT64_12.DLL");
  auto st = check_engine_package(win, WINDOWS_ENGINE_PACKAGE);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, Kind::EngineIncomplete);
  EXPECT_EQ(st.error().detail, "missing=cudart64_*.dll");
  touch(win / "CUDART64_12.DLL");
  EXPECT_TRUE(check_engine_package(win, WINDOWS_ENGINE_PACKAGE));
  // A library with a fixed name is reported by that name, one with a version in its name by its
  // pattern.
  stdfs::remove(win / "ggml.dll");
  EXPECT_EQ(check_engine_package(win, WINDOWS_ENGINE_PACKAGE).error().detail, "missing=ggml.dll");

  EXPECT_FALSE(is_cuda_engine_installed(dir.path()));
  // For the package that is_cuda_engine_installed looks at here, the program file alone is enough;
  // no library is created beside it.
  touch(cuda_engine_package_path(dir.path()) / "vekasr");
  EXPECT_TRUE(is_cuda_engine_installed(dir.path()));
}

TEST(CudaEnginePackage, ModelFileNames) {
  auto dir = *fs::PrivateTempDir::create("tamrix-engine-model-");
  touch(dir.path() / "m.GGUF");
  // Outer spaces are trimmed from the name and the case of the extension is ignored. The returned
  // path is built from the trimmed name.
  EXPECT_EQ(check_engine_model_file(dir.path(), " m.GGUF ").value(), dir.path() / "m.GGUF");
  EXPECT_EQ(check_engine_model_file(dir.path(), "n.gguf").error().kind, Kind::ModelMissing);
  EXPECT_EQ(check_engine_model_file(dir.path(), "n.gguf").error().detail, (dir.path() / "n.gguf").string());
  // A name must be a bare file name ending in .gguf. Separators of both systems, a drive colon and
  // ".." are refused before the question of existence matters: these give InvalidModel without a
  // detail, whereas a well-formed name with no file gives ModelMissing with the full path.
  for (const char* bad : {"../m.gguf", "a/m.gguf", "a\\m.gguf", "c:m.gguf", "m.bin", "/m.gguf", "..", ""}) {
    auto got = check_engine_model_file(dir.path(), bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().kind, Kind::InvalidModel) << bad;
    EXPECT_FALSE(got.error().detail) << bad;
  }
}

CudaGpuCandidate gpu(std::uint32_t index, std::uint64_t score, std::uint64_t total_mib, std::uint64_t free_mib,
                     std::string cc = "8.9") {
  CudaGpuCandidate c;
  c.index = index;
  c.name = "GPU" + std::to_string(index);
  c.compute_capability = std::move(cc);
  c.selector = "GPU-" + std::to_string(index);
  c.performance_score = score;
  // The tables below give memory in MiB while the plan works in bytes; shifting by 20 converts, so
  // 8000 becomes 8000 x 1048576.
  c.total_memory = total_mib << 20;
  c.free_memory = free_mib << 20;
  return c;
}

TEST(CudaGpuPlan, ChoiceRequirementAndDriver) {
  // 1 GiB is 1024 MiB; five quarters of it are 1280, and 768 more (0x30000000 bytes) make 2048.
  // For the largest 64-bit size the expected value is what results when the product by five stops
  // at the maximum before the division by four.
  EXPECT_EQ(cuda_vram_requirement(1ULL << 30) >> 20, 2048u);
  EXPECT_EQ(cuda_vram_requirement(~0ULL), ~0ULL / 4 + 0x30000000ULL);
  struct Case {
    std::string driver;
    std::vector<CudaGpuCandidate> gpus;
    std::optional<std::uint64_t> need_mib;
    std::optional<std::uint32_t> chosen;
    std::optional<Kind> failure;
  };
  // The first five rows fix the ranking: performance score, then total memory, then free memory,
  // then the lower index. 9000 MiB in total beats 5000 MiB free, and a score of 20 beats both. A
  // requirement filters before the ranking: with 2048 MiB needed, the faster card with 1000 MiB
  // free drops out and card 0 is taken.
  const std::vector<Case> cases = {
      {"560.94", {gpu(0, 10, 8000, 4000), gpu(1, 10, 8000, 5000)}, {}, 1, {}},
      {"560.94", {gpu(0, 10, 8000, 5000), gpu(1, 10, 8000, 5000)}, {}, 0, {}},
      {"560.94", {gpu(0, 10, 8000, 5000), gpu(1, 10, 9000, 1000)}, {}, 1, {}},
      {"560.94", {gpu(0, 10, 8000, 5000), gpu(1, 20, 4000, 1000)}, {}, 1, {}},
      {"560.94", {gpu(0, 10, 8000, 5000), gpu(1, 20, 4000, 1000)}, 2048, 0, {}},
      {"560.94", {gpu(0, 10, 8000, 2047)}, 2048, {}, Kind::InsufficientVram},
      {"528.24", {gpu(0, 10, 8000, 5000)}, {}, {}, Kind::NvidiaDriverTooOld},
      {"528.33", {gpu(0, 10, 8000, 5000)}, {}, 0, {}},
      {"560.94", {gpu(0, 10, 8000, 5000, "12.0")}, {}, {}, Kind::NvidiaDriverTooOld},
      {"570.65", {gpu(0, 10, 8000, 5000, "12.0")}, {}, 0, {}},
      {"528", {gpu(0, 10, 8000, 5000)}, {}, {}, Kind::NvidiaDriverTooOld},
      {"abc", {gpu(0, 10, 8000, 5000)}, {}, 0, {}},
      {"560.94", {}, {}, {}, Kind::UnsupportedGpu},
  };
  for (const auto& c : cases) {
    const std::optional<std::uint64_t> need = c.need_mib ? std::optional(*c.need_mib << 20) : std::nullopt;
    // The driver limit depends on the card: 528.33 is enough for capability 8.9 and 528.24 is not,
    // while capability 12.0 is refused on 560.94 and accepted on 570.65. A bare "528" counts as
    // too old, but a version that is no number at all, "abc", does not block the plan.
    auto plan = choose_cuda_gpu({c.driver, c.gpus}, need, std::nullopt);
    if (c.chosen) {
      ASSERT_TRUE(plan) << c.driver << ": " << plan.error().display_text();
      EXPECT_EQ(plan->gpu.index, *c.chosen) << c.driver;
    } else {
      ASSERT_FALSE(plan) << c.driver;
      EXPECT_EQ(plan.error().kind, *c.failure) << c.driver;
    }
  }
  // One MiB short of the requirement. The detail gives the amount needed and then the card with
  // its name, index, free and total memory, all in MiB.
  auto short_of = choose_cuda_gpu({"560.94", {gpu(0, 10, 8000, 2047)}}, 2048ULL << 20, std::nullopt);
  EXPECT_EQ(short_of.error().detail, "required=2048MiB; GPU0 (GPU 0): free=2047MiB, total=8000MiB");
}

TEST(CudaGpuPlan, ReadsTheManagementLibrary) {
  {
    ScopedEnv nvml("TAMRIX_FAKE_NVML", "560.94|Old,8,0,1000,1000,8000,8000,GPU-a|Hopper,9,0,1000,1000,8000,8000,GPU-b");
    // A library that answers but lists no usable card gives the same kind as an empty list does in
    // the table above.
    EXPECT_EQ(plan_cuda_gpu(std::nullopt).error().kind, Kind::UnsupportedGpu);
  }
  {
    ScopedEnv nvml("TAMRIX_FAKE_NVML", "560.94|Old,8,0,1000,1000,8000,8000,GPU-a|RTX,8,9,16384,2520,24576,20000,GPU-c");
    auto plan = plan_cuda_gpu(std::nullopt);
    ASSERT_TRUE(plan) << plan.error().display_text();
    // The first card is passed over, yet the chosen one keeps index 1: the index is the position
    // in the library's list, not among the cards left after filtering.
    EXPECT_EQ(plan->gpu.index, 1u);
    EXPECT_EQ(plan->gpu.selector, "GPU-c");
    // The score is the product of two of the listed numbers: 16384 x 2520 = 41287680. It needs 64
    // bits, since larger factors could pass the 32-bit range.
    EXPECT_EQ(plan->gpu.performance_score, 16384ULL * 2520);
    EXPECT_EQ(plan->driver_version, "560.94");
  }
  ::unsetenv("TAMRIX_FAKE_NVML");
  // With the variable unset the plan reports an unavailable driver, a kind kept apart from a
  // driver that works but has no suitable card.
  EXPECT_EQ(plan_cuda_gpu(std::nullopt).error().kind, Kind::NvidiaDriverUnavailable);
}

TEST(CudaEnginePackage, InstallFromAZip) {
  auto dir = *fs::PrivateTempDir::create("tamrix-engine-zip-");
  const auto base = dir.path();
  const auto zip = cuda_engine_archive_path(base);
  // Lists everything in the model folder, hidden names included. Directory order is unspecified,
  // so comparing with a vector works because one entry is expected each time.
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(base)) names.push_back(e.path().filename().string());
    return names;
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    Kind kind;
    std::string detail_start;
  };
  const std::string folder = "vekasr-linux-x64-cuda12/";
  // The first archive has the program at its root instead of in the package folder, so the program
  // is found missing, and the detail points into the temporary install folder. The second has an
  // entry that climbs out of the folder, the third a link in place of the program.
  const std::vector<Case> cases = {
      {{{"vekasr", "#!/bin/sh\n"}}, Kind::EngineMissing, (base / ".vekasr-cuda-install-").string()},
      {{{folder + "../../evil", "x"}}, Kind::EngineIncomplete, "invalid archive path"},
      {{{folder + "vekasr", "->/bin/sh"}}, Kind::EngineIncomplete, "archive symlink"},
  };
  for (const auto& c : cases) {
    write_zip(zip, c.entries);
    auto st = install_cuda_engine_zip(base, zip);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, c.kind);
    EXPECT_TRUE(st.error().detail.value_or("").starts_with(c.detail_start)) << st.error().display_text();
    // A failed install leaves the archive where it was; a successful one, below, deletes it.
    EXPECT_EQ(leftovers(), std::vector<std::string>{zip.filename().string()}) << "the temporary folder is gone";
  }
  // The entry climbs two levels. Unpacked from a folder inside the base it would land in the base,
  // where the listing would show it; unpacked directly into the base it would land beside it,
  // which this line covers.
  EXPECT_FALSE(stdfs::exists(base.parent_path() / "evil"));

  // An earlier install is replaced as a whole and not merged: this file must be gone afterwards.
  // The new archive also has an entry for the folder itself, which is accepted.
  touch(cuda_engine_package_path(base) / "old-file");
  write_zip(zip, {{folder, ""}, {folder + "vekasr", "#!/bin/sh\necho hi\n"}});
  ASSERT_TRUE(install_cuda_engine_zip(base, zip));
  EXPECT_FALSE(stdfs::exists(zip));
  EXPECT_FALSE(stdfs::exists(cuda_engine_package_path(base) / "old-file"));
  const auto program = cuda_engine_exe_path(cuda_engine_config(base));
  EXPECT_NE(stdfs::status(program).permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
  EXPECT_EQ(leftovers(), std::vector<std::string>{std::string(LINUX_ENGINE_PACKAGE.folder)});

  EXPECT_TRUE(remove_cuda_engine_package(cuda_engine_package_path(base)));
  EXPECT_TRUE(remove_cuda_engine_package(cuda_engine_package_path(base)));  // nothing there
  // A plain file where the package folder belongs is an error for the removal, unlike a path with
  // nothing there.
  touch(cuda_engine_package_path(base));
  EXPECT_EQ(remove_cuda_engine_package(cuda_engine_package_path(base)).error().kind, Kind::EngineIncomplete);
}

TEST(CudaEngineHelpers, AudioBackendLanguageReplyAndClassification) {
  auto dir = *fs::PrivateTempDir::create("tamrix-engine-helpers-");
  const auto mono = dir.path() / "mono.wav";
  const auto stereo = dir.path() / "stereo.wav";
  const auto empty = dir.path() / "empty.wav";
  // 16000 samples at 16000 Hz last exactly 1.0 s, the duration expected below.
  ASSERT_TRUE(fs::atomic_write(mono, wav::mono_float_wav_bytes(std::vector<float>(16000, 0.f), 16000)));
  // The project's writer used above makes mono files, so the stereo one comes from ffmpeg. Its
  // rate is right, which leaves the two channels as the reason for the refusal.
  auto made = process::run(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=stereo", "-t", "1", "-y", stereo.string()});
  ASSERT_TRUE(made && made->exit.success());
  touch(empty, "");
  EXPECT_DOUBLE_EQ(wav_duration_seconds(mono).value(), 1.0);
  EXPECT_EQ(wav_duration_seconds(stereo).error().detail, "sample_rate=16000, channels=2");
  EXPECT_FALSE(wav_duration_seconds(empty).error().detail);
  EXPECT_EQ(wav_duration_seconds(dir.path()).error().kind, Kind::InvalidAudio);

  // The name is trimmed and lower-cased, and a model size after the family name is dropped. An
  // unknown name comes back trimmed in the detail.
  EXPECT_EQ(normalize_engine_backend(" QWEN3-1.7B ").value(), "qwen3");
  EXPECT_EQ(normalize_engine_backend("Parakeet").value(), "parakeet");
  EXPECT_EQ(normalize_engine_backend(" whisper ").error().detail, "whisper");
  // No language means "zh". A given one keeps its case and its hyphen or underscore and loses only
  // outer spaces; a space or dot inside it, or seventeen letters, is refused.
  EXPECT_EQ(normalize_engine_language(std::nullopt).value(), "zh");
  EXPECT_EQ(normalize_engine_language(" zh-CN ").value(), "zh-CN");
  EXPECT_EQ(normalize_engine_language("yue_HK").value(), "yue_HK");
  for (const char* bad : {"abcdefghijklmnopq", "zh CN", "", "zh.CN"})
    EXPECT_EQ(normalize_engine_language(std::string(bad)).error().kind, Kind::InvalidLanguage) << bad;

  // 0xE9 on its own opens a three-byte UTF-8 sequence that never continues. It sits at offset 12
  // of the 15 bytes, and the error is noticed at 13, where a continuation byte should follow. The
  // repair puts U+FFFD (EF BF BD) in its place and leaves a note for the log.
  auto repaired = parse_engine_reply("{\"text\":\"caf\xe9\"}");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->reply.text, "caf\xEF\xBF\xBD");
  ASSERT_TRUE(repaired->repair_note);
  EXPECT_NE(repaired->repair_note->find("; body_len=15; error_offset~=13; body_hex_context[0..15]=7b 22 74"),
            std::string::npos)
      << *repaired->repair_note;
  // Segments may be absent and then count as empty, but the text is required: without it the
  // second attempt on repaired bytes fails too, and the error says so. A key given twice is
  // refused instead of letting one value win.
  EXPECT_TRUE(parse_engine_reply(R"({"text":"a"})")->reply.segments.empty());
  EXPECT_NE(parse_engine_reply(R"({"segments":[]})").error().find("lossy_utf8_retry_error="), std::string::npos);
  EXPECT_FALSE(parse_engine_reply(R"({"text":"a","text":"b"})"));

  const auto timeout = cuda_engine_error(Kind::StartupTimeout);
  // The server's own output can name a better cause than the symptom seen from outside. When a
  // line matches, the kind changes and the text of the original error becomes the detail; when
  // none matches, the original kind stays.
  auto classified =
      classify_engine_failure(timeout, {"[stderr] CUDA error 803: system has unsupported display driver"});
  EXPECT_EQ(classified.kind, Kind::CudaDriverMismatch);
  EXPECT_EQ(classified.detail, timeout.display_text());
  EXPECT_EQ(classified.log_lines.size(), 1u);
  EXPECT_EQ(classify_engine_failure(timeout, {"[stdout] fine"}).kind, Kind::StartupTimeout);
  EXPECT_EQ(classify_engine_failure(timeout, {"x", "CUBLAS_STATUS_ALLOC_FAILED"}).kind, Kind::CudaOutOfMemory);

  RecentLines lines;
  for (int i = 0; i < 1000; ++i) lines.push(std::to_string(i));
  const auto kept = lines.copy();
  // The buffer holds the latest 400 lines: of 0 to 999 the first 600 are pushed out, so "600" is
  // now the oldest.
  ASSERT_EQ(kept.size(), 400u);
  EXPECT_EQ(kept.front(), "600");
  EXPECT_EQ(kept.back(), "999");
  EXPECT_GT(find_free_local_port().value(), 0);
}

// A model folder holding the tiny model, the CTC vocabulary and the scripted engine as the package.
class CudaEngineServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace(*fs::PrivateTempDir::create("tamrix-engine-server-"));
    models_ = dir_->path() / "models";
    stdfs::create_directories(models_);
    sk::write_tiny_whisper_model(models_ / "qwen3-asr-0.6b-q8_0.gguf");
    write_vocabulary_gguf(models_ / "wav2vec2-xlsr-en-q8_0.gguf", oracle_tokens());
    const auto program = cuda_engine_exe_path(cuda_engine_config(models_));
    stdfs::create_directories(program.parent_path());
    stdfs::copy_file(stdfs::path(TAMRIX_SOURCE_DIR) / "tests/asr/fake_engine.py", program);
    // The copy must be executable, whatever mode the script has in the source tree.
    stdfs::permissions(program, stdfs::perms::owner_all);
    audio_ = dir_->path() / "chunk.wav";
    ASSERT_TRUE(fs::atomic_write(audio_, wav::mono_float_wav_bytes(std::vector<float>(8000, 0.1f), 16000)));
    starts_ = dir_->path() / "starts.txt";
    // Held by pointer in the fixture so that both settings last until TearDown. A child process
    // gets its environment when it is started, so they must be in place before the first request.
    env_.emplace_back(std::make_unique<ScopedEnv>("TAMRIX_FAKE_ENGINE_STARTS", starts_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("TAMRIX_FAKE_NVML", "560.94|RTX,8,9,16384,2520,24576,2000,GPU-c"));
  }
  void TearDown() override {
    // The server is shared by the whole process and would outlive the test. It is stopped while
    // its settings and its model folder still exist.
    stop_cuda_engine();
    env_.clear();
  }
  // One line per server start, beginning with the process id, which is why std::stoi can read it
  // directly. Before the first start there is no file and the result is empty.
  std::vector<std::string> starts() const {
    std::ifstream in(starts_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  CudaResult<CudaEngineTranscription> ask(const std::string& backend = "qwen3") {
    // The context is asked for anew on each call and the test keeps none, so a server reused
    // between two calls is one the engine code itself has kept.
    auto ctx = get_cuda_engine_context(models_);
    if (!ctx) return std::unexpected(ctx.error());
    return transcribe_with_cuda_engine(*ctx, {"qwen3-asr-0.6b-q8_0.gguf", backend, audio_, "en"});
  }
  std::optional<fs::PrivateTempDir> dir_;
  stdfs::path models_, audio_, starts_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(CudaEngineServerTest, ReusesTheServerUntilTheBackendChangesAndStopsIt) {
  ScopedEnv mode("TAMRIX_FAKE_ENGINE", "text:hello world");
  auto first = ask();
  ASSERT_TRUE(first) << first.error().display_text();
  EXPECT_EQ(first->text, "hello world");
  ASSERT_EQ(first->segments.size(), 1u);
  ASSERT_TRUE(ask());
  EXPECT_EQ(starts().size(), 1u) << "the second request reuses the running server";
  // The model file is the same as before; the changed backend alone calls for a new server.
  ASSERT_TRUE(ask("parakeet"));
  ASSERT_EQ(starts().size(), 2u);
  const pid_t pid = std::stoi(starts().back());
  EXPECT_TRUE(starts().back().ends_with(" parakeet"));
  stop_cuda_engine();
  // Signal 0 sends nothing and just tests whether the process exists. A child that has ended but
  // was not waited for still exists for kill, so this also shows that the stop has reaped it.
  EXPECT_NE(::kill(pid, 0), 0) << "no server outlives the stop";
}

TEST_F(CudaEngineServerTest, FailuresOfTheServer) {
  struct Case {
    std::string mode;
    Kind kind;
    std::string detail_part;
  };
  // Both HTTP errors carry the server's message into the detail, and the oversized reply names the
  // 16777216-byte limit. In the last row the log decides the kind, so the message of the process
  // exit moves into the detail.
  const std::vector<Case> cases = {
      {"status:500", Kind::TranscriptionFailed, "engine says no"},
      {"status:404", Kind::TranscriptionFailed, "engine says no"},
      {"huge", Kind::InvalidResponse, "16777216"},
      {"oom", Kind::CudaOutOfMemory, msg(Kind::ProcessExited)},
  };
  for (const auto& c : cases) {
    ScopedEnv mode("TAMRIX_FAKE_ENGINE", c.mode);
    // A running server keeps the environment it was started with. Without this stop the next
    // request would reach the old server, still in the previous mode.
    stop_cuda_engine();
    auto got = ask();
    ASSERT_FALSE(got) << c.mode;
    EXPECT_EQ(got.error().kind, c.kind) << c.mode << ": " << got.error().display_text();
    EXPECT_NE(got.error().detail.value_or("").find(c.detail_part), std::string::npos) << got.error().display_text();
  }
  ScopedEnv mode("TAMRIX_FAKE_ENGINE", "badutf8");
  stop_cuda_engine();
  auto repaired = ask();
  ASSERT_TRUE(repaired) << repaired.error().display_text();
  EXPECT_EQ(repaired->text, "caf\xEF\xBF\xBD ok");
}

TEST_F(CudaEngineServerTest, TheRealServerProgramAnswersOnlyWithItsKey) {
  // Our own engine program, built beside the tests, on the tiny model.
  const stdfs::path program = stdfs::path(TAMRIX_BINARY_DIR) / "engine" / "vekasr-linux-x64-cuda12" / "vekasr";
  ASSERT_TRUE(stdfs::exists(program));
  // SetUp has already put the scripted engine at this path, so the copy has to overwrite it.
  stdfs::copy_file(program, cuda_engine_exe_path(cuda_engine_config(models_)), stdfs::copy_options::overwrite_existing);
  const stdfs::path engine_tmp = dir_->path() / "engine-tmp";
  stdfs::create_directories(engine_tmp);
  {
    // The server inherits this folder as its temporary folder, so whatever it leaves behind shows
    // up there and nowhere else.
    ScopedEnv tmp("TMPDIR", engine_tmp.string());
    auto got = ask();
    ASSERT_TRUE(got) << got.error().display_text();
    for (const auto& s : got->segments) EXPECT_LE(s.start, s.end);
    stop_cuda_engine();
  }
  EXPECT_TRUE(stdfs::is_empty(engine_tmp)) << "a server stopped with SIGKILL leaves nothing in the temporary folder";

  auto port = find_free_local_port();
  process::SpawnOptions opts;
  opts.env = {{"CRISPASR_API_KEYS", "k1"}};
  auto child = process::Child::spawn({program.string(), "--server", "--model",
                                      (models_ / "qwen3-asr-0.6b-q8_0.gguf").string(), "--port", std::to_string(*port)},
                                     opts);
  ASSERT_TRUE(child);
  const std::string base = "http://127.0.0.1:" + std::to_string(*port);
  // However long the program takes to load (a busy disk can make it minutes), it answers or ends.
  const auto running = [&] {
    // try_wait succeeds with an empty value while the child runs. A failed call counts as not
    // running, so the loop below cannot spin for ever on it.
    auto ended = child->try_wait();
    return ended && !*ended;
  };
  while (!probe_cuda_engine_health(base) && running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop also ends when the program has died; this second probe tells the two outcomes apart.
  ASSERT_TRUE(probe_cuda_engine_health(base));
  // The request carries no key and gets 401, although the health probe, which is given no key
  // either, was answered.
  auto refused = process::run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-F", "file=@" + audio_.string(),
                               base + "/v1/audio/transcriptions"});
  ASSERT_TRUE(refused);
  EXPECT_EQ(text::trim(refused->stdout_text), "401");
  child->kill(SIGTERM);
  // Waiting after the signal reaps the child, so it is gone before the next program starts.
  child->wait();

  opts.env = {};
  ScopedEnv no_keys("CRISPASR_API_KEYS", "");
  auto keyless = process::run({program.string(), "--server", "--model", "m.gguf", "--port", "1"}, {}, opts);
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->exit.code, 2) << "a server without a key refuses to start";
}

// Our own server program held after binding its port: it takes the health probe's connection and never
// answers, as a server still loading its model does. A stop asked once the start is under way, by the
// road's pause flag or from elsewhere (the exit's stop), ends the start: the road ends, the starting
// child is gone, and a later start works.
TEST_F(CudaEngineServerTest, AStopEndsAStartUnderWay) {
  stdfs::copy_file(TAMRIX_TEST_HELD_ENGINE, cuda_engine_exe_path(cuda_engine_config(models_)),
                   stdfs::copy_options::overwrite_existing);
  // While this file exists the server stays held after binding its port. Removing it near the end
  // lets the last start go through.
  const auto hold = dir_->path() / "hold";
  ScopedEnv held("TAMRIX_TEST_ENGINE_HOLD", hold.string());
  ScopedEnv started("TAMRIX_TEST_ENGINE_STARTS", starts_.string());
  ScopedEnv model_dir("TAMRIX_MODEL_DIR", models_.string());
  auto speech = sk::make_speech(dir_->path(), {"The quick brown fox."}, "en-us", 2.5);

  struct Case {
    const char* stop;
    bool by_pause_flag;
    std::string outcome;
  };
  // The two stops end differently for the user: the pause flag gives the bare paused text, while a
  // stop from elsewhere shows up as a failed transcription with the server unavailable.
  const std::vector<Case> cases = {
      {"the task's pause flag", true, std::string(TASK_PAUSED)},
      {"a stop from elsewhere", false, transcription_failed_text(msg(Kind::ServerUnavailable))},
  };
  for (const auto& c : cases) {
    std::ofstream(hold) << "held";
    // The starts file grows over both cases, so a new start is recognised by the count passing
    // this value.
    const std::size_t before = starts().size();
    std::atomic<bool> pause = false;
    LocalTranscriptionInput in;
    in.media_path = speech.wav;
    in.model = "qwen3-asr-0.6b-q8_0";
    in.language = "en";
    in.enable_cuda = true;
    in.vad_ranges = speech.speech_spans;
    in.stop = &pause;
    // The thread uses the input and the pause flag by reference. Both are declared earlier and so
    // outlive the future, whose destructor waits for a thread started by std::async.
    auto road = std::async(std::launch::async, [&] { return transcribe_with_crispasr_worker(in); });
    // Under way: the server has bound its port and is held there.
    while (starts().size() == before && road.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    // The wait above also ends when the road finishes early. Without this check the line after it
    // would read a process id that was never written.
    if (starts().size() == before) {
      auto early = road.get();
      FAIL() << c.stop << ": the road ended before its server started: " << (early ? "" : early.error());
    }
    const pid_t pid = std::stoi(starts().back());

    std::future<void> stopping;
    if (c.by_pause_flag) {
      pause = true;
    } else {
      // Run on a thread of its own, so that a stop which itself waits for the start is noticed by
      // the time limit and does not block the test.
      stopping = std::async(std::launch::async, [] { stop_cuda_engine(); });
    }
    // A guard, not a measure: the start-up limit is 90 s, so a road still running at 30 s is waiting it
    // out; the held server is then ended here so that the test ends.
    const bool ended = road.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
                       (!stopping.valid() || stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    EXPECT_TRUE(ended) << c.stop << " waited for the start";
    // Ending the held server by hand lets the road return, since the get below has no time limit.
    if (!ended) ::kill(pid, SIGKILL);
    auto got = road.get();
    if (stopping.valid()) stopping.get();
    ASSERT_FALSE(got) << c.stop;
    EXPECT_EQ(got.error(), c.outcome) << c.stop;
    EXPECT_NE(::kill(pid, 0), 0) << c.stop << ": the starting server is gone";
    // The interrupted road must not answer the lost server by starting another one.
    EXPECT_EQ(starts().size(), before + 1) << c.stop << ": nothing started again";
  }

  stdfs::remove(hold);
  auto later = ask();
  ASSERT_TRUE(later) << later.error().display_text();
  // One start from each of the two cases and one from this request.
  ASSERT_EQ(starts().size(), 3u);
  const pid_t pid = std::stoi(starts().back());
  EXPECT_EQ(::kill(pid, 0), 0) << "the later start's server runs";
  stop_cuda_engine();
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(CudaEngineServerTest, TheGpuRoadOfLocalTranscription) {
  ScopedEnv model_dir("TAMRIX_MODEL_DIR", models_.string());
  // The function set below works in this process only; an environment variable also reaches child
  // processes.
  ScopedEnv oracle("TAMRIX_TEST_CTC_ORACLE", "1");
  ScopedEnv mode("TAMRIX_FAKE_ENGINE", "text:the quick brown fox");
  set_ctc_score_source(energy_oracle_scores);
  auto speech = sk::make_speech(dir_->path(), {"The quick brown fox.", "The quick brown fox."}, "en-us", 2.5);

  // Little free memory: recognised first, aligned afterwards in this process. Much: side by side.
  // Each chunk is sent from a thread of its own; one server serves every chunk of a road.
  std::size_t roads = 0;
  for (const char* nvml :
       {"560.94|RTX,8,9,16384,2520,24576,2000,GPU-c", "560.94|RTX,8,9,16384,2520,24576,24000,GPU-c"}) {
    // The two runs differ in free memory alone, 2000 against 24000, and must give the same
    // segments, times and progress.
    ScopedEnv gpus("TAMRIX_FAKE_NVML", nvml);
    tamrix::testing::RecordingSink events;
    LocalTranscriptionInput in;
    in.app = &events;
    in.media_path = speech.wav;
    in.model = "qwen3-asr-0.6b-q8_0";
    in.language = "en";
    in.enable_cuda = true;
    in.vad_ranges = speech.speech_spans;
    auto got = transcribe_with_crispasr_worker(in);
    ASSERT_TRUE(got) << nvml << ": " << got.error();
    ASSERT_EQ(got->segments.size(), 2u) << nvml;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(got->segments[i].text, "the quick brown fox");
      ASSERT_TRUE(got->segments[i].words);
      // Word times are in recording time, not relative to the chunk: the second segment has to lie
      // near the second span. 0.3 s of slack is allowed on either side.
      EXPECT_GE(got->segments[i].words->front().start, speech.speech_spans[i].first - 0.3) << nvml;
      EXPECT_LE(got->segments[i].words->back().end, speech.speech_spans[i].second + 0.3) << nvml;
    }
    EXPECT_EQ(events.numbers("transcription-progress"), (std::vector<int>{45, 70, 95})) << nvml;
    // The file keeps the lines of earlier roads, so one start per road means one line after the
    // first and two after the second.
    EXPECT_EQ(starts().size(), ++roads) << nvml << ": one server start per road";
    for (const auto& line : starts()) EXPECT_NE(::kill(std::stoi(line), 0), 0) << "the road stops its server";
  }
  // The score source is global to the process and would otherwise stay replaced for the tests that
  // follow.
  set_ctc_score_source(nullptr);

  // Without the package the road fails with the transcription-failed text and the missing-engine text.
  stdfs::remove_all(cuda_engine_package_path(models_));
  LocalTranscriptionInput in;
  in.media_path = speech.wav;
  in.model = "qwen3-asr-0.6b-q8_0";
  in.language = "en";
  in.enable_cuda = true;
  auto missing = transcribe_with_crispasr_worker(in);
  ASSERT_FALSE(missing);
  // Compared by its beginning, because a detail such as the missing path may follow the message.
  EXPECT_TRUE(missing.error().starts_with(transcription_failed_text(msg(Kind::EngineMissing)))) << missing.error();
}

}  // namespace
}  // namespace tamrix::asr_test
