#include "asr/gpu_selection.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "asr/nvml.hpp"
#include "asr/speech_utils.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

std::string upper(std::string_view s) { return text::to_upper(s); }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string gib(std::uint64_t bytes) {
  return text::format_fixed(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 2);
}

}  // namespace

std::vector<WindowsVideoAdapter> query_video_adapters() {
  // The adapter list comes from the Windows management interface, which this platform does not have;
  // the NVIDIA management library alone names the devices here.
  diagnostic_line(
      "[GPU] The system's video adapter list is not available on this platform; "
      "the GPU is chosen from the NVIDIA management library only");
  return {};
}

std::vector<NvidiaDevice> query_nvidia_devices() {
  Nvml nvml;
  if (!nvml.load()) {
    diagnostic_line("[GPU] 初始化 NVML 失败，继续使用系统显卡信息判断: NVML library not found");
    return {};
  }
  if (const int rc = nvml.init(); rc != 0) {
    diagnostic_line("[GPU] 初始化 NVML 失败，继续使用系统显卡信息判断: " + nvml.text(rc));
    return {};
  }
  std::vector<NvidiaDevice> devices;
  unsigned int n = 0;
  if (const int rc = nvml.count(&n); rc != 0) {
    diagnostic_line("[GPU] 获取 NVML 设备数失败: " + nvml.text(rc));
    n = 0;
  }
  for (unsigned int i = 0; i < n; ++i) {
    Nvml::Device device = nullptr;
    if (const int rc = nvml.by_index(i, &device); rc != 0) {
      diagnostic_line("[GPU] 获取 NVML 设备 " + std::to_string(i) + " 失败: " + nvml.text(rc));
      continue;
    }
    Nvml::Memory memory{Nvml::MEMORY_V2, 0, 0, 0, 0};
    if (const int rc = nvml.memory(device, &memory); rc != 0) {
      diagnostic_line("[GPU] 读取设备 " + std::to_string(i) + " 显存信息失败: " + nvml.text(rc));
      continue;
    }
    char name[Nvml::TEXT_BUFFER] = {};
    const bool named = nvml.name(device, name, sizeof name) == 0;
    devices.push_back({named ? std::string(name) : "Unknown NVIDIA GPU", i, memory.total, memory.free});
  }
  nvml.shutdown();
  return devices;
}

bool is_software_adapter(const WindowsVideoAdapter& adapter) {
  return upper(adapter.pnp_device_id).starts_with("ROOT\\") || contains(upper(adapter.name), "MICROSOFT BASIC RENDER");
}

std::optional<GpuChoice> choose_gpu(const std::vector<NvidiaDevice>& devices,
                                    const std::vector<WindowsVideoAdapter>& adapters) {
  std::optional<GpuChoice> best;
  for (const NvidiaDevice& d : devices) {
    GpuChoice c{d.name, d.index, std::nullopt, d.total, d.free, true};
    // Among equals the later device wins.
    if (!best || std::tie(c.discrete, c.total, c.free) >= std::tie(best->discrete, best->total, best->free)) best = c;
  }
  static constexpr std::string_view INTEGRATED[] = {"INTEL", "UHD GRAPHICS", "IRIS", "HD GRAPHICS",
                                                    "CORE(TM) GRAPHICS"};
  for (const WindowsVideoAdapter& a : adapters) {
    const std::string name = upper(a.name);
    const bool integrated = std::any_of(std::begin(INTEGRATED), std::end(INTEGRATED),
                                        [&](std::string_view w) { return contains(name, w); });
    const bool discrete = !is_software_adapter(a) && !integrated && a.adapter_ram >= 3ULL * 1024 * 1024 * 1024;
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const NvidiaDevice& d) {
      const std::string dn = upper(d.name);
      return text::ascii_lower(d.name) == text::ascii_lower(a.name) || contains(dn, name) || contains(name, dn);
    });
    GpuChoice c{a.name, std::nullopt, a.index, a.adapter_ram, 0, discrete};
    if (match != devices.end()) {
      c.nvml_index = match->index;
      c.total = std::max(match->total, a.adapter_ram);
      c.free = match->free;
    }
    if (!best || (c.discrete && !best->discrete) ||
        (c.discrete == best->discrete && (c.total > best->total || (c.total == best->total && c.free > best->free)))) {
      best = c;
    }
  }
  return best;
}

