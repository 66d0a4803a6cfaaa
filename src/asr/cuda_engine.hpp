// The GPU engine: an engine package the user installs from a zip archive into the local model folder,
// and its speech server program, started as a child on a free loopback port and asked over HTTP.
//
// The package. On this platform it is the folder "vekasr-linux-x64-cuda12" holding the program
// "vekasr" (the Windows build's package is "vekasr-windows-x64-cuda12" with "vekasr.exe" and its CUDA
// libraries; both layouts are kept in one table so the same rules check either). It counts as
// installed only when its installed check passes.
//
// The server. One process-wide engine context per model folder holds at most one running server; the
// server is reused while the back-end and the model stay the same and stopped at the end of every GPU
// transcription, before the package is replaced or removed, and at exit. Each start makes a new random
// key, given to the server in its environment and sent as a bearer token; it is never logged. The
// server dies with the application (it is killed when its parent ends).
//
// Every failure is one CudaEngineError whose message is the catalogue text of "rust.cuda.error." + its
// kind's name. Diagnostic lines go to standard error with the tag "[vekasr-cuda]".
//
// Thread-safety: the engine state and each context are guarded by their own locks; transcription calls
// on one context run one at a time; a stop may end a server while a request is in flight (the request
// then fails), and it ends a server still starting instead of waiting for its start (the start fails).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "asr/worker_messages.hpp"
#include "settings/app_paths.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// ---- errors and configuration

enum class CudaEngineErrorKind : std::uint8_t {
  UnsupportedPlatform,
  EngineMissing,
  EngineIncomplete,
  InvalidModel,
  UnsupportedBackend,
  ModelMissing,
  InvalidAudio,
  InvalidLanguage,
  NvidiaDriverUnavailable,
  NvidiaDriverTooOld,
  UnsupportedGpu,
  InsufficientVram,
  PortUnavailable,
  ProcessSpawnFailed,
  ProcessExited,
  StartupTimeout,
  ServerUnavailable,
  RequestTimeout,
  TranscriptionFailed,
  CudaOutOfMemory,
  CudaDriverMismatch,
  CudaKernelUnsupported,
  InvalidResponse,
  Internal,
};

std::string_view cuda_engine_error_kind_name(CudaEngineErrorKind kind);

struct CudaEngineError {
  std::string message;
  std::vector<std::string> log_lines;  // the server's last output lines; never part of the display text
  std::optional<std::string> detail;
  CudaEngineErrorKind kind = CudaEngineErrorKind::Internal;
  // The message, then ": " and the detail when there is one.
  std::string display_text() const;
};

// The kind's message in the current message language, no detail, no log lines.
CudaEngineError cuda_engine_error(CudaEngineErrorKind kind);
CudaEngineError cuda_engine_error(CudaEngineErrorKind kind, std::string detail);
CudaEngineError with_log_lines(CudaEngineError error, std::vector<std::string> lines);

template <class T>
using CudaResult = std::expected<T, CudaEngineError>;
using CudaStatus = std::expected<void, CudaEngineError>;

struct CudaEngineConfig {
  std::filesystem::path base_folder;
  std::chrono::seconds startup_limit{90};
  std::chrono::seconds request_limit{120};
  std::uint32_t threads = 4;
};
// Threads: the logical processors (`logical` when given, else the system's count), at most 32; 4 for 0.
CudaEngineConfig cuda_engine_config(std::filesystem::path base_folder, std::optional<unsigned> logical = std::nullopt);

// ---- the package

struct EnginePackageLayout {
  std::string_view folder;
  std::string_view program;
  std::span<const std::string_view> libraries;         // each a regular file in the package folder
  std::span<const std::string_view> library_prefixes;  // at least one entry per prefix (ASCII case-insensitive)
  std::string_view library_suffix;
};
extern const EnginePackageLayout WINDOWS_ENGINE_PACKAGE;
extern const EnginePackageLayout LINUX_ENGINE_PACKAGE;
// The layout of this platform's package.
const EnginePackageLayout& engine_package_layout();

// The local model folder: the configured model folder, else the data folder's "models"; the Internal
// message text when neither exists.
Result<std::filesystem::path> resolve_engine_base_folder(const settings::AppPaths& app);
std::filesystem::path cuda_engine_package_path(const std::filesystem::path& base_folder);
std::filesystem::path cuda_engine_exe_path(const CudaEngineConfig& config);
std::filesystem::path cuda_engine_archive_path(const std::filesystem::path& base_folder);

// The installed check of one package folder against a layout.
CudaStatus check_engine_package(const std::filesystem::path& package_folder, const EnginePackageLayout& layout);
CudaStatus check_cuda_engine_installed(const CudaEngineConfig& config);
bool is_cuda_engine_installed(const std::filesystem::path& base_folder);
// The model path inside the base folder: one plain "*.gguf" file name (InvalidModel), existing (ModelMissing).
CudaResult<std::filesystem::path> check_engine_model_file(const std::filesystem::path& base_folder,
                                                          std::string_view model_file_name);

