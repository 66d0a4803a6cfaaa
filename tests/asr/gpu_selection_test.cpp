// The adapter choice on the machines the selection must tell apart, and the device environment a worker
// gets on this machine (no management library, no adapter query).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "asr/gpu_selection.hpp"
#include "support/fs.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::asr_test {
namespace {

using namespace asr;
constexpr std::uint64_t GIB = 1024ULL * 1024 * 1024;

TEST(GpuSelection, DiscreteThenMemoryThenFreeMemory) {
  struct Case {
    const char* machine;
    std::vector<NvidiaDevice> devices;
    std::vector<WindowsVideoAdapter> adapters;
    std::optional<GpuChoice> expected;
  };
  const std::vector<Case> cases = {
      {"laptop: Intel UHD beside an RTX 3060",
       {{"NVIDIA GeForce RTX 3060 Laptop GPU", 0, 6 * GIB, 5 * GIB}},
       {{"Intel(R) UHD Graphics", "PCI\\VEN_8086", 1 * GIB, 0},
        {"NVIDIA GeForce RTX 3060 Laptop GPU", "PCI\\VEN_10DE", 4 * GIB, 1}},
       // The adapter matches the device but is no better, so the device found first stays.
       GpuChoice{"NVIDIA GeForce RTX 3060 Laptop GPU", 0, std::nullopt, 6 * GIB, 5 * GIB, true}},
      {"the adapter under-reports, the library counts",
       {{"NVIDIA RTX A4000", 0, 12 * GIB, 11 * GIB}},
       {{"NVIDIA RTX A4000", "PCI\\VEN_10DE", 4 * GIB, 0}},
       GpuChoice{"NVIDIA RTX A4000", 0, std::nullopt, 12 * GIB, 11 * GIB, true}},
      {"only the basic render driver",
       {},
       {{"Microsoft Basic Render Driver", "ROOT\\BasicRender", 0, 0}},
       GpuChoice{"Microsoft Basic Render Driver", std::nullopt, 0, 0, 0, false}},
      {"two equal devices: more free memory",
       {{"NVIDIA A", 0, 8 * GIB, 2 * GIB}, {"NVIDIA B", 1, 8 * GIB, 3 * GIB}},
       {},
       GpuChoice{"NVIDIA B", 1, std::nullopt, 8 * GIB, 3 * GIB, true}},
      {"two identical devices: the later one",
       {{"NVIDIA A", 0, 8 * GIB, 2 * GIB}, {"NVIDIA A", 1, 8 * GIB, 2 * GIB}},
       {},
       GpuChoice{"NVIDIA A", 1, std::nullopt, 8 * GIB, 2 * GIB, true}},
      {"no management library: the large discrete adapter",
       {},
       {{"Intel(R) Iris(R) Xe Graphics", "PCI\\VEN_8086", 2 * GIB, 0},
        {"AMD Radeon RX 6800", "PCI\\VEN_1002", 16 * GIB, 1}},
       GpuChoice{"AMD Radeon RX 6800", std::nullopt, 1, 16 * GIB, 0, true}},
      {"nothing at all", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_gpu(c.devices, c.adapters), c.expected) << c.machine;
}

// A DRM class folder as the kernel lays it out: an Intel integrated card named by the PCI database, an
// AMD card whose driver reports its video memory, an unnamed vendor, a firmware framebuffer, and the
// connector and render entries that are not adapters.
TEST(GpuSelection, TheAdapterListOfTheDrmDevices) {
  auto dir = *fs::PrivateTempDir::create("tamrix-drm-test-");
  const auto root = dir.path();
  auto pci_device = [&](const std::string& slot, const std::string& vendor, const std::string& device,
                        const std::string& driver) {
    const auto d = root / "devices" / slot;
    std::filesystem::create_directories(d);
    std::ofstream(d / "vendor") << vendor << "\n";
    std::ofstream(d / "device") << device << "\n";
    std::ofstream(d / "subsystem_vendor") << "0x1028\n";
    std::ofstream(d / "subsystem_device") << "0x0b14\n";
    std::ofstream(d / "revision") << "0x0c\n";
    std::ofstream(d / "uevent") << "DRIVER=" << driver << "\nPCI_SLOT_NAME=" << slot << "\n";
    return d;
  };
  auto card = [&](const std::string& name, const std::filesystem::path& device) {
    std::filesystem::create_directories(root / "drm" / name);
    std::filesystem::create_directory_symlink(device, root / "drm" / name / "device");
  };
  card("card10", pci_device("0000:03:00.0", "0x1234", "0x0001", "mystery"));
  card("card0", pci_device("0000:00:02.0", "0x8086", "0x46a6", "i915"));
  const auto amd = pci_device("0000:01:00.0", "0x1002", "0x73bf", "amdgpu");
  std::ofstream(amd / "mem_info_vram_total") << "17163091968\n";
  card("card1", amd);
  const auto framebuffer = root / "devices" / "simple-framebuffer.0";
  std::filesystem::create_directories(framebuffer);
  std::ofstream(framebuffer / "uevent") << "DRIVER=simple-framebuffer\n";
  card("card2", framebuffer);
  card("card0-eDP-1", amd);
  std::filesystem::create_directories(root / "drm" / "renderD128");
  std::ofstream(root / "pci.ids") << "# names\n8086  Intel Corporation\n\t46a6  Alder Lake-P GT2 [Iris Xe Graphics]\n"
                                     "\t\t1028 0b14  Latitude\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                                     "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\nC 03  Display controller\n";

  const auto adapters = video_adapters_from_json(drm_video_adapter_answer(root / "drm", root / "pci.ids"));
  const std::vector<WindowsVideoAdapter> expected = {
      {"Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]",
       "PCI\\VEN_8086&DEV_46A6&SUBSYS_0B141028&REV_0C\\0000:00:02.0", 0, 0},
      {"Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",
       "PCI\\VEN_1002&DEV_73BF&SUBSYS_0B141028&REV_0C\\0000:01:00.0", 17163091968ULL, 1},
      {"simple-framebuffer", "ROOT\\DISPLAY\\simple-framebuffer.0", 0, 2},
      {"PCI [1234:0001]", "PCI\\VEN_1234&DEV_0001&SUBSYS_0B141028&REV_0C\\0000:03:00.0", 0, 3},
  };
  EXPECT_EQ(adapters, expected);
  // The rules then choose as they do for the other platform's list: the framebuffer is a software
  // device, the Intel card integrated, and the AMD card the discrete one.
  EXPECT_FALSE(is_usable_video_adapter(adapters[2]));
  EXPECT_EQ(choose_gpu({}, adapters), (GpuChoice{adapters[1].name, std::nullopt, 1, 17163091968ULL, 0, true}));
  // Without the name database the vendor's number still says whose card it is.
  EXPECT_EQ(video_adapters_from_json(drm_video_adapter_answer(root / "drm", root / "none"))[0].name,
            "Intel [8086:46a6]");
  EXPECT_TRUE(drm_video_adapter_answer(root / "absent", root / "pci.ids").empty());
}

TEST(GpuSelection, TheWorkerEnvironment) {
  ::setenv("CUDA_VISIBLE_DEVICES", "3", 1);
  ::setenv("GGML_VK_VISIBLE_DEVICES", "1", 1);
  // A program named like the other platform's shell is never asked for the adapter list here.
  auto dir = *fs::PrivateTempDir::create("tamrix-gpu-test-");
  const auto asked = dir.path() / "asked";
  std::ofstream(dir.path() / "powershell") << "#!/bin/sh\ntouch " << asked.string() << "\n";
  std::filesystem::permissions(dir.path() / "powershell", std::filesystem::perms::owner_all);
  tamrix::testing::ScopedEnv path("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  // Here neither the management library nor the adapter list answers: no choice, the Vulkan and kit
  // indexes at 0, the CUDA variable left as it was, and one line says why the list is missing.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(select_gpu_device(true));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(asked));
  std::size_t lines = 0;
  for (std::size_t at = said.find("video adapter list"); at != std::string::npos;
       at = said.find("video adapter list", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << said;
  EXPECT_STREQ(std::getenv("GGML_VK_VISIBLE_DEVICES"), "0");
  EXPECT_STREQ(std::getenv("CRISPASR_GGML_DEVICE_INDEX"), "0");
  EXPECT_STREQ(std::getenv("CUDA_VISIBLE_DEVICES"), "3");
  EXPECT_FALSE(select_gpu_device(false));
  for (const char* name : {"CUDA_VISIBLE_DEVICES", "NVIDIA_VISIBLE_DEVICES", "GGML_VK_VISIBLE_DEVICES",
                           "CRISPASR_GGML_DEVICE_INDEX", "CRISPASR_ARG_DEVICE"}) {
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace tamrix::asr_test
