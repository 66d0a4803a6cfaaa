// Model lookup over real folders: roots from the environment, the configured folder and the local data
// folder, each test in its own private temporary tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "asr/model_files.hpp"
#include "settings/config_store.hpp"
#include "settings/model_paths.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

class ModelFiles : public tamrix::testing::TempFolderTest {
 protected:
  ModelFiles() : TempFolderTest("tamrix-models-test-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    app_.emplace(AppPaths::fixed(root() / "roaming", root() / "local"));
    unsetenv("TAMRIX_MODEL_DIR");
    unsetenv("ZENTIK_MODEL_DIR");
  }
  void TearDown() override {
    unsetenv("TAMRIX_MODEL_DIR");
    unsetenv("ZENTIK_MODEL_DIR");
  }
  stdfs::path touch(const stdfs::path& p) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  void configure(const nlohmann::json& value) {
    ASSERT_TRUE(settings::write_config_value(*app_, LOCAL_MODEL_DIRECTORY_KEY, value).has_value());
  }
  stdfs::path local_models() const { return root() / "local" / "models"; }

  std::optional<AppPaths> app_;
};

TEST_F(ModelFiles, RootsAreSortedAndDeduplicatedWhateverTheirSource) {
  setenv("TAMRIX_MODEL_DIR", (root() / "b").c_str(), 1);
  setenv("ZENTIK_MODEL_DIR", (root() / "a" / ".").c_str(), 1);
  configure((root() / "a").string() + "  ");
  const auto roots = model_search_roots(&*app_);
  const auto a = std::find_if(roots.begin(), roots.end(),
                              [&](const stdfs::path& p) { return settings::path_components_equal(p, root() / "a"); });
  const auto b = std::find(roots.begin(), roots.end(), root() / "b");
  ASSERT_NE(a, roots.end());
  ASSERT_NE(b, roots.end());
  EXPECT_LT(a, b) << "sorted order, not the order of collection";
  EXPECT_EQ(std::count_if(roots.begin(), roots.end(),
                          [&](const stdfs::path& p) { return settings::path_components_equal(p, root() / "a"); }),
            1)
      << "the same folder named twice is searched once";
  EXPECT_NE(std::find(roots.begin(), roots.end(), local_models()), roots.end());
  // Without the application only the environment and resource folders remain.
  const auto without_app = model_search_roots(nullptr);
  EXPECT_EQ(std::find(without_app.begin(), without_app.end(), local_models()), without_app.end());
}

TEST_F(ModelFiles, AConfiguredValueThatIsNoTextIsIgnored) {
  for (const nlohmann::json& v : {nlohmann::json(42), nlohmann::json("   "), nlohmann::json(nullptr)}) {
    configure(v);
    EXPECT_FALSE(configured_model_dir(*app_).has_value()) << v.dump();
  }
  configure(" /opt/models ");
  EXPECT_EQ(configured_model_dir(*app_), stdfs::path("/opt/models"));
}

TEST_F(ModelFiles, AlignmentModelForEachLanguage) {
  touch(local_models() / "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf");
  const auto general = local_models() / "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf";
  struct Case {
    const char* language;
    std::string result;  // a file name found, or the failure text
  };
  const std::vector<Case> before_english = {
      {"ZH_cn", general.string()},
      {"zh", general.string()},
      {"auto", general.string()},
      {"en-US", general.string()},
      {"ja_JP", general.string()},
      {"JA-JP", "请先下载日语对齐模型"},
      {"日本語", "请先下载日语对齐模型"},
      {"pt-BR", "Missing Portuguese alignment model"},
      {"葡萄牙语", "Missing Portuguese alignment model"},
      {"KO", "Missing Korean alignment model"},
  };
  for (const Case& c : before_english) {
    const auto got = ctc_model_for_language(&*app_, c.language);
    EXPECT_EQ(got ? got->string() : got.error(), c.result) << c.language;
  }
  touch(local_models() / "wav2vec2-xlsr-en-q8_0.gguf");
  touch(local_models() / "wav2vec2-large-xlsr-53-portuguese-q4_k.gguf");
  EXPECT_EQ(ctc_model_for_language(&*app_, "en-US").value(), local_models() / "wav2vec2-xlsr-en-q8_0.gguf");
  EXPECT_EQ(ctc_model_for_language(&*app_, "pt-BR").value(),
            local_models() / "wav2vec2-large-xlsr-53-portuguese-q4_k.gguf");

  stdfs::remove(general);
  EXPECT_EQ(ctc_model_for_language(&*app_, "zh").error(), "对齐模型未找到，请先在软件中下载对齐模型");
  touch(local_models() / "wav2vec2.onnx");
  EXPECT_EQ(ctc_model_for_language(&*app_, "zh").error(), "老的对齐模型已下线,请下载新的对齐模型,对齐速度提升 50%");
}

