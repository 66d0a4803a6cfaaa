/*
 * Exercises the search for model files and folders by building small trees under a temporary root
 * and comparing the paths, their order and the text logged to stderr. The fixture gives each test
 * its own root as current directory, with the folder variables cleared, so candidates relative to
 * that directory land inside the root. Environment, current directory and the local folder
 * override belong to the whole process, so each is put back when a test ends. Most tests fill a
 * request, place files, then ask for the result or for the list of candidates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "settings/model_paths.hpp"
#include "settings_fixture.hpp"
#include "testing/scoped_env.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using tamrix::settings::testing::put_file;
using tamrix::settings::testing::TempApp;

using tamrix::testing::ScopedEnv;

namespace {

// The current directory is shared by the whole process. Keeping the old one and restoring it in
// the destructor also works when a failed assertion leaves the test early.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Members are built in declaration order and destroyed in reverse. The root therefore exists
// before cwd enters it, and the process has left it again before t is destroyed.
struct ModelPaths : ::testing::Test {
  TempApp t;
  ScopedEnv model_dir{"TAMRIX_MODEL_DIR", std::nullopt};
  ScopedEnv family_dir{"ZENTIK_MODEL_DIR", std::nullopt};
  ScopedEnv dev_dir{"TAMRIX_DEV_SOURCE_DIR", std::nullopt};
  ScopedCwd cwd{t.root()};
  // The override has no scoped guard, so it is cleared here. The framework runs this step after a
  // fatal assertion too, which keeps one test's folder out of the next.
  void TearDown() override { set_local_model_dir_override(std::nullopt); }

  ModelLookupRequest request(std::string file) const {
    ModelLookupRequest r;
    r.file_name = std::move(file);
    r.log_tag = "[test-model]";
    r.not_found_message = "model missing";
    return r;
  }
};

// Ordering goes component by component and by byte value: 'R' (0x52) sorts before 'm' (0x6D), and
// 'm' before 'r' (0x72). A path sorts before its own children.
TEST_F(ModelPaths, PathOrder) {
  EXPECT_TRUE(path_order_less("/a/Resources", "/a/models"));
  EXPECT_TRUE(path_order_less("/a/models", "/a/resources"));
  EXPECT_TRUE(path_order_less("/a", "/a/b"));
  EXPECT_TRUE(path_order_less("/a/..", "/a/b"));
  EXPECT_TRUE(path_order_less("", "/a"));
  EXPECT_TRUE(path_components_equal("a/./b", "a/b"));
  EXPECT_TRUE(path_components_equal("a//b", "a/b"));
  // Single dots and doubled slashes are ignored, but ".." stays an ordinary component, so this
  // pair differs although both may lead to the same place.
  EXPECT_FALSE(path_components_equal("a/../b", "b"));
}

TEST_F(ModelPaths, EnvironmentFoldersComeFirstThenPathOrder) {
  ScopedEnv a("TAMRIX_MODEL_DIR", "/zz/models");
  ScopedEnv b("ZENTIK_MODEL_DIR", "/aa/models");
  const auto dirs = model_dir_candidates();
  ASSERT_GE(dirs.size(), 3u);
  // The values are chosen against alphabetical order: "/zz" still precedes "/aa" because the
  // variables have a fixed rank. Sorting applies from the third entry on.
  EXPECT_EQ(dirs[0], "/zz/models");
  EXPECT_EQ(dirs[1], "/aa/models");
  EXPECT_TRUE(std::is_sorted(dirs.begin() + 2, dirs.end(), path_order_less));
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), t.root() / "models"), dirs.end());
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), t.root() / "resources"), dirs.end());

  // A folder named twice is listed once.
  ScopedEnv same("TAMRIX_MODEL_DIR", (t.root() / "models").string());
  const auto once = model_dir_candidates();
  EXPECT_EQ(std::count_if(once.begin(), once.end(),
                          [&](const auto& d) { return path_components_equal(d, t.root() / "models"); }),
            1);
  // The duplicate that survives is the one in the variable's place at the front, not the one from
  // the sorted part.
  EXPECT_EQ(once[0], t.root() / "models");
}

TEST_F(ModelPaths, EmptyEnvironmentFolderMeansTheCurrentDirectory) {
  ScopedEnv empty("TAMRIX_MODEL_DIR", "");
  // A variable set to "" counts as set. It yields an empty path, and joining that with "m.bin"
  // gives the relative "m.bin", which resolves against the current directory.
  EXPECT_EQ(model_dir_candidates().front(), std::filesystem::path());
  put_file(t.root() / "m.bin", "x");
  auto found = find_model_file(request("m.bin"));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::path("m.bin"));
}

TEST_F(ModelPaths, EnvironmentOverrideBeatsTheSettingsFolderAndTheCurrentDirectory) {
  put_file(t.root() / "env" / "m.bin", "env");
  put_file(t.root() / "settings" / "m.bin", "settings");
  put_file(t.root() / "models" / "m.bin", "cwd");
  set_local_model_dir_override(t.root() / "settings");
  // Asked before the variable is set, so the settings folder competes only with the copy under
  // models.
  EXPECT_EQ(*find_model_file(request("m.bin")), t.root() / "settings" / "m.bin");
  ScopedEnv env("TAMRIX_MODEL_DIR", (t.root() / "env").string());
  EXPECT_EQ(*find_model_file(request("m.bin")), t.root() / "env" / "m.bin");

  // A variable naming the file itself comes before every folder, whatever the file is called.
  put_file(t.root() / "exact.onnx", "x");
  ScopedEnv file_var("TEST_MODEL_PATH", (t.root() / "exact.onnx").string());
  auto r = request("m.bin");
  // The first variable has no value and is passed over, so the second one decides.
  r.env_vars = {"TEST_UNSET_MODEL_PATH", "TEST_MODEL_PATH"};
  EXPECT_EQ(*find_model_file(r), t.root() / "exact.onnx");
}

TEST_F(ModelPaths, FilesAndFoldersAreNotConfused) {
  // The kinds are swapped on purpose: the name of the wanted file belongs to a folder, and the
  // name of the wanted folder belongs to a file.
  std::filesystem::create_directories(t.root() / "models" / "m.bin");
  put_file(t.root() / "models" / "vad", "not a folder");
  EXPECT_FALSE(find_model_file(request("m.bin")));
  auto folder = request("");
  folder.subdirectory = "vad";
  folder.is_directory = true;
  EXPECT_FALSE(find_model_file(folder));
  // The folder that was refused as a file is accepted once a folder is asked for.
  folder.subdirectory = "m.bin";
  EXPECT_EQ(*find_model_file(folder), t.root() / "models" / "m.bin");
}

TEST_F(ModelPaths, NotFoundReturnsTheCallersTextAndListsEveryCandidate) {
  set_local_model_dir_override(t.root() / "settings");
  auto r = request("absent.gguf");
  r.extra_dirs = {t.root() / "extra"};
  // Taken under the same request and override as the search below, so the logged list can be
  // compared entry by entry and in order.
  const auto candidates = model_lookup_candidates(r);
  ::testing::internal::CaptureStderr();
  auto found = find_model_file(r);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "model missing");
  std::string expected = "[test-model] 尝试的路径:\n";
  for (const auto& c : candidates) expected += "  - " + c.string() + "\n";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(candidates[0], t.root() / "extra" / "absent.gguf");
  EXPECT_EQ(candidates[1], t.root() / "settings" / "absent.gguf");
}

TEST_F(ModelPaths, FoundLineNamesTheLabel) {
  put_file(t.root() / "models" / "asr" / "weights.bin", "x");
  auto r = request("weights.bin");
  r.subdirectory = "asr";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(find_model_file(r));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[test-model] 找到 weights.bin: " + (t.root() / "models" / "asr" / "weights.bin").string() + "\n");
  // The file name is still set, yet the result stops at the folder: in this mode the subdirectory
  // alone names the target and the label.
  r.is_directory = true;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(find_model_file(r));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[test-model] 找到 模型目录 asr: " + (t.root() / "models" / "asr").string() + "\n");
}

TEST_F(ModelPaths, BundledResources) {
  EXPECT_FALSE(resolve_bundled_resource(t.app(), "prompts"));
  // The nested folder is created first to show that it serves as a fallback. Once the direct
  // folder exists as well, the direct one wins.
  std::filesystem::create_directories(t.resources() / "resources" / "prompts");
  EXPECT_EQ(*resolve_bundled_resource(t.app(), "prompts"), t.resources() / "resources" / "prompts");
  std::filesystem::create_directories(t.resources() / "prompts");
  EXPECT_EQ(*resolve_bundled_resource(t.app(), "prompts"), t.resources() / "prompts");
  EXPECT_FALSE(resolve_bundled_resource(AppPaths::fixed("", ""), "prompts"));
}

}  // namespace
