/*
 * Installs, checks and runs a local CUDA speech server and sends it WAV files to transcribe. A
 * request passes its input checks, reuses or starts the server process on a GPU picked through
 * NVML, posts the audio over loopback HTTP and parses the JSON reply. One context per process,
 * keyed by base folder, owns the server; its request lock runs transcriptions one at a time and
 * its slot lock guards the server record. A stop goes through a separate start watch, so it can
 * end a start that still holds the slot lock. Installing or deleting the package stops the server
 * first.
 */
#include "asr/cuda_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "asr/model_files.hpp"
#include "asr/nvml.hpp"
#include "asr/speech_utils.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/http_client.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"
#include "support/zip_extract.hpp"

namespace tamrix::asr {
namespace stdfs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = 1024ULL * 1024ULL;
// Upper limit on the WAV file as a whole, header included; wav_duration_seconds refuses a larger
// file before its header is parsed.
constexpr std::uint64_t MAX_ENGINE_AUDIO_BYTES = 64 * MIB;
// Limit on the reply body given to the HTTP client; a longer reply ends as InvalidResponse.
constexpr std::size_t MAX_REPLY_BYTES = 16 * MIB;

// The line is built whole and written with one call, so output from the reader thread and from
// request threads does not mix within a line.
void cuda_diagnostic(const std::string& line) { std::fputs(("[vekasr-cuda] " + line + "\n").c_str(), stderr); }

// Indexed by the numeric value of the error kind, so the order here must follow the enum's
// declaration and a new kind needs its name at the same position. The names are also the tails of
// the message keys looked up in cuda_engine_error, so renaming one here loses its translated text.
constexpr std::array<std::string_view, 24> KIND_NAMES = {
    "UnsupportedPlatform",     "EngineMissing",         "EngineIncomplete",    "InvalidModel",
    "UnsupportedBackend",      "ModelMissing",          "InvalidAudio",        "InvalidLanguage",
    "NvidiaDriverUnavailable", "NvidiaDriverTooOld",    "UnsupportedGpu",      "InsufficientVram",
    "PortUnavailable",         "ProcessSpawnFailed",    "ProcessExited",       "StartupTimeout",
    "ServerUnavailable",       "RequestTimeout",        "TranscriptionFailed", "CudaOutOfMemory",
    "CudaDriverMismatch",      "CudaKernelUnsupported", "InvalidResponse",     "Internal",
};

using Kind = CudaEngineErrorKind;

// Returns the bare unexpected value, which converts to CudaStatus and to a CudaResult of whatever
// type the caller returns.
std::unexpected<CudaEngineError> fail(Kind kind) { return std::unexpected(cuda_engine_error(kind)); }
std::unexpected<CudaEngineError> fail(Kind kind, std::string detail) {
  return std::unexpected(cuda_engine_error(kind, std::move(detail)));
}

std::string ec_text(const std::error_code& ec) { return ec.message(); }

constexpr std::array<std::string_view, 5> WINDOWS_LIBRARIES = {"crispasr.dll", "ggml.dll", "ggml-base.dll",
                                                               "ggml-cpu.dll", "ggml-cuda.dll"};
// These libraries carry a version in their file names, so they are matched by prefix and suffix.
// The prefixes must stay lower-case, because check_engine_package lowers the names it finds before
// it compares.
constexpr std::array<std::string_view, 3> WINDOWS_PREFIXES = {"cudart64_", "cublas64_", "cublaslt64_"};

}  // namespace

// ---- errors and configuration

std::string_view cuda_engine_error_kind_name(CudaEngineErrorKind kind) {
  return KIND_NAMES[static_cast<std::size_t>(kind)];
}

// Gives "message: detail" when a detail is set, otherwise the translated message alone.
std::string CudaEngineError::display_text() const { return detail ? message + ": " + *detail : message; }

// The message is looked up when the error is made, so it keeps the text found at that moment.
// EngineMissing, for example, uses the key "rust.cuda.error.EngineMissing".
CudaEngineError cuda_engine_error(CudaEngineErrorKind kind) {
  CudaEngineError e;
  e.kind = kind;
  e.message = i18n::lookup_message("rust.cuda.error." + std::string(cuda_engine_error_kind_name(kind)));
  return e;
}

CudaEngineError cuda_engine_error(CudaEngineErrorKind kind, std::string detail) {
  CudaEngineError e = cuda_engine_error(kind);
  e.detail = std::move(detail);
  return e;
}

// Replaces lines already attached to the error; it does not append to them.
CudaEngineError with_log_lines(CudaEngineError error, std::vector<std::string> lines) {
  error.log_lines = std::move(lines);
  return error;
}

CudaEngineConfig cuda_engine_config(stdfs::path base_folder, std::optional<unsigned> logical) {
  CudaEngineConfig c;
  c.base_folder = std::move(base_folder);
  // hardware_concurrency may return 0 when the count is unknown. Both that and an explicit 0
  // become 4 threads, and larger counts are capped: 64 logical processors give 32, 12 give 12.
  const unsigned n = logical.value_or(std::thread::hardware_concurrency());
  c.threads = n == 0 ? 4 : std::min(n, 32U);
  return c;
}

// ---- the package

const EnginePackageLayout WINDOWS_ENGINE_PACKAGE{"vekasr-windows-x64-cuda12", "vekasr.exe", WINDOWS_LIBRARIES,
                                                 WINDOWS_PREFIXES, ".dll"};
// Our server program carries the speech kit inside itself, ggml's libraries and CPU modules beside it: only the
// program is checked.
const EnginePackageLayout LINUX_ENGINE_PACKAGE{"vekasr-linux-x64-cuda12", "vekasr", {}, {}, ".so"};

const EnginePackageLayout& engine_package_layout() { return LINUX_ENGINE_PACKAGE; }

// The configured model folder wins over the application's local one; the engine package therefore
// lies beside the models. With neither folder the failure carries the Internal message.
Result<stdfs::path> resolve_engine_base_folder(const settings::AppPaths& app) {
  if (auto configured = configured_model_dir(app)) return *configured;
  if (auto local = app_local_model_dir(app)) return *local;
  return failure(i18n::lookup_message("rust.cuda.error.Internal"));
}

stdfs::path cuda_engine_package_path(const stdfs::path& base_folder) {
  return base_folder / std::string(engine_package_layout().folder);
}

stdfs::path cuda_engine_exe_path(const CudaEngineConfig& config) {
  return cuda_engine_package_path(config.base_folder) / std::string(engine_package_layout().program);
}