struct CudaGpuCandidate {
  std::string name;
  std::string compute_capability;  // "8.9"
  std::string selector;            // UUID, else the index in decimal
  std::uint64_t total_memory = 0;
  std::uint64_t free_memory = 0;
  std::uint64_t performance_score = 0;  // cores × maximum SM clock (MHz)
  std::uint32_t index = 0;
  std::uint32_t cuda_cores = 0;
  std::uint32_t max_sm_clock_mhz = 0;
  bool operator==(const CudaGpuCandidate&) const = default;
};

struct CudaGpuPlan {
  std::optional<std::uint64_t> vram_requirement;
  std::string driver_version;
  CudaGpuCandidate gpu;
  std::optional<std::filesystem::path> model_path;
};

// What the management library reports: the driver version and the devices of a supported compute
// capability (7.5, 8.6, 8.9, 12.0), each also written to standard error.
struct NvidiaReport {
  std::string driver_version;
  std::vector<CudaGpuCandidate> candidates;
};
CudaResult<NvidiaReport> read_nvidia_report();
// file size × 5 / 4 (saturating) + 768 MiB.
std::uint64_t cuda_vram_requirement(std::uint64_t model_file_size);
// The choice among the reported candidates and the driver check.
CudaResult<CudaGpuPlan> choose_cuda_gpu(const NvidiaReport& report, std::optional<std::uint64_t> requirement,
                                        std::optional<std::filesystem::path> model_path);
CudaResult<CudaGpuPlan> plan_cuda_gpu(const std::optional<std::filesystem::path>& model_path);
CudaResult<CudaGpuPlan> check_cuda_engine_usable(const CudaEngineConfig& config,
                                                 const std::optional<std::string>& model_file_name);

// Unpacks the archive into a private folder beside the package, checks it, and moves it into place;
// the archive is deleted after a successful install.
CudaStatus install_cuda_engine_zip(const std::filesystem::path& base_folder, const std::filesystem::path& archive);
// Symbolic links are skipped; the first failure ends the copy.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
// Nothing to do when nothing is there; a folder is removed whole; anything else is EngineIncomplete.
CudaStatus remove_cuda_engine_package(const std::filesystem::path& package_folder);

// The three commands.
Result<bool> is_vekasr_cuda_engine_installed(const settings::AppPaths& app);
Result<void> install_vekasr_cuda_engine_zip(const settings::AppPaths& app, const std::string& zip_path);
Result<void> delete_vekasr_cuda_engine(const settings::AppPaths& app);

// ---- server helpers

inline constexpr std::size_t ENGINE_OUTPUT_LINES = 400;

// The server's recent output lines, shared by its two readers and the stop and failure paths.
class RecentLines {
 public:
  void push(std::string line);
  std::vector<std::string> copy() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::string> lines_;
};

CudaResult<std::uint16_t> find_free_local_port();
// Seconds of a mono 16 kHz WAV of 1 byte to 64 MiB.
CudaResult<double> wav_duration_seconds(const std::filesystem::path& path);
CudaResult<std::string> normalize_engine_backend(std::string_view text);
CudaResult<std::string> normalize_engine_language(const std::optional<std::string>& text);

// The server's reply record.
using CudaEngineTranscription = ServerResponse;
struct ParsedEngineReply {
  CudaEngineTranscription reply;
  std::optional<std::string> repair_note;
};
// The reply, repaired once when it holds invalid UTF-8; the diagnostic text otherwise.
Result<ParsedEngineReply> parse_engine_reply(std::string_view body);
CudaEngineError classify_engine_failure(const CudaEngineError& error, const std::vector<std::string>& lines);

// ---- the server

struct CudaEngineRequest {
  std::string model;  // a bare file name inside the base folder
  std::string backend;
  std::filesystem::path audio_path;
  std::optional<std::string> language;
  // The caller's pause flag: raised while the server starts, the start ends (looked at every 100 ms).
  const std::atomic<bool>* stop = nullptr;
};

struct CudaEngineServer;
struct CudaEngineStartWatch;

class CudaEngineContext {
 public:
  explicit CudaEngineContext(CudaEngineConfig config);
  ~CudaEngineContext();
  const CudaEngineConfig config;

 private:
  friend CudaResult<CudaEngineTranscription> transcribe_with_cuda_engine(const std::shared_ptr<CudaEngineContext>&,
                                                                         const CudaEngineRequest&);
  friend void stop_cuda_engine_context(CudaEngineContext& context);
  std::mutex request_lock_;
  std::mutex slot_lock_;
  std::unique_ptr<CudaEngineServer> server_;
  // The start under way, reachable by a stop without the slot lock, which the start holds throughout.
  std::unique_ptr<CudaEngineStartWatch> start_watch_;
};

// The context of this base folder, replacing (and stopping) one kept for another folder.
CudaResult<std::shared_ptr<CudaEngineContext>> get_cuda_engine_context(const std::filesystem::path& base_folder);
CudaResult<CudaEngineTranscription> transcribe_with_cuda_engine(const std::shared_ptr<CudaEngineContext>& context,
                                                                const CudaEngineRequest& request);
// Empties the engine state and stops its server; harmless when nothing runs. Also the exit step.
void stop_cuda_engine();
void stop_cuda_engine_context(CudaEngineContext& context);
// GET /health within 1 s, healthy on 2xx.
bool probe_cuda_engine_health(const std::string& base_url);

}  // namespace tamrix::asr
