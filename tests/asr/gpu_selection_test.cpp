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
