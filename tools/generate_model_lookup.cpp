// Build step: writes the interface's table of the model files the lookup looks for (and the name of
// the GPU engine archive the install command takes).
//   generate_model_lookup <output folder>     (writes model-lookup.ts there)
// The names come from the lookup's own functions, evaluated for the recognition models and languages the
// settings page offers, so the page can tell which files are missing without a rule of its own. The
// file is replaced atomically, so concurrent builds never see half of it.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "asr/cuda_engine.hpp"
#include "asr/model_files.hpp"
#include "generated_file.hpp"

namespace {

using tamrix::asr::alignment_model_candidates;
using tamrix::asr::model_file_candidates;

constexpr std::array<std::string_view, 3> OFFERED_MODELS = {"qwen3-asr-0.6b-q8_0", "qwen3-asr-1.7b-q8_0",
                                                            "cohere-transcribe-q8_0"};
constexpr std::array<std::string_view, 15> OFFERED_LANGUAGES = {"auto", "zh", "en", "ja", "ko", "fr", "de", "es",
                                                                "it",   "pt", "ar", "hi", "th", "vi", "id"};

std::string render() {
  nlohmann::json recognition = nlohmann::json::array();
  for (const std::string_view id : OFFERED_MODELS) {
    // Each candidate directly in a folder, then in the folder's sub-folder named after the id.
    nlohmann::json files = nlohmann::json::array();
    for (const std::string& file : model_file_candidates(id)) {
      files.push_back(file);
      files.push_back(std::string(id) + "/" + file);
    }
    recognition.push_back({{"id", id}, {"files", std::move(files)}});
  }
  nlohmann::json alignment = nlohmann::json::array();
  for (const std::string_view language : OFFERED_LANGUAGES) {
    nlohmann::json files = nlohmann::json::array();
    for (const std::string_view file : alignment_model_candidates(language)) files.push_back(file);
    alignment.push_back({{"language", language}, {"files", std::move(files)}});
  }
  const nlohmann::json table = {
      {"defaultModelId", tamrix::asr::DEFAULT_MODEL_ID},
      {"modelDirectoryKey", tamrix::asr::LOCAL_MODEL_DIRECTORY_KEY},
      {"recognition", std::move(recognition)},
      {"alignment", std::move(alignment)},
      // The GPU engine archive the install command takes, by its name in the model folder.
      {"cudaEngineArchive", tamrix::asr::cuda_engine_archive_path("").filename().string()},
  };
  return "// Generated at build time from the model lookup. Do not edit.\n"
         "// Recognition files of each offered model id and alignment files of each offered language, as paths\n"
         "// inside a model folder, in the order the lookup tries them.\n"
         "export const MODEL_LOOKUP = " +
         table.dump(2) + " as const;\n";
}

}  // namespace

int main(int argc, char** argv) { return tamrix::tools::write_generated_file(argc, argv, "model-lookup.ts", render()); }