// The archive is expected in the base folder under the package folder's name plus ".zip";
// install_vekasr_cuda_engine_zip accepts no other path.
stdfs::path cuda_engine_archive_path(const stdfs::path& base_folder) {
  return base_folder / (std::string(engine_package_layout().folder) + ".zip");
}

// A missing program is EngineMissing, meaning nothing usable is there, while a program without its
// libraries is EngineIncomplete with every absent item listed. A layout without libraries and
// prefixes, such as the Linux one, passes once the program exists and the folder can be opened.
CudaStatus check_engine_package(const stdfs::path& folder, const EnginePackageLayout& layout) {
  std::error_code ec;
  const stdfs::path program = folder / std::string(layout.program);
  if (!stdfs::is_regular_file(program, ec)) return fail(Kind::EngineMissing, program.string());
  std::vector<std::string> missing;
  for (auto name : layout.libraries) {
    if (!stdfs::is_regular_file(folder / std::string(name), ec)) missing.emplace_back(name);
  }
  std::vector<std::string> names;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return fail(Kind::EngineIncomplete, ec_text(ec));
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(Kind::EngineIncomplete, ec_text(ec));
    const std::string name = it->path().filename().string();
    // Names are lowered so that "CUBLAS64_12.DLL" satisfies the prefix "cublas64_" with the suffix
    // ".dll". A name that is not valid UTF-8 is left out of the matching.
    if (text::is_valid_utf8(name)) names.push_back(text::ascii_lower(name));
  }
  for (auto prefix : layout.library_prefixes) {
    const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return n.starts_with(prefix) && n.ends_with(layout.library_suffix);
    });
    // A prefix is reported as a pattern, for example "cudart64_*.dll", since the exact version in
    // the name is not known here.
    if (!found) missing.push_back(std::string(prefix) + "*" + std::string(layout.library_suffix));
  }
  if (missing.empty()) return {};
  std::string detail = "missing=";
  for (std::size_t i = 0; i < missing.size(); ++i) detail += (i ? ", " : "") + missing[i];
  return fail(Kind::EngineIncomplete, std::move(detail));
}

// Looks for the package folder below the configured base folder. The installer relies on this by
// passing its temporary folder as the base, to check a package before it is put in place.
CudaStatus check_cuda_engine_installed(const CudaEngineConfig& config) {
  return check_engine_package(cuda_engine_package_path(config.base_folder), engine_package_layout());
}

bool is_cuda_engine_installed(const stdfs::path& base_folder) {
  return check_cuda_engine_installed(cuda_engine_config(base_folder)).has_value();
}

// Accepts a bare file name directly inside the base folder and returns its full path. Surrounding
// spaces are trimmed first; a name of the wrong form is InvalidModel, a well-formed name without a
// regular file behind it is ModelMissing.
CudaResult<stdfs::path> check_engine_model_file(const stdfs::path& base_folder, std::string_view model_file_name) {
  const std::string name(text::trim(model_file_name));
  const stdfs::path p(name);
  // The name must be a single path component, so it cannot lead out of the base folder:
  // "sub/a.gguf" and "../a.gguf" are refused. A backslash and a colon are ordinary characters in a
  // Linux file name, hence the explicit search for them.
  const bool plain = !name.empty() && name != "." && name != ".." && !p.has_root_path() &&
                     std::distance(p.begin(), p.end()) == 1 && name.find_first_of("\\:/") == std::string::npos;
  // The extension is compared without regard to case, so "a.GGUF" passes. A file named just
  // ".gguf" has an empty extension by the rules of std::filesystem and is refused.
  if (!plain || text::ascii_lower(p.extension().string()) != ".gguf") return fail(Kind::InvalidModel);
  const stdfs::path full = base_folder / name;
  std::error_code ec;
  if (!stdfs::is_regular_file(full, ec)) return fail(Kind::ModelMissing, full.string());
  return full;
}

// Estimates the free GPU memory a model file needs as five quarters of its size plus 768 MiB. A
// 4096 MiB file gives 5120 + 768 = 5888 MiB.
std::uint64_t cuda_vram_requirement(std::uint64_t size) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Multiplying before dividing keeps the fraction, but could wrap around; a size above a fifth of
  // the range is therefore set to the maximum first.
  const std::uint64_t scaled = size > max / 5 ? max : size * 5;
  const std::uint64_t quarter = scaled / 4;
  return quarter > max - 0x30000000ULL ? max : quarter + 0x30000000ULL;
}

