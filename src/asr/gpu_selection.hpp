// Which graphics adapter the speech kit of a worker should use, told to the kit and the GPU libraries
// through the worker's own environment before any session opens. The choice combines the NVIDIA
// management library (loaded at run time; absent, it simply contributes no device) with the system's
// list of video adapters (here the graphics devices of the kernel's DRM class, described in the
// adapter list's own fields); discrete adapters win, then more memory, then more free memory.
#pragma once

#include <cstdint>
#include <filesystem>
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

// The system's video adapters, from the DRM devices under /sys; without any, one line on standard
// error says the GPU is chosen from the management library only.
std::vector<WindowsVideoAdapter> query_video_adapters();
// The adapter list's answer for the cards of a DRM class folder, in card order: "Name" from the PCI
// name database (`pci_ids`) or the vendor and device numbers, "AdapterRAM" from the video memory the
// driver reports, "PNPDeviceID" as the PCI bus names it ("PCI\VEN_…&DEV_…&SUBSYS_…&REV_…\<slot>");
// a card on no PCI bus (a firmware or virtual framebuffer) is a software device, "ROOT\DISPLAY\…".
nlohmann::json drm_video_adapter_answer(const std::filesystem::path& drm_class, const std::filesystem::path& pci_ids);
// The NVIDIA devices the management library reports; empty without the library.
std::vector<NvidiaDevice> query_nvidia_devices();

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
