/*
 * Picks the graphics adapter for speech recognition and announces it through environment
 * variables. Two sources feed the choice: the NVIDIA management library, and the kernel's DRM
 * folder rewritten as the JSON adapter list that engine_rules parses. choose_gpu merges both lists
 * into one best candidate, and select_gpu_device turns it into variables, which must be set before
 * the GPU libraries read them. A missing source only shortens its list and writes a diagnostic
 * line. Separately, diagnose_access_violation turns a crashed worker's log into advice for the
 * user.
 */
#include "asr/gpu_selection.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "asr/nvml.hpp"
#include "asr/speech_utils.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

std::string upper(std::string_view s) { return text::to_upper(s); }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Binary gigabytes for the log: 8589934592 bytes are 8.00.
std::string gib(std::uint64_t bytes) {
  return text::format_fixed(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 2);
}

// One line of a sysfs attribute, trimmed; empty when the attribute is absent.
std::string attribute(const std::filesystem::path& file) {
  auto content = fs::read_file(file);
  return content ? std::string(text::trim(*content)) : std::string();
}

// "0x10de" → "10DE".
std::string hex_id(std::string_view value, std::size_t width) {
  std::string id = ascii_upper(value.starts_with("0x") ? value.substr(2) : value);
  // Pads on the left, so "0x1" at width 2 becomes "01". An absent attribute arrives empty and
  // becomes all zeros, which keeps the assembled device id in its fixed shape.
  return id.size() < width ? std::string(width - id.size(), '0') + id : id;
}

std::string uevent_value(const std::filesystem::path& device, std::string_view key) {
  std::ifstream in(device / "uevent");
  for (std::string line; std::getline(in, line);) {
    // The equals sign must follow the key directly, so a longer key that merely begins with the
    // same letters is not taken.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return {};
}

// The vendor's and the device's names in the PCI name database ("vvvv  Vendor", "\tdddd  Device").
std::pair<std::string, std::string> pci_names(const std::filesystem::path& pci_ids, std::string_view vendor,
                                              std::string_view device) {
  // If the database cannot be opened, no line is read and both names stay empty; the caller then
  // builds a name from the numbers.
  std::ifstream in(pci_ids);
  std::pair<std::string, std::string> names;
  bool in_vendor = false;
  // The database writes its ids in lower case while the callers pass upper case, so both sides are
  // lowered.
  const std::string v = text::ascii_lower(vendor);
  const std::string d = text::ascii_lower(device);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '\t') {
      // The next unindented line after the wanted vendor ends its block, so the device is not in
      // it and only the vendor's name is returned. A line beginning "C " opens the device class
      // section, after which no vendors follow.
      if (in_vendor || line.starts_with("C ")) break;
      // Longer than six characters means a four-digit id, two spaces and at least one letter of a
      // name. Device lines carry one tab and are considered only inside this block; lines with two
      // tabs describe subsystems and are passed over.
      in_vendor = line.size() > 6 && text::ascii_lower(line.substr(0, 4)) == v;
      if (in_vendor) names.first = std::string(text::trim(line.substr(4)));
    } else if (in_vendor && line.size() > 7 && line[1] != '\t' && text::ascii_lower(line.substr(1, 4)) == d) {
      names.second = std::string(text::trim(line.substr(5)));
      break;
    }
  }
  return names;
}

std::string vendor_word(std::string_view vendor) {
  // The keys are upper case, as hex_id returns them. The transparent comparator lets a string_view
  // be looked up without building a string.
  static const std::map<std::string, std::string, std::less<>> known = {
      {"8086", "Intel"}, {"10DE", "NVIDIA"}, {"1002", "AMD"}};
  const auto it = known.find(vendor);
  return it != known.end() ? it->second : "PCI";
}

}  // namespace

