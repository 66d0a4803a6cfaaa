#include "asr/nvml.hpp"

#include <dlfcn.h>

#include <type_traits>

namespace tamrix::asr {

bool Nvml::load() {
  lib = ::dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* e = ::dlerror();
    load_error = e != nullptr ? e : "NVML library not found";
    return false;
  }
  const auto sym = [&](auto& fn, const char* n) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, n));
  };
  sym(init, "nvmlInit_v2");
  sym(shutdown, "nvmlShutdown");
  sym(count, "nvmlDeviceGetCount_v2");
  sym(by_index, "nvmlDeviceGetHandleByIndex_v2");
  sym(memory, "nvmlDeviceGetMemoryInfo_v2");
  sym(name, "nvmlDeviceGetName");
  sym(error, "nvmlErrorString");
  sym(driver_version, "nvmlSystemGetDriverVersion");
  sym(compute_capability, "nvmlDeviceGetCudaComputeCapability");
  sym(cores, "nvmlDeviceGetNumGpuCores");
  sym(max_clock, "nvmlDeviceGetMaxClockInfo");
  sym(uuid, "nvmlDeviceGetUUID");
  if (init && shutdown && count && by_index && memory && name) return true;
  load_error = "NVML library lacks a required function";
  return false;
}

std::string Nvml::text(int rc) const { return error != nullptr ? error(rc) : "error " + std::to_string(rc); }

Nvml::~Nvml() {
  if (lib != nullptr) ::dlclose(lib);
}

}  // namespace tamrix::asr