std::optional<GpuChoice> select_gpu_device(bool use_gpu) {
  if (!use_gpu) {
    for (const char* name : {"CUDA_VISIBLE_DEVICES", "NVIDIA_VISIBLE_DEVICES", "GGML_VK_VISIBLE_DEVICES",
                             "CRISPASR_GGML_DEVICE_INDEX", "CRISPASR_ARG_DEVICE"}) {
      ::unsetenv(name);
    }
    return std::nullopt;
  }
  const auto listed = query_video_adapters();
  const auto hardware =
      std::count_if(listed.begin(), listed.end(), [](const auto& a) { return !is_software_adapter(a); });
  const char* vulkan = hardware >= 2 ? "1" : "0";
  ::setenv("GGML_VK_VISIBLE_DEVICES", vulkan, 1);
  ::setenv("CRISPASR_GGML_DEVICE_INDEX", "0", 1);
  ::setenv("CRISPASR_ARG_DEVICE", "0", 1);
  diagnostic_line(std::string("[GPU] Forced Vulkan physical GPU device: ") + vulkan +
                  "; CrispASR visible GPU index: 0 (GPU1 preferred, GPU0 fallback)");
  const auto devices = query_nvidia_devices();
  auto choice = choose_gpu(devices, listed);
  if (!choice) return std::nullopt;
  diagnostic_line("[GPU] Windows 自动选择显卡: " + choice->name + " (独显: " + (choice->discrete ? "true" : "false") +
                  ", 显存: " + gib(choice->total) + " GiB, 空闲显存: " + gib(choice->free) + " GiB, NVIDIA 索引: " +
                  (choice->nvml_index ? "Some(" + std::to_string(*choice->nvml_index) + ")" : std::string("None")) +
                  ")");
  if (choice->nvml_index) {
    const std::string index = std::to_string(*choice->nvml_index);
    ::setenv("CUDA_VISIBLE_DEVICES", index.c_str(), 1);
    ::setenv("NVIDIA_VISIBLE_DEVICES", index.c_str(), 1);
    diagnostic_line("[GPU] 已限制 NVIDIA 可见设备为 " + index);
  } else {
    ::unsetenv("CUDA_VISIBLE_DEVICES");
    ::unsetenv("NVIDIA_VISIBLE_DEVICES");
  }
  return choice;
}

std::string diagnose_access_violation(std::string_view log) {
  const std::string lower = text::ascii_lower(log);
  std::vector<std::string> hints;
  if (contains(lower, "[ctc]") || contains(lower, "wav2vec2")) {
    hints.emplace_back("崩溃发生在 CTC 对齐 wav2vec2 阶段");
  } else if (contains(lower, "whisper_vad_init") || contains(lower, "[vad]")) {
    hints.emplace_back("崩溃发生在 VAD 模块初始化或执行期间");
  }
  if (contains(lower, "ggml_vulkan") || contains(lower, "vulkan")) {
    hints.emplace_back("日志中出现 ggml_vulkan/Vulkan 初始化，需同时排查显卡驱动和 Vulkan runtime");
  }
  if (!contains(lower, "vulkan") && (contains(log, "加速: CPU") || contains(log, "加速模式: CPU"))) {
    hints.emplace_back("当前已经是 CPU 模式，仍然 0xc0000005，模型参数或显存不足的概率较低");
  }
  std::string hint;
  for (const std::string& h : hints) hint += (hint.empty() ? "" : "；") + h;
  if (hint.empty()) hint = "未能从日志定位具体 native 模块";
  // The runtime's registry key exists only on the platform the runtime ships for.
  const std::string runtime =
      "未检测到 VC++ 2015-2022 x64 运行库注册表项: the system registry is not available on this platform";
  return "检测到 Windows 访问冲突 0xc0000005。" + hint + "\n" + runtime + "。\n" +
         "1. 重装 Microsoft Visual C++ 2015-2022 Redistributable x64。\n2. 以管理员身份执行：sfc /scannow\n"
         "3. 以管理员身份执行：DISM /Online /Cleanup-Image /RestoreHealth\n4. 重启电脑后重新转录。";
}

}  // namespace tamrix::asr
