// ggml's CPU code as run-time modules: the one loaded uses what this processor has, and a program that
// finds no module refuses to compute instead of crashing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "ggml-backend.h"
#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::speechkit_test {
namespace {

// Compares what Linux reports about the processor with what the loaded ggml module says it was
// built for, then covers the case where no module can be found. For the second part the test
// program starts itself again with a library path that leads to a folder holding only ggml's core
// libraries. The disabled test runs in that child, and the parent judges it by exit status, output
// and error text.
std::set<std::string> processor_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("flags")) continue;
    // Drops the key and the colon, then splits on white space. Only the first processor's line is
    // read.
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}

// The instruction sets the loaded module was compiled for.
std::set<std::string> module_features() {
  ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU));
  // The function lives in a module loaded at run time, so it is looked up by name and cast back to
  // its type.
  const auto features = reinterpret_cast<ggml_backend_get_features_t>(
      ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
  std::set<std::string> names;
  // The list has no count; an entry with a null name ends it.
  for (const ggml_backend_feature* f = features(reg); f->name != nullptr; ++f) names.insert(f->name);
  return names;
}

TEST(CpuBackend, TheModuleLoadedUsesTheVectorInstructionsTheProcessorHas) {
  char names[64] = {};
  // module_features() needs a registered CPU device, so the test ends here if the backends are not
  // listed.
  ASSERT_EQ(crispasr_list_backends(names, sizeof names), 3);
  const std::set<std::string> flags = processor_flags();
  const std::set<std::string> features = module_features();
  const struct {
    const char* flag;
    const char* feature;
  } levels[] = {{"avx2", "AVX2"},
                {"avx512f", "AVX512"},
                {"avx512vbmi", "AVX512_VBMI"},
                {"avx512_vnni", "AVX512_VNNI"},
                {"avx512_bf16", "AVX512_BF16"}};
  for (const auto& level : levels) {
    // Equality works both ways: with avx2 but no avx512f, a module without AVX2 fails, and so does
    // one with AVX512.
    EXPECT_EQ(features.contains(level.feature), flags.contains(level.flag)) << level.flag;
  }
}

// Run only by the next test, in a child that finds ggml's libraries in a folder without modules.
TEST(CpuBackendMissing, DISABLED_NothingComputesButTheEnergyDetector) {
  char names[64] = {};
  EXPECT_EQ(crispasr_list_backends(names, sizeof names), 0);
  auto dir = fs::PrivateTempDir::create("tamrix-no-cpu-module-");
  ASSERT_TRUE(dir);
  const std::filesystem::path model = dir->path() / "ggml-tiny-random.bin";
  // A complete model, so the null session below comes from the missing module and not from a bad
  // file.
  write_tiny_whisper_model(model);
  EXPECT_EQ(crispasr_session_open(model.c_str(), "", {2, 1, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}}), nullptr);
  EXPECT_EQ(firered_vad_init(TAMRIX_TEST_VAD_MODEL), nullptr);
  // A model path that does not exist selects the energy detector, which still works here, while
  // the real model above gives null.
  firered_vad* energy = firered_vad_init((dir->path() / "absent.gguf").c_str());
  EXPECT_NE(energy, nullptr);
  firered_vad_free(energy);
}

TEST(CpuBackendMissing, WithoutAModuleTheKitSaysSoAndRefuses) {
  auto dir = fs::PrivateTempDir::create("tamrix-ggml-libs-");
  ASSERT_TRUE(dir);
  // Leaves out the libggml-cpu modules on purpose.
  for (const char* name : {"libggml.so.0", "libggml-base.so.0"}) {
    std::filesystem::copy_file(std::filesystem::path(TAMRIX_TEST_GGML_DIR) / name, dir->path() / name);
  }
  process::SpawnOptions options;
  // The dynamic loader reads this variable when a program starts, hence the child process.
  options.env = {{"LD_LIBRARY_PATH", dir->path().string()}};
  const auto child =
      process::run({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=CpuBackendMissing.DISABLED_NothingComputesButTheEnergyDetector"},
                   {}, options);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->exit.success()) << child->stdout_text << child->stderr_text;
  // A filter that matches no test also exits with success, so the count proves that the child's
  // test ran.
  EXPECT_NE(child->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << child->stdout_text;
  EXPECT_NE(
      child->stderr_text.find("no CPU module of ggml (libggml-cpu-*.so) could be loaded from " + dir->path().string()),
      std::string::npos)
      << child->stderr_text;
}

}  // namespace
}  // namespace tamrix::speechkit_test