nlohmann::json drm_video_adapter_answer(const std::filesystem::path& drm_class, const std::filesystem::path& pci_ids) {
  std::error_code ec;
  std::vector<std::pair<unsigned long, std::filesystem::path>> cards;
  // With the error code, a missing folder gives an empty iteration, and so an empty array, instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(drm_class, ec)) {
    const std::string name = entry.path().filename().string();
    // Connectors ("card0-HDMI-A-1") and render nodes are not adapters.
    if (!name.starts_with("card") || name.size() == 4 || name.size() > 12 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos) {
      continue;
    }
    // The filter above has left between one and eight digits, so std::stoul can neither throw nor
    // overflow.
    cards.emplace_back(std::stoul(name.substr(4)), entry.path());
  }
  // Sorting by the number puts card2 before card10, which sorting by name would not. The order
  // matters because positions in this array become the adapters' indexes.
  std::sort(cards.begin(), cards.end());
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& [number, card] : cards) {
    const std::filesystem::path device = card / "device";
    nlohmann::json adapter = nlohmann::json::object();
    const std::string vendor_attr = attribute(device / "vendor");
    // No vendor number means the card is not on a PCI bus. The ROOT prefix given below is what
    // makes is_usable_video_adapter reject it later.
    if (vendor_attr.empty()) {
      const std::string driver = uevent_value(device, "DRIVER");
      // On failure the path comes back empty. If the driver is unknown as well, the name is empty
      // and the JSON reader drops the element.
      const std::string node = std::filesystem::canonical(device, ec).filename().string();
      adapter["Name"] = driver.empty() ? node : driver;
      adapter["PNPDeviceID"] = "ROOT\\DISPLAY\\" + (node.empty() ? card.filename().string() : node);
    } else {
      const std::string vendor = hex_id(vendor_attr, 4);
      const std::string model = hex_id(attribute(device / "device"), 4);
      const auto [vendor_name, device_name] = pci_names(pci_ids, vendor, model);
      // Three levels of naming: vendor and device from the database; the database vendor with the
      // numbers, as in "Intel Corporation [8086:1234]"; or the built-in vendor word with the
      // numbers.
      adapter["Name"] = !device_name.empty() ? vendor_name + " " + device_name
                                             : (vendor_name.empty() ? vendor_word(vendor) : vendor_name) + " [" +
                                                   text::ascii_lower(vendor) + ":" + text::ascii_lower(model) + "]";
      // The subsystem's device number comes before its vendor number. Vendor 0x10de, device
      // 0x2684, subsystem device 0x88e2, subsystem vendor 0x1043, revision 0xa1 and slot
      // 0000:01:00.0 give "PCI\VEN_10DE&DEV_2684&SUBSYS_88E21043&REV_A1\0000:01:00.0".
      adapter["PNPDeviceID"] = "PCI\\VEN_" + vendor + "&DEV_" + model + "&SUBSYS_" +
                               hex_id(attribute(device / "subsystem_device"), 4) +
                               hex_id(attribute(device / "subsystem_vendor"), 4) + "&REV_" +
                               hex_id(attribute(device / "revision"), 2) + "\\" + uevent_value(device, "PCI_SLOT_NAME");
    }
    // Only some drivers report their video memory; the adapter list's own field is a text then.
    if (const std::string vram = attribute(device / "mem_info_vram_total"); !vram.empty()) adapter["AdapterRAM"] = vram;
    answer.push_back(std::move(adapter));
  }
  return answer;
}

std::vector<WindowsVideoAdapter> query_video_adapters() {
  std::filesystem::path pci_ids = "/usr/share/misc/pci.ids";
  // Distributions keep the database in one of these two places. If neither exists, adapters are
  // still listed, named by their numbers.
  if (std::error_code ec; !std::filesystem::exists(pci_ids, ec)) pci_ids = "/usr/share/hwdata/pci.ids";
  auto adapters = video_adapters_from_json(drm_video_adapter_answer("/sys/class/drm", pci_ids));
  if (adapters.empty()) {
    diagnostic_line(
        "[GPU] No graphics device is listed under /sys/class/drm, so the video adapter list is empty; "
        "the GPU is chosen from the NVIDIA management library only");
  }
  return adapters;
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
    // Zero skips the loop but not the shutdown below, which has to match the successful init.
    n = 0;
  }
  for (unsigned int i = 0; i < n; ++i) {
    Nvml::Device device = nullptr;
    if (const int rc = nvml.by_index(i, &device); rc != 0) {
      diagnostic_line("[GPU] 获取 NVML 设备 " + std::to_string(i) + " 失败: " + nvml.text(rc));
      // A device that fails is left out while the others keep their library number, so a device's
      // index can differ from its position in the vector.
      continue;
    }
    // The first field tells the library which layout of the structure the caller uses, so it must
    // be filled in before the call.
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

std::optional<GpuChoice> choose_gpu(const std::vector<NvidiaDevice>& devices,
                                    const std::vector<WindowsVideoAdapter>& adapters) {
  std::optional<GpuChoice> best;
  for (const NvidiaDevice& d : devices) {
    // Devices of the management library always count as discrete, whatever their memory size.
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
    // The threshold is 3 GiB, 3221225472 bytes. An adapter whose driver reports no memory has 0
    // here and therefore never counts as discrete by itself, even if it is a large card.
    const bool discrete = is_usable_video_adapter(a) && !integrated && a.adapter_ram >= 3ULL * 1024 * 1024 * 1024;
    // The two sources may name one card differently, so either name may contain the other:
    // "GeForce RTX 3060" matches "NVIDIA GeForce RTX 3060".
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const NvidiaDevice& d) {
      const std::string dn = upper(d.name);
      return text::ascii_lower(d.name) == text::ascii_lower(a.name) || contains(dn, name) || contains(name, dn);
    });
    GpuChoice c{a.name, std::nullopt, a.index, a.adapter_ram, 0, discrete};
    if (match != devices.end()) {
      c.nvml_index = match->index;
      // A match lends the adapter its library index and free memory, but the discrete flag stays
      // as computed from the adapter's own figure.
      c.total = std::max(match->total, a.adapter_ram);
      c.free = match->free;
    }
    // An adapter must be strictly better to replace the current best. Take a 24 GiB device listed
    // by both sources: if its adapter entry reports 24 GiB too, all three values tie and the
    // library's entry stays, without an adapter position. Since the first candidate is always
    // accepted, even a software adapter is chosen when nothing else is listed.
    if (!best || (c.discrete && !best->discrete) ||
        (c.discrete == best->discrete && (c.total > best->total || (c.total == best->total && c.free > best->free)))) {
      best = c;
    }
  }
  return best;
}

