// Which graphics adapter the speech kit of a worker should use, told to the kit and the GPU libraries
// through the worker's own environment before any session opens. The choice combines the NVIDIA
// management library (loaded at run time; absent, it simply contributes no device) with the system's
// list of video adapters (which this platform cannot list); discrete adapters win, then more memory,
// then more free memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/engine_rules.hpp"

namespace tamrix::asr {

struct NvidiaDevice {
  std::string name;
  std::uint32_t index = 0;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

struct GpuChoice {
  std::string name;
  std::optional<std::uint32_t> nvml_index;
  std::optional<std::size_t> adapter_position;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  bool discrete = false;
  bool operator==(const GpuChoice&) const = default;
};

// The system's video adapters; none on this platform, which says so in one line on standard error.
std::vector<WindowsVideoAdapter> query_video_adapters();
// The NVIDIA devices the management library reports; empty without the library.
std::vector<NvidiaDevice> query_nvidia_devices();

bool is_software_adapter(const WindowsVideoAdapter& adapter);
// The best of the NVIDIA devices and the adapters, by (discrete, total memory, free memory).
std::optional<GpuChoice> choose_gpu(const std::vector<NvidiaDevice>& devices,
                                    const std::vector<WindowsVideoAdapter>& adapters);

// Without the GPU the five device variables are removed and nothing is chosen. With it the Vulkan and
// kit device variables are set, and the CUDA ones name the chosen NVIDIA device (or are removed).
std::optional<GpuChoice> select_gpu_device(bool use_gpu);

// The diagnosis of a worker killed by an access violation (on this platform: a segmentation fault):
// where its log says it was, the state of the C++ runtime, and the repair steps.
std::string diagnose_access_violation(std::string_view log);

}  // namespace tamrix::asr