TEST_F(ModelFiles, TranscriptionModelCandidatesAndLookup) {
  EXPECT_EQ(model_file_candidates("  QWEN3-ASR-0.6B "),
            (std::vector<std::string>{"Qwen3-ASR-0.6B", "Qwen3-ASR-0.6B.gguf", "ggml-qwen3-asr-0.6b-q8_0.bin",
                                      "qwen3-asr-0.6b-q8_0.gguf", "qwen3-asr-0.6b.gguf"}));
  EXPECT_EQ(model_file_candidates(""), model_file_candidates("qwen3-asr-0.6b-q8_0"));
  EXPECT_EQ(model_file_candidates("Qwen3-ASR-1.7B"), std::vector<std::string>{"Qwen3-ASR-1.7B.gguf"});
  EXPECT_EQ(model_file_candidates("qwen3-asr-1.7b").size(), 5U);
  EXPECT_EQ(model_file_candidates("cohere-transcribe-q8_0"),
            (std::vector<std::string>{"cohere-transcribe-q8_0.gguf", "cohere-transcribe.gguf"}));

  EXPECT_EQ(resolve_local_transcription_model(&*app_, "qwen3-asr-0.6b-q8_0").error(),
            "请先下载转录模型：qwen3-asr-0.6b-q8_0");
  const auto nested = touch(local_models() / "qwen3-asr-0.6b-q8_0" / "qwen3-asr-0.6b.gguf");
  EXPECT_EQ(resolve_local_transcription_model(&*app_, "qwen3-asr-0.6b-q8_0").value(), nested);
  // A direct file in the same root wins over the nested one only when its candidate comes first.
  const auto direct = touch(local_models() / "ggml-qwen3-asr-0.6b-q8_0.bin");
  EXPECT_EQ(resolve_local_transcription_model(&*app_, "qwen3-asr-0.6b-q8_0").value(), direct);
  // A folder under a candidate's name is not a model file.
  stdfs::create_directories(local_models() / "Qwen3-ASR-0.6B");
  EXPECT_EQ(resolve_local_transcription_model(&*app_, "qwen3-asr-0.6b-q8_0").value(), direct);
}

TEST_F(ModelFiles, ModelNamesAndTheBackEndsTheyImply) {
  struct Case {
    const char* name;
    const char* normalized;
    const char* backend;
    bool japanese_parakeet;
  };
  for (const Case& c : std::vector<Case>{
           {"C:\\m\\ggml-Qwen3-ASR-0.6B-Q8_0.gguf", "qwen3-asr-0.6b-q8_0", "qwen3", false},
           {"/m/nvidia-parakeet-tdt-0.6b-ja-q8_0", "nvidia-parakeet-tdt-0.6b-ja-q8_0", "parakeet", true},
           {"parakeet-tdt-0.6b-jax", "parakeet-tdt-0.6b-jax", "parakeet", false},
           {"MiMo-ASR-7B", "mimo-asr-7b", "mimo-asr", false},
           {"Voxtral-Mini-3B", "voxtral-mini-3b", "voxtral", false},
           {"voxtral_4b.gguf.gguf", "voxtral_4b", "voxtral4b", false},
           {"moss_transcribe_diarize-q4", "moss_transcribe_diarize-q4", "moss-diarize", false},
           {"Ark ASR", "ark asr", "ark-asr", false},
           {"ggml-ggml-whisper-large-v3.bin", "whisper-large-v3.bin", "qwen3", false},
           {"supercanary2", "supercanary2", "canary", false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_model_name(c.name), c.normalized);
    EXPECT_EQ(infer_backend_from_model(c.name), c.backend);
    EXPECT_EQ(is_japanese_parakeet_model(c.name), c.japanese_parakeet);
  }
}

TEST_F(ModelFiles, RecognitionModelFoldersComeBeforeFiles) {
  const stdfs::path first = root() / "r1";
  const stdfs::path second = root() / "r2";
  const auto file = touch(first / "qwen3-asr-0.6b-q8_0.gguf");
  EXPECT_EQ(find_recognition_model_file("qwen3-asr-0.6b-q8_0", {first, second}).value(), file);
  stdfs::create_directories(second / "Qwen3-ASR-0.6B");
  EXPECT_EQ(find_recognition_model_file(" qwen3-asr-0.6b-q8_0 ", {first, second}).value(), second / "Qwen3-ASR-0.6B");
  const auto parakeet = touch(second / "nvidia-parakeet-tdt-0.6b-ja-q8_0.gguf");
  EXPECT_EQ(find_recognition_model_file("Parakeet-TDT-0.6B-JA", {first, second}).value(), parakeet);
  EXPECT_EQ(find_recognition_model_file("none", {first, second}).error(),
            "模型未找到：none，已搜索目录：" + first.string() + ", " + second.string());
}

TEST_F(ModelFiles, DeletingAModelFileChecksWhatItDeletes) {
  const auto upper = touch(root() / "m.GGUF");
  EXPECT_TRUE(delete_local_model_file_at(upper.string()).has_value());
  EXPECT_FALSE(stdfs::exists(upper));
  stdfs::create_directories(root() / "dir.bin");
  const auto text = touch(root() / "notes.txt");
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"", "Model path cannot be empty"},
           {(root() / "noext").string(), "Model path must include a supported file extension"},
           {text.string(), "Unsupported local model file extension"},
           {(root() / "dir.bin").string(), "Local model path must point to a file"},
       }) {
    EXPECT_EQ(delete_local_model_file_at(c.path).error(), c.error) << c.path;
  }
  EXPECT_TRUE(stdfs::exists(text));
  EXPECT_TRUE(delete_local_model_file_at((root() / "gone.onnx").string())
                  .error()
                  .starts_with("Failed to inspect local model file: "));
}

}  // namespace
}  // namespace tamrix::asr