std::optional<GpuChoice> select_gpu_device(bool use_gpu) {
  if (!use_gpu) {
    // Removed rather than set to a value, so that choices inherited from the parent process do not
    // linger.
    for (const char* name : {"CUDA_VISIBLE_DEVICES", "NVIDIA_VISIBLE_DEVICES", "GGML_VK_VISIBLE_DEVICES",
                             "CRISPASR_GGML_DEVICE_INDEX", "CRISPASR_ARG_DEVICE"}) {
      ::unsetenv(name);
    }
    return std::nullopt;
  }
  const auto listed = query_video_adapters();
  const auto hardware =
      std::count_if(listed.begin(), listed.end(), [](const auto& a) { return is_usable_video_adapter(a); });
  // With two or more usable adapters the second Vulkan device is exposed, otherwise the first.
  // Only that one stays visible, so the kit's own index, which counts visible devices, is 0 in
  // both cases.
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
  // Holds for a device from the library and for an adapter matched to one. An adapter of another
  // make has no such index, and the CUDA variables are then cleared.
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
  // The alignment markers are tested first, so a log that mentions both stages is put down to
  // alignment; at most one stage is named.
  if (contains(lower, "[ctc]") || contains(lower, "wav2vec2")) {
    hints.emplace_back("崩溃发生在 CTC 对齐 wav2vec2 阶段");
  } else if (contains(lower, "whisper_vad_init") || contains(lower, "[vad]")) {
    hints.emplace_back("崩溃发生在 VAD 模块初始化或执行期间");
  }
  if (contains(lower, "ggml_vulkan") || contains(lower, "vulkan")) {
    hints.emplace_back("日志中出现 ggml_vulkan/Vulkan 初始化，需同时排查显卡驱动和 Vulkan runtime");
  }
  // The search uses the original log because lower-casing would turn "CPU" into "cpu" and the
  // phrases would never match. Any mention of Vulkan suppresses this hint.
  if (!contains(lower, "vulkan") && (contains(log, "加速: CPU") || contains(log, "加速模式: CPU"))) {
    hints.emplace_back("当前已经是 CPU 模式，仍然 0xc0000005，模型参数或显存不足的概率较低");
  }
  std::string hint;
  for (const std::string& h : hints) hint += (hint.empty() ? "" : "；") + h;
  // None of the markers was found, so the text says that the log does not reveal the module.
  if (hint.empty()) hint = "未能从日志定位具体 native 模块";
  // The runtime's registry key exists only on the platform the runtime ships for.
  const std::string runtime =
      "未检测到 VC++ 2015-2022 x64 运行库注册表项: the system registry is not available on this platform";
  return "检测到 Windows 访问冲突 0xc0000005。" + hint + "\n" + runtime + "。\n" +
         "1. 重装 Microsoft Visual C++ 2015-2022 Redistributable x64。\n2. 以管理员身份执行：sfc /scannow\n"
         "3. 以管理员身份执行：DISM /Online /Cleanup-Image /RestoreHealth\n4. 重启电脑后重新转录。";
}

}  // namespace tamrix::asr
