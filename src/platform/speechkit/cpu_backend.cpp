#include "platform/speechkit/cpu_backend.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/speechkit/kit_log.hpp"

namespace tamrix::speechkit {
namespace {

// The modules are built and shipped beside ggml's base library, wherever the program found that library.
// The CPU buffer type is a static object of that library, so its address lies inside it.
std::filesystem::path module_folder() {
  Dl_info info{};
  if (dladdr(ggml_backend_cpu_buffer_type(), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

bool cpu_backend_loaded() {
  static const bool loaded = [] {
    route_library_logs();
    const std::filesystem::path folder = module_folder();
    // Only this folder is searched, never the working directory, which may be a media folder.
    ggml_backend_load_all_from_path(folder.c_str());
    if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr) return true;
    note_once("cpu-backend", "no CPU module of ggml (libggml-cpu-*.so) could be loaded from " + folder.string() +
                                 "; speech recognition and voice detection cannot run");
    return false;
  }();
  return loaded;
}

ggml_backend_t cpu_backend_open(int threads) {
  if (!cpu_backend_loaded()) return nullptr;
  ggml_backend_dev_t device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  ggml_backend_t backend = ggml_backend_dev_init(device, nullptr);
  if (backend == nullptr) return nullptr;
  const auto set_threads = reinterpret_cast<ggml_backend_set_n_threads_t>(
      ggml_backend_reg_get_proc_address(ggml_backend_dev_backend_reg(device), "ggml_backend_set_n_threads"));
  if (set_threads != nullptr) set_threads(backend, threads);
  return backend;
}

}  // namespace tamrix::speechkit