// Lists the GPUs the engine supports, with the figures choose_cuda_gpu ranks them by. Failing to
// load or initialise NVML, or to read the driver version or device count, fails the whole report;
// a problem with a single device merely skips that device, so the list may come back empty.
CudaResult<NvidiaReport> read_nvidia_report() {
  Nvml nvml;
  if (!nvml.load()) return fail(Kind::NvidiaDriverUnavailable, nvml.load_error);
  if (const int rc = nvml.init(); rc != 0) return fail(Kind::NvidiaDriverUnavailable, nvml.text(rc));
  // Declared once init has succeeded, so each later return, early or not, pairs that init with one
  // shutdown. It must stay below the Nvml object it refers to, so that it is destroyed first.
  struct Shutdown {
    Nvml& n;
    ~Shutdown() { n.shutdown(); }
  } shutdown{nvml};
  NvidiaReport report;
  char driver[Nvml::TEXT_BUFFER] = {};
  if (nvml.driver_version == nullptr) return fail(Kind::NvidiaDriverUnavailable, "nvmlSystemGetDriverVersion missing");
  if (const int rc = nvml.driver_version(driver, sizeof driver); rc != 0)
    return fail(Kind::NvidiaDriverUnavailable, nvml.text(rc));
  report.driver_version = driver;
  unsigned int count = 0;
  if (const int rc = nvml.count(&count); rc != 0) return fail(Kind::NvidiaDriverUnavailable, nvml.text(rc));
  for (unsigned int i = 0; i < count; ++i) {
    Nvml::Device device = nullptr;
    if (nvml.by_index(i, &device) != 0) continue;
    int major = 0, minor = 0;
    if (nvml.compute_capability == nullptr || nvml.compute_capability(device, &major, &minor) != 0) continue;
    // Compute capabilities are matched exactly, not as a minimum: 8.6 and 8.9 pass, 8.0 and 9.0 do
    // not. A new entry here may also need its own driver minimum in choose_cuda_gpu.
    const bool supported = (major == 7 && minor == 5) || (major == 8 && minor == 6) || (major == 8 && minor == 9) ||
                           (major == 12 && minor == 0);
    if (!supported) continue;
    // The first field tells NVML which version of the structure it is to fill, so it has to be set
    // before the call.
    Nvml::Memory memory{Nvml::MEMORY_V2, 0, 0, 0, 0};
    if (nvml.memory(device, &memory) != 0) continue;
    CudaGpuCandidate c;
    c.index = i;
    // An unreadable core count or clock becomes 0 and makes the score 0. The GPU stays a candidate
    // but ranks behind those with a positive score.
    if (nvml.cores == nullptr || nvml.cores(device, &c.cuda_cores) != 0) c.cuda_cores = 0;
    if (nvml.max_clock == nullptr || nvml.max_clock(device, Nvml::CLOCK_SM, &c.max_sm_clock_mhz) != 0)
      c.max_sm_clock_mhz = 0;
    char name[Nvml::TEXT_BUFFER] = {};
    c.name = nvml.name(device, name, sizeof name) == 0 ? std::string(name) : "NVIDIA GPU " + std::to_string(i);
    char uuid[Nvml::TEXT_BUFFER] = {};
    // The UUID is preferred because it names the device whatever the numbering. The fallback index
    // fits only together with CUDA_DEVICE_ORDER=PCI_BUS_ID, which start_server sets for the child.
    c.selector =
        nvml.uuid != nullptr && nvml.uuid(device, uuid, sizeof uuid) == 0 ? std::string(uuid) : std::to_string(i);
    c.compute_capability = std::to_string(major) + "." + std::to_string(minor);
    c.total_memory = memory.total;
    c.free_memory = memory.free;
    // Cores times maximum clock, widened to 64 bits before the multiply: 10000 cores at 2000 MHz
    // score 20000000. It serves to compare GPUs with each other, not as a measure of speed.
    c.performance_score = static_cast<std::uint64_t>(c.cuda_cores) * c.max_sm_clock_mhz;
    cuda_diagnostic("CUDA candidate physical_gpu=" + std::to_string(i) + " gpu=" + c.name +
                    " cc=" + c.compute_capability + " cores=" + std::to_string(c.cuda_cores) + " max_sm_clock=" +
                    std::to_string(c.max_sm_clock_mhz) + "MHz total_vram=" + std::to_string(c.total_memory / MIB) +
                    "MiB free_vram=" + std::to_string(c.free_memory / MIB) +
                    "MiB performance_score=" + std::to_string(c.performance_score));
    report.candidates.push_back(std::move(c));
  }
  return report;
}

namespace {

// Reads a whole decimal number. from_chars does not accept a leading plus, so one is removed by
// hand; empty text, trailing characters and values beyond 32 bits all give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

// Picks the best supported GPU with enough free memory, then tests the driver against what that
// GPU needs. Without a requirement all candidates are eligible. No candidates at all is
// UnsupportedGpu, candidates that are all too full is InsufficientVram.
CudaResult<CudaGpuPlan> choose_cuda_gpu(const NvidiaReport& report, std::optional<std::uint64_t> requirement,
                                        std::optional<stdfs::path> model_path) {
  if (report.candidates.empty()) return fail(Kind::UnsupportedGpu);
  std::vector<const CudaGpuCandidate*> eligible;
  for (const auto& c : report.candidates) {
    if (!requirement || c.free_memory >= *requirement) eligible.push_back(&c);
  }
  if (eligible.empty()) {
    // The requirement is set here: without one every candidate would have been eligible, and the
    // empty candidate list has already returned.
    std::string detail = "required=" + std::to_string(*requirement / MIB) + "MiB; ";
    for (std::size_t i = 0; i < report.candidates.size(); ++i) {
      const auto& c = report.candidates[i];
      detail += (i ? "; " : "") + c.name + " (GPU " + std::to_string(c.index) +
                "): free=" + std::to_string(c.free_memory / MIB) +
                "MiB, total=" + std::to_string(c.total_memory / MIB) + "MiB";
    }
    return fail(Kind::InsufficientVram, std::move(detail));
  }
  // Orders by score, then total memory, then free memory. The lower index settles a complete tie,
  // so the choice does not depend on the order of the list.
  const auto better = [](const CudaGpuCandidate* a, const CudaGpuCandidate* b) {
    if (a->performance_score != b->performance_score) return a->performance_score > b->performance_score;
    if (a->total_memory != b->total_memory) return a->total_memory > b->total_memory;
    if (a->free_memory != b->free_memory) return a->free_memory > b->free_memory;
    return a->index < b->index;
  };
  // min_element returns the element that sorts first, which under this comparison is the best GPU.
  const CudaGpuCandidate& chosen = **std::min_element(eligible.begin(), eligible.end(), better);
  cuda_diagnostic("selected physical_gpu=" + std::to_string(chosen.index) + " gpu=" + chosen.name + " selector=" +
                  chosen.selector + " cc=" + chosen.compute_capability + " cores=" + std::to_string(chosen.cuda_cores) +
                  " max_sm_clock=" + std::to_string(chosen.max_sm_clock_mhz) +
                  "MHz free_vram=" + std::to_string(chosen.free_memory / MIB) + "MiB");
  const std::string_view version = report.driver_version;
  const auto dot = version.find('.');
  const auto major = parse_u32(version.substr(0, dot));
  // Takes the part between the first and second dot: "550.54.14" gives 550 and 54. With a single
  // dot the count comes out huge and substr cuts it to the end of the text; with no dot the minor
  // version is 0.
  const auto minor = dot == std::string_view::npos
                         ? std::optional<std::uint32_t>(0)
                         : parse_u32(version.substr(dot + 1, version.find('.', dot + 1) - (dot + 1)));
  // A version that cannot be read as numbers skips the minimum check and does not block the GPU.
  if (major && minor) {
    // Pairs compare by major version first, then minor. For compute capability 12.0 the driver
    // 570.40 is too old and 571.10 is enough; the other capabilities need 528.33.
    const std::pair<std::uint32_t, std::uint32_t> need =
        chosen.compute_capability == "12.0" ? std::pair{570U, 65U} : std::pair{528U, 33U};
    if (std::pair{*major, *minor} < need) return fail(Kind::NvidiaDriverTooOld);
  }
  return CudaGpuPlan{requirement, report.driver_version, chosen, std::move(model_path)};
}

// Turns the model's file size into a memory requirement. Without a model path there is none, so
// the plan just picks the best supported GPU.
CudaResult<CudaGpuPlan> plan_cuda_gpu(const std::optional<stdfs::path>& model_path) {
  auto report = read_nvidia_report();
  if (!report) return std::unexpected(report.error());
  std::optional<std::uint64_t> requirement;
  if (model_path) {
    std::error_code ec;
    const auto size = stdfs::file_size(*model_path, ec);
    if (ec) return fail(Kind::ModelMissing, ec_text(ec));
    requirement = cuda_vram_requirement(size);
  }
  return choose_cuda_gpu(*report, requirement, model_path);
}

// Runs the checks from cheap to costly: package files, then the model name, then NVML. The first
// failure is the one reported.
CudaResult<CudaGpuPlan> check_cuda_engine_usable(const CudaEngineConfig& config,
                                                 const std::optional<std::string>& model_file_name) {
  if (auto st = check_cuda_engine_installed(config); !st) return std::unexpected(st.error());
  std::optional<stdfs::path> model;
  if (model_file_name) {
    auto found = check_engine_model_file(config.base_folder, *model_file_name);
    if (!found) return std::unexpected(found.error());
    model = *found;
  }
  return plan_cuda_gpu(model);
}

// Copies into an existing or new folder and overwrites files of the same name. It stops at the
// first error it returns and leaves what was copied so far; the caller has to deal with a partial
// target.
std::error_code copy_dir_recursive(const stdfs::path& source, const stdfs::path& target) {
  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (ec) return ec;
  stdfs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return ec;
    // symlink_status looks at the entry itself, so a link is skipped and not followed, even when
    // it points to a folder.
    const auto status = it->symlink_status(ec);
    if (ec) return ec;
    if (stdfs::is_symlink(status)) continue;
    const stdfs::path to = target / it->path().filename();
    if (stdfs::is_directory(status)) {
      if (auto e = copy_dir_recursive(it->path(), to)) return e;
    } else {
      stdfs::copy_file(it->path(), to, stdfs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  return {};
}

namespace {

// Unix permissions are kept because the engine program must stay executable to be spawned. Every
// extraction failure becomes EngineIncomplete, with a fixed detail for unsafe names and links and
// the extractor's own text for the rest.
CudaStatus unpack_archive(const stdfs::path& archive_path, const stdfs::path& into) {
  auto unpacked =
      zip::extract_zip_file(archive_path, into, {.max_declared_bytes = std::nullopt, .keep_unix_permissions = true});
  if (unpacked) return {};
  switch (unpacked.error().kind) {
    case zip::ExtractFailure::UnsafeName: return fail(Kind::EngineIncomplete, "invalid archive path");
    case zip::ExtractFailure::SymbolicLink: return fail(Kind::EngineIncomplete, "archive symlink");
    default: return fail(Kind::EngineIncomplete, std::move(unpacked.error().message));
  }
}

}  // namespace

// Unpacks and checks the archive in a temporary folder before it touches an installed package, so
// a bad archive leaves the old engine in place. The archive is deleted last, once the new package
// stands. The caller must have stopped the engine.
CudaStatus install_cuda_engine_zip(const stdfs::path& base, const stdfs::path& archive) {
  std::error_code ec;
  if (!stdfs::is_regular_file(archive, ec)) return fail(Kind::EngineMissing, archive.string());
  // The temporary folder sits inside the base folder, which normally puts it on the same
  // filesystem as the target and lets a rename move the package. The random part keeps two
  // installs apart.
  const stdfs::path temp = base / (".vekasr-cuda-install-" + random_uuid_v4());
  stdfs::create_directories(temp, ec);
  if (ec) return fail(Kind::Internal, ec_text(ec));
  const auto discard = [&](CudaEngineError e) -> CudaStatus {
    std::error_code ignored;
    stdfs::remove_all(temp, ignored);
    return std::unexpected(std::move(e));
  };
  if (auto st = unpack_archive(archive, temp); !st) return discard(st.error());
  // The temporary folder plays the part of the base folder here, so the archive must contain the
  // package folder itself at its top level and not just the loose files.
  if (auto st = check_cuda_engine_installed(cuda_engine_config(temp)); !st) return discard(st.error());

  const stdfs::path target = cuda_engine_package_path(base);
  const stdfs::path unpacked = cuda_engine_package_path(temp);
  // symlink_status keeps a link at the target from being followed: it counts as something other
  // than a folder, and the install refuses it and leaves it alone.
  if (stdfs::exists(stdfs::symlink_status(target, ec))) {
    if (!stdfs::is_directory(stdfs::symlink_status(target, ec))) {
      return discard(cuda_engine_error(Kind::EngineIncomplete, target.string()));
    }
    stdfs::remove_all(target, ec);
    if (ec) return fail(Kind::Internal, ec_text(ec));
  }
  std::optional<std::string> rename_error;
  bool moved = false;
  // Up to 12 tries with 150 ms after each failed one, about 1.8 s in all, which gives a passing
  // obstacle time to clear. The last rename error is kept for the message should the copy fail
  // too.
  for (int attempt = 1; attempt <= 12 && !moved; ++attempt) {
    stdfs::rename(unpacked, target, ec);
    if (!ec) {
      moved = true;
    } else {
      rename_error = ec_text(ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  if (!moved) {
    // A copy can succeed where a rename cannot, for instance across filesystems. It leaves the
    // unpacked files behind, so they are removed afterwards.
    if (auto copy = copy_dir_recursive(unpacked, target)) {
      return fail(Kind::Internal, "rename failed after retries (" + rename_error.value_or("unknown rename error") +
                                      "); copy fallback failed: " + ec_text(copy));
    }
    stdfs::remove_all(unpacked, ec);
    if (ec) return fail(Kind::Internal, ec_text(ec));
  }
  std::error_code ignored;
  stdfs::remove_all(temp, ignored);
  // If the archive cannot be deleted the call reports Internal, although the new package is
  // already in place.
  stdfs::remove(archive, ec);
  if (ec) return fail(Kind::Internal, ec_text(ec));
  return {};
}

// A folder that does not exist counts as success, so deleting twice does no harm. A link or a
// plain file at that path is refused with EngineIncomplete and not removed.
CudaStatus remove_cuda_engine_package(const stdfs::path& package_folder) {
  std::error_code ec;
  const auto status = stdfs::symlink_status(package_folder, ec);
  if (ec || !stdfs::exists(status)) return {};
  if (!stdfs::is_directory(status)) return fail(Kind::EngineIncomplete, package_folder.string());
  stdfs::remove_all(package_folder, ec);
  if (ec) return fail(Kind::Internal, ec_text(ec));
  return {};
}

namespace {

// Compares component by component without asking the filesystem: "/a//b" equals "/a/b", while
// "/a/b/" differs because its trailing slash adds an empty component. Links and ".." are not
// resolved.
bool same_path(const stdfs::path& a, const stdfs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Turns a typed engine error into the plain text failure that the application-level functions
// return; the kind and the log lines are dropped.
template <class T>
Result<T> display(CudaResult<T> r) {
  if (!r) return failure(r.error().display_text());
  // The void case is split off at compile time because there is no value to move out of the
  // result.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace

Result<bool> is_vekasr_cuda_engine_installed(const settings::AppPaths& app) {
  auto base = resolve_engine_base_folder(app);
  if (!base) return failure(base.error());
  return is_cuda_engine_installed(*base);
}

Result<void> install_vekasr_cuda_engine_zip(const settings::AppPaths& app, const std::string& zip_path) {
  auto base = resolve_engine_base_folder(app);
  if (!base) return failure(base.error());
  // Tested before the engine is stopped, so a wrong path does not interrupt a running server.
  if (!same_path(stdfs::path(zip_path), cuda_engine_archive_path(*base))) {
    return failure(cuda_engine_error(Kind::InvalidModel, zip_path).display_text());
  }
  // The server must be gone before its folder is replaced. Stopping also drops the cached context,
  // so the next caller gets a new one.
  stop_cuda_engine();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return display(install_cuda_engine_zip(*base, zip_path));
}

Result<void> delete_vekasr_cuda_engine(const settings::AppPaths& app) {
  auto base = resolve_engine_base_folder(app);
  if (!base) return failure(base.error());
  // Same order as for an install: the process ends first, then its files are removed.
  stop_cuda_engine();
  return display(remove_cuda_engine_package(cuda_engine_package_path(*base)));
}

// ---- server helpers

void RecentLines::push(std::string line) {
  std::lock_guard lock(lock_);
  if (lines_.size() >= ENGINE_OUTPUT_LINES) lines_.pop_front();
  lines_.push_back(std::move(line));
}

// Returns a snapshot, oldest line first, so the caller can search it without holding the lock.
std::vector<std::string> RecentLines::copy() const {
  std::lock_guard lock(lock_);
  return {lines_.begin(), lines_.end()};
}

// Binding to port 0 makes the kernel choose an unused loopback port, and getsockname reads the
// choice back. The socket is closed before returning, so that the server program can bind the
// number itself.
CudaResult<std::uint16_t> find_free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return fail(Kind::PortUnavailable, std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The error text is taken before close, which may change errno.
    std::string text = std::strerror(errno);
    ::close(fd);
    return fail(Kind::PortUnavailable, std::move(text));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Admits a regular file of 1 byte to 64 MiB holding mono audio at 16000 Hz; nothing is converted
// here, other formats are refused. The duration is used for the log, but computing it also catches
// a file without samples.
CudaResult<double> wav_duration_seconds(const stdfs::path& path) {
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec) return fail(Kind::InvalidAudio, ec_text(ec));
  if (!stdfs::is_regular_file(status)) return fail(Kind::InvalidAudio);
  const auto size = stdfs::file_size(path, ec);
  if (ec || size < 1 || size > MAX_ENGINE_AUDIO_BYTES) return fail(Kind::InvalidAudio);
  auto header = wav::read_wav_header(path);
  if (!header) return fail(Kind::InvalidAudio, header.error().text);
  if (header->channels != 1 || header->sample_rate != 16000) {
    return fail(Kind::InvalidAudio, "sample_rate=" + std::to_string(header->sample_rate) +
                                        ", channels=" + std::to_string(header->channels));
  }
  // The sample count covers all channels, hence the division by the channel count. 48000 mono
  // samples give 3 s, and 0 samples give 0 and are refused on the next line.
  const double duration = static_cast<double>(header->total_samples) / header->channels / 16000.0;
  if (!(duration > 0)) return fail(Kind::InvalidAudio);
  return duration;
}

// Maps the given name to the one passed to the server's --backend option. Case and surrounding
// spaces do not matter, and "qwen3-1.7b" is folded into "qwen3", so both names reuse the same
// running server.
CudaResult<std::string> normalize_engine_backend(std::string_view given) {
  const std::string trimmed(text::trim(given));
  const std::string lower = text::ascii_lower(trimmed);
  if (lower == "qwen3" || lower == "qwen3-1.7b") return std::string("qwen3");
  for (std::string_view same : {"moss-diarize", "moss-transcribe", "mimo-asr", "cohere", "parakeet"}) {
    if (lower == same) return lower;
  }
  return fail(Kind::UnsupportedBackend, trimmed);
}

// An absent language means "zh", but a given one that is blank is an error and does not fall back.
// Case is kept: " zh-CN " becomes "zh-CN".
CudaResult<std::string> normalize_engine_language(const std::optional<std::string>& given) {
  if (!given) return std::string("zh");
  const std::string trimmed(text::trim(*given));
  // At most 16 ASCII letters, digits, hyphens or underscores. The explicit ranges keep the test
  // independent of the locale.
  const bool ok = !trimmed.empty() && trimmed.size() <= 16 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!ok) return fail(Kind::InvalidLanguage);
  return trimmed;
}

namespace {

// "… at line L column C" of our reader's refusals, as a byte offset into the body.
std::size_t error_offset(std::string_view body, const std::string& error) {
  std::size_t line = 0, column = 0;
  if (std::sscanf(error.c_str() + std::max<std::size_t>(error.rfind(" at line "), 0), " at line %zu column %zu", &line,
                  &column) != 2 ||
      error.rfind(" at line ") == std::string::npos) {
    return body.size();
  }
  std::size_t offset = 0;
  for (std::size_t l = 1; l < line && offset < body.size(); ++l) {
    const auto nl = body.find('\n', offset);
    if (nl == std::string_view::npos) return body.size();
    offset = nl + 1;
  }
  return std::min(body.size(), offset + (column > 0 ? column - 1 : 0));
}

}  // namespace

// Reads the body as it came, and if that fails reads it once more with its invalid UTF-8 repaired.
// A reply saved by the second pass carries a note with the first error, so the caller can log that
// text was altered.
Result<ParsedEngineReply> parse_engine_reply(std::string_view body) {
  auto first = read_server_response(body);
  if (first) return ParsedEngineReply{std::move(*first), std::nullopt};
  const std::size_t offset = error_offset(body, first.error());
  // The window covers 64 bytes on each side of the error, clamped to the body: offset 100 in a
  // long body shows bytes 36 to 163, offset 10 shows 0 to 73. Hex is used because the bytes may
  // not be printable text.
  const std::size_t from = offset >= 64 ? offset - 64 : 0;
  const std::size_t to = std::min(body.size(), offset + 64);
  std::string hex;
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = from; i < to; ++i) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (i > from) hex.push_back(' ');
    hex.push_back(HEX[b >> 4]);
    hex.push_back(HEX[b & 15]);
  }
  std::string note = first.error() + "; body_len=" + std::to_string(body.size()) +
                     "; error_offset~=" + std::to_string(offset) + "; body_hex_context[" + std::to_string(from) + ".." +
                     std::to_string(to) + "]=" + hex;
  auto second = read_server_response(text::to_valid_utf8(body));
  if (second) return ParsedEngineReply{std::move(*second), std::move(note)};
  return failure(note + "; lossy_utf8_retry_error=" + second.error());
}

// Looks through the engine's recent output for known CUDA messages and replaces a general error
// with the specific kind. The original error's text becomes the detail; without a match the error
// is kept as it is. Either way the lines are attached.
CudaEngineError classify_engine_failure(const CudaEngineError& error, const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  // The output is lowered once, so each search text below must be written in lower-case to be
  // found.
  joined = text::ascii_lower(joined);
  const auto has = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return joined.find(n) != std::string::npos; });
  };
  std::optional<Kind> kind;
  // The first matching group wins, so memory exhaustion takes precedence when the output also
  // contains a driver or kernel message.
  if (has({"out of memory", "cuda_malloc", "cublas_status_alloc_failed"})) {
    kind = Kind::CudaOutOfMemory;
  } else if (has({"error 803", "driver version is insufficient", "cuda driver version"})) {
    kind = Kind::CudaDriverMismatch;
  } else if (has({"no kernel image", "invalid device function"})) {
    kind = Kind::CudaKernelUnsupported;
  }
  if (kind) return with_log_lines(cuda_engine_error(*kind, error.display_text()), lines);
  return with_log_lines(error, lines);
}

// ---- the server

struct CudaEngineServer {
  // Held by pointer so its address stays fixed when the server record moves between owners: the
  // reader thread and the start watch both keep the raw pointer.
  std::unique_ptr<process::Child> child;
  std::uint32_t pid = 0;
  std::string base_url;
  // Random for each start. The child receives it through its environment and requests send it as
  // the bearer token.
  std::string key;
  std::string backend;
  stdfs::path model_path;
  // Shared, so a request in progress can still read the last output for its error message after a
  // stop has destroyed this record.
  std::shared_ptr<RecentLines> output = std::make_shared<RecentLines>();
  std::thread reader;
  std::chrono::steady_clock::time_point started;
  std::uint64_t startup_ms = 0;

  ~CudaEngineServer() {
    // The kill must come before the join: the reader thread drains the child's output and would
    // keep the join waiting as long as the child runs. The join in turn must finish before the
    // child object it uses is destroyed.
    if (child) child->kill();
    if (reader.joinable()) reader.join();
  }
};

// The slot lock is held through a whole start, up to the start-up limit, so a stop cannot wait for it.
// A stop instead marks itself here for as long as it runs and kills the starting child; the start looks
// at the mark (and its caller's pause flag) between health probes and ends. While the child is
// registered it is reaped only under this lock, so a stop never signals a process id already reaped.
struct CudaEngineStartWatch {
  std::mutex lock;
  std::condition_variable wake;
  process::Child* child = nullptr;
  int stops = 0;  // stops under way on the context
};

namespace {

// The starting child, registered for the length of a start.
class WatchedStart {
 public:
  WatchedStart(CudaEngineStartWatch& watch, process::Child& child) : watch_(watch) {
    std::lock_guard lock(watch_.lock);
    watch_.child = &child;
  }
  WatchedStart(const WatchedStart&) = delete;
  WatchedStart& operator=(const WatchedStart&) = delete;
  ~WatchedStart() { release(); }
  // Runs twice when called by hand, the second time from the destructor, which is harmless.
  // Afterwards a stop finds no child here, so the owner may reap it.
  void release() {
    std::lock_guard lock(watch_.lock);
    watch_.child = nullptr;
  }

 private:
  CudaEngineStartWatch& watch_;
};

// Kills the child and waits at most 3 s for it to end; never fails.
void stop_cuda_server_process(std::unique_ptr<CudaEngineServer> server) {
  if (!server) return;
  cuda_diagnostic("stopping pid=" + std::to_string(server->pid));
  if (server->child) {
    server->child->kill();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls every 20 ms and gives up early when the child has ended or its state cannot be read.
    // Resetting the record afterwards kills once more and joins the reader thread.
    while (std::chrono::steady_clock::now() < deadline) {
      auto ended = server->child->try_wait();
      if (!ended || *ended) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  server.reset();
}

// Holds the one context of the process with the base folder it was made for. The lock guards the
// entry, not the context's own server.
struct EngineState {
  std::mutex lock;
  std::optional<std::pair<stdfs::path, std::shared_ptr<CudaEngineContext>>> entry;
};

EngineState& engine_state() {
  static EngineState state;
  return state;
}

}  // namespace

CudaEngineContext::CudaEngineContext(CudaEngineConfig c)
    : config(std::move(c)), start_watch_(std::make_unique<CudaEngineStartWatch>()) {}

CudaEngineContext::~CudaEngineContext() { stop_cuda_server_process(std::move(server_)); }

// True for a 2xx answer within one second. A refused connection, a timeout and any other status
// all count as not ready, which is the normal state while the model is loading.
bool probe_cuda_engine_health(const std::string& base_url) {
  http::Request request;
  request.url = base_url + "/health";
  request.time_limit = std::chrono::seconds(1);
  auto reply = http::send(request);
  return reply && reply->status >= 200 && reply->status <= 299;
}

// Returns the cached context for the same folder; another folder stops the old context first. The
// caller shares ownership, so the context object outlives its removal from the cache while a
// request uses it.
CudaResult<std::shared_ptr<CudaEngineContext>> get_cuda_engine_context(const stdfs::path& base_folder) {
  auto& state = engine_state();
  std::unique_lock lock(state.lock);
  if (state.entry && same_path(state.entry->first, base_folder)) return state.entry->second;
  auto old = std::move(state.entry);
  state.entry.reset();
  // The state lock stays held during this stop, so no other caller can obtain a context until the
  // old server is dealt with and two folders do not have servers side by side through this cache.
  if (old) stop_cuda_engine_context(*old->second);
  auto context = std::make_shared<CudaEngineContext>(cuda_engine_config(base_folder));
  state.entry.emplace(base_folder, context);
  return context;
}

// Ends a running server, a start in progress, or neither. The starting child is killed and the
// waiting start woken before the slot lock is requested, since the start holds that lock until it
// returns.
void stop_cuda_engine_context(CudaEngineContext& context) {
  auto& watch = *context.start_watch_;
  {
    std::lock_guard lock(watch.lock);
    // A count and not a flag, because stops may overlap and the first to finish must not hide the
    // others. A start that has not registered its child yet sees the count at its first check.
    ++watch.stops;
    if (watch.child != nullptr) watch.child->kill();
  }
  watch.wake.notify_all();
  std::unique_ptr<CudaEngineServer> server;
  {
    std::lock_guard slot(context.slot_lock_);
    // The record is moved out under the slot lock but shut down after the lock is released, so the
    // wait of up to 3 s does not hold up others who need the slot.
    server = std::move(context.server_);
  }
  {
    std::lock_guard lock(watch.lock);
    --watch.stops;
  }
  stop_cuda_server_process(std::move(server));
}

// Takes the entry out under the lock and stops it outside, so a new context can be requested
// meanwhile. Without an entry nothing happens.
void stop_cuda_engine() {
  auto& state = engine_state();
  std::optional<std::pair<stdfs::path, std::shared_ptr<CudaEngineContext>>> taken;
  {
    std::lock_guard lock(state.lock);
    taken = std::move(state.entry);
    state.entry.reset();
  }
  if (taken) stop_cuda_engine_context(*taken->second);
}

namespace {

// Runs under the slot lock; a stop of the context or the raised pause flag ends it (ServerUnavailable).
CudaResult<std::unique_ptr<CudaEngineServer>> start_server(const CudaEngineConfig& config, CudaEngineStartWatch& watch,
                                                           const std::string& backend, const stdfs::path& model_path,
                                                           const std::atomic<bool>* pause) {
  auto plan = plan_cuda_gpu(model_path);
  if (!plan) return std::unexpected(plan.error());
  // The start-up time is measured from here and so leaves out the NVML query and the GPU choice.
  const auto planned = std::chrono::steady_clock::now();
  auto port = find_free_local_port();
  if (!port) return std::unexpected(port.error());
  auto server = std::make_unique<CudaEngineServer>();
  server->key = random_uuid_v4();
  server->backend = backend;
  server->model_path = model_path;
  server->base_url = "http://127.0.0.1:" + std::to_string(*port);
  const stdfs::path program = cuda_engine_exe_path(config);
  process::SpawnOptions options;
  options.working_dir = program.parent_path();
  // CUDA_VISIBLE_DEVICES limits the child to the chosen GPU. The PCI bus order makes the selector
  // mean the same device as in NVML when it is an index and not a UUID.
  options.env = {{"CRISPASR_API_KEYS", server->key},
                 {"CUDA_DEVICE_ORDER", "PCI_BUS_ID"},
                 {"CUDA_VISIBLE_DEVICES", plan->gpu.selector},
                 {"NO_PROXY", "127.0.0.1,localhost"},
                 {"no_proxy", "127.0.0.1,localhost"}};
  cuda_diagnostic("spawn exe=" + program.string() + " backend=" + backend + " model=" + model_path.string() +
                  " port=" + std::to_string(*port) + " physical_gpu=" + std::to_string(plan->gpu.index) + " gpu=" +
                  plan->gpu.name + " selector=" + plan->gpu.selector + " threads=" + std::to_string(config.threads));
  // The language given here is fixed at "zh" for the start; each request sends its own. Backend
  // and model are fixed for the life of the process, which is why a change of either needs a new
  // server.
  auto child =
      process::Child::spawn({program.string(), "--server", "--backend", backend, "--model", model_path.string(),
                             "--host", "127.0.0.1", "--port", std::to_string(*port), "--language", "zh", "--threads",
                             std::to_string(config.threads), "--gpu-backend", "cuda"},
                            options);
  if (!child) return fail(Kind::ProcessSpawnFailed, child.error());
  child->close_stdin();
  server->child = std::make_unique<process::Child>(std::move(*child));
  server->pid = static_cast<std::uint32_t>(std::max(0, static_cast<int>(server->child->pid())));
  // The child dies with the application (the kill-on-parent-death of every child process), which is
  // what the job object gives on the Windows build.
  server->reader = std::thread([child = server->child.get(), output = server->output] {
    const auto keep = [&](std::string_view stream, std::string_view line) {
      // Lines that are not valid UTF-8 are dropped, so the kept output can go into error messages.
      // The others are logged and stored with their stream, for example "[stderr] text".
      if (!text::is_valid_utf8(line)) return;
      std::string entry = "[" + std::string(stream) + "] " + std::string(line);
      cuda_diagnostic(entry);
      output->push(std::move(entry));
    };
    child->drain_lines([&](std::string_view l) { keep("stdout", l); }, [&](std::string_view l) { keep("stderr", l); });
  });

  // Declared after the server, so the child is let go before the server record reaps it.
  WatchedStart watched(watch, *server->child);
  // Reads the stop count, so it must be called with the watch lock held, as both uses below do.
  const auto stop_asked = [&] { return watch.stops > 0 || (pause != nullptr && pause->load()); };

  const auto deadline = std::chrono::steady_clock::now() + config.startup_limit;
  for (;;) {
    bool stopped = false;
    // Starts as "still running", so that value stands when a stop was asked and the child is not
    // queried.
    Result<std::optional<process::Exit>> ended = std::optional<process::Exit>();
    {
      std::lock_guard lock(watch.lock);
      stopped = stop_asked();
      if (!stopped) ended = server->child->try_wait();
    }
    if (stopped) {
      // The child is unregistered first, because the shutdown on the next line reaps it without
      // holding the watch lock.
      watched.release();
      stop_cuda_server_process(std::move(server));
      return fail(Kind::ServerUnavailable);
    }
    if (!ended) return fail(Kind::ProcessExited, ended.error());
    if (*ended) {
      // Gives the reader thread a moment to collect the child's last lines, which usually explain
      // the exit and are searched by classify_engine_failure.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::unexpected(classify_engine_failure(cuda_engine_error(Kind::ProcessExited), server->output->copy()));
    }
    // Probed without the watch lock, so a stop can kill the child meanwhile. The deadline is
    // looked at after the probe, so a server that became ready at the last moment still counts.
    if (probe_cuda_engine_health(server->base_url)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      server->child->kill();
      return std::unexpected(classify_engine_failure(cuda_engine_error(Kind::StartupTimeout), server->output->copy()));
    }
    // 200 ms between probes; a stop wakes the wait, the pause flag is looked at every 100 ms.
    std::unique_lock lock(watch.lock);
    for (int slice = 0; slice < 2 && !stop_asked(); ++slice) watch.wake.wait_for(lock, std::chrono::milliseconds(100));
  }
  server->started = planned;
  server->startup_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - planned).count());
  cuda_diagnostic("ready pid=" + std::to_string(server->pid) + " startup_ms=" + std::to_string(server->startup_ms));
  return server;
}

}  // namespace

// Checks the request, makes sure a fitting server runs, then sends the audio. The slot lock is
// released before the HTTP call, so a stop can end the server during a long transcription; the
// request then fails with what the client reports.
CudaResult<CudaEngineTranscription> transcribe_with_cuda_engine(const std::shared_ptr<CudaEngineContext>& context,
                                                                const CudaEngineRequest& request) {
  std::lock_guard request_lock(context->request_lock_);
  const auto call_started = std::chrono::steady_clock::now();
  std::uint64_t startup_ms = 0;
  const CudaEngineConfig& config = context->config;
  // All input is checked before the slot is touched, so a bad model, backend, audio file or
  // language neither starts a server nor stops the running one.
  auto model_path = check_engine_model_file(config.base_folder, request.model);
  if (!model_path) return std::unexpected(model_path.error());
  auto backend = normalize_engine_backend(request.backend);
  if (!backend) return std::unexpected(backend.error());
  auto duration = wav_duration_seconds(request.audio_path);
  if (!duration) return std::unexpected(duration.error());
  auto language = normalize_engine_language(request.language);
  if (!language) return std::unexpected(language.error());
  if (auto st = check_cuda_engine_installed(config); !st) return std::unexpected(st.error());

  std::shared_ptr<RecentLines> output;
  {
    std::unique_lock slot(context->slot_lock_);
    if (context->server_) {
      auto& running = *context->server_;
      auto ended = running.child->try_wait();
      if (!ended) return fail(Kind::ProcessExited, ended.error());
      // Reuse needs a live process, the same model, the same backend and a passing health probe.
      // If one fails the server is replaced, and the cheap tests come first to save the probe.
      if (!*ended && running.model_path == *model_path && running.backend == *backend &&
          probe_cuda_engine_health(running.base_url)) {
        cuda_diagnostic("reuse pid=" + std::to_string(running.pid) + " backend=" + running.backend +
                        " model=" + running.model_path.string());
      } else {
        stop_cuda_server_process(std::move(context->server_));
      }
    }
    if (!context->server_) {
      auto started = start_server(config, *context->start_watch_, *backend, *model_path, request.stop);
      if (!started) return std::unexpected(started.error());
      context->server_ = std::move(*started);
      // Set just for a fresh start; a reused server logs 0.
      startup_ms = context->server_->startup_ms;
    }
    output = context->server_->output;
  }

  std::ifstream in(request.audio_path, std::ios::binary);
  std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read the stream's buffer directly, so this test mainly catches a file that could
  // not be opened, which sets the fail bit without the end-of-file bit.
  if (!in && !in.eof()) return fail(Kind::InvalidAudio, std::strerror(errno));
  const std::string file_name = request.audio_path.filename().string();
  // The name goes into the form data as text, so one that is empty or not valid UTF-8 is replaced.
  const std::string part_name = text::is_valid_utf8(file_name) && !file_name.empty() ? file_name : "audio.wav";

  std::string base_url, key;
  std::uint32_t pid = 0;
  {
    std::lock_guard slot(context->slot_lock_);
    // A stop may have taken the server while the audio was being read. The values are copied out
    // here so that the request runs without the lock.
    if (!context->server_) return fail(Kind::ServerUnavailable);
    base_url = context->server_->base_url;
    key = context->server_->key;
    pid = context->server_->pid;
  }
  http::Request post;
  post.method = http::Request::Method::Post;
  post.url = base_url + "/v1/audio/transcriptions";
  post.headers = {{"Authorization", "Bearer " + key}};
  post.form = {{"file", std::move(audio), part_name, "audio/wav"},
               {"language", *language, std::nullopt, std::nullopt},
               {"response_format", "json", std::nullopt, std::nullopt}};
  post.time_limit = config.request_limit;
  post.connect_time_limit = std::chrono::seconds(3);
  post.max_body_bytes = MAX_REPLY_BYTES;
  const auto request_started = std::chrono::steady_clock::now();
  cuda_diagnostic("request pid=" + std::to_string(pid) + " model=" + model_path->string() +
                  " wav=" + request.audio_path.string() + " duration=" + fixed3(*duration) + "s language=" + *language);
  auto sent = http::send(post);
  if (!sent) {
    // A rejected request and an oversized body are returned directly. A timeout or lost connection
    // may come from a CUDA failure in the engine, so those are matched against its recent output.
    if (sent.error().kind == http::Failure::Rejected) return fail(Kind::Internal, sent.error().message);
    if (sent.error().kind == http::Failure::BodyTooLarge) return fail(Kind::InvalidResponse, sent.error().message);
    const Kind kind = sent.error().kind == http::Failure::Timeout ? Kind::RequestTimeout : Kind::ServerUnavailable;
    return std::unexpected(classify_engine_failure(cuda_engine_error(kind, sent.error().message), output->copy()));
  }
  // Success is exactly 200; another 2xx status fails too. The body becomes the detail, repaired to
  // valid UTF-8 first.
  if (sent->status != 200) {
    return std::unexpected(classify_engine_failure(
        cuda_engine_error(Kind::TranscriptionFailed, text::to_valid_utf8(sent->body)), output->copy()));
  }
  auto parsed = parse_engine_reply(sent->body);
  if (!parsed) return fail(Kind::InvalidResponse, parsed.error());
  if (parsed->repair_note) cuda_diagnostic("repaired invalid UTF-8 in JSON response: " + *parsed->repair_note);
  const auto ms_since = [](std::chrono::steady_clock::time_point t) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
  };
  cuda_diagnostic("success pid=" + std::to_string(pid) + " startup_ms=" + std::to_string(startup_ms) +
                  " transcription_ms=" + ms_since(request_started) + " total_ms=" + ms_since(call_started) +
                  " chars=" + std::to_string(text::count_scalars(parsed->reply.text)));
  return std::move(parsed->reply);
}

}  // namespace tamrix::asr
