#include "asr/model_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "asr/speech_utils.hpp"
#include "settings/config_store.hpp"
#include "settings/model_paths.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

std::string joined(const std::vector<stdfs::path>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += p.string();
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

void sort_unique(std::vector<stdfs::path>& roots) {
  std::stable_sort(roots.begin(), roots.end(), settings::path_order_less);
  roots.erase(std::unique(roots.begin(), roots.end(), settings::path_components_equal), roots.end());
}

bool metadata_readable(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(stdfs::status(p, ec)) && !ec;
}

bool is_folder(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

bool ends_with_gguf(std::string_view s) { return s.ends_with(".gguf"); }

struct AlignmentRow {
  std::string_view code;
  std::array<std::string_view, 5> names;  // unused entries are empty
  AlignmentModel model;
};

constexpr std::array<AlignmentRow, 11> ALIGNMENT_TABLE = {{
    {"fr", {"french", "法语", "法文"}, {"wav2vec2-large-xlsr-53-french-q4_k.gguf", "French"}},
    {"ar", {"arabic", "阿拉伯语", "阿拉伯文"}, {"wav2vec2-large-xlsr-53-arabic-q4_k.gguf", "Arabic"}},
    {"pt",
     {"portuguese", "葡语", "葡萄牙语", "葡萄牙文"},
     {"wav2vec2-large-xlsr-53-portuguese-q4_k.gguf", "Portuguese"}},
    {"it", {"italian", "意大利语", "意大利文"}, {"wav2vec2-large-xlsr-53-italian-q4_k.gguf", "Italian"}},
    {"es", {"spanish", "西语", "西班牙语", "西班牙文"}, {"wav2vec2-large-xlsr-53-spanish-q4_k.gguf", "Spanish"}},
    {"de", {"german", "德语", "德文"}, {"wav2vec2-large-xlsr-53-german-q4_k.gguf", "German"}},
    {"ko", {"korean", "韩语", "韩文", "한국어"}, {"wav2vec2-large-xlsr-korean-q4_k.gguf", "Korean"}},
    {"hi", {"hindi", "印地语", "印地文"}, {"wav2vec2-large-xlsr-hindi-q4_k.gguf", "Hindi"}},
    {"th", {"thai", "泰语", "泰文"}, {"wav2vec2-large-xlsr-53-thai-q4_k.gguf", "Thai"}},
    {"vi", {"vietnamese", "越南语", "越南文"}, {"wav2vec2-large-xlsr-vietnamese-q4_k.gguf", "Vietnamese"}},
    {"id",
     {"indonesian", "印尼语", "印尼文", "印度尼西亚语"},
     {"wav2vec2-large-xlsr-indonesian-q4_k.gguf", "Indonesian"}},
}};

constexpr std::string_view JAPANESE_ALIGNMENT_MODEL = "wav2vec2-large-xlsr-53-japanese-q8_0.gguf";
constexpr std::string_view ENGLISH_ALIGNMENT_MODEL = "wav2vec2-xlsr-en-q8_0.gguf";
constexpr std::string_view GENERAL_ALIGNMENT_MODEL = "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf";
constexpr std::string_view RETIRED_ALIGNMENT_MODEL = "wav2vec2.onnx";

// Extra names a few well-known model ids are published under.
void add_published_names(std::vector<std::string>& out, std::string_view id) {
  if (id == "qwen3-asr-0.6b-q8_0") {
    out.insert(out.end(),
               {"Qwen3-ASR-0.6B", "Qwen3-ASR-0.6B.gguf", "qwen3-asr-0.6b.gguf", "ggml-qwen3-asr-0.6b-q8_0.bin"});
  } else if (id == "qwen3-asr-1.7b-q8_0") {
    out.insert(out.end(),
               {"Qwen3-ASR-1.7B", "Qwen3-ASR-1.7B.gguf", "qwen3-asr-1.7b.gguf", "ggml-qwen3-asr-1.7b-q8_0.bin"});
  }
}

void push_unique(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

std::vector<std::string> ascii_alnum_tokens(std::string_view s) {
  std::vector<std::string> tokens;
  std::string current;
  for (const char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      current.push_back(c);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool has_token_run(const std::vector<std::string>& tokens, std::initializer_list<std::string_view> run) {
  if (tokens.size() < run.size()) return false;
  for (std::size_t i = 0; i + run.size() <= tokens.size(); ++i) {
    if (std::equal(run.begin(), run.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

}  // namespace

std::optional<stdfs::path> configured_model_dir(const AppPaths& app) {
  const auto value = settings::read_config_value(app, LOCAL_MODEL_DIRECTORY_KEY);
  const std::string shown = value && *value ? json::dump(**value) : "none";
  diagnostic_line("[vekASR][model-debug] vekasr store " + std::string(LOCAL_MODEL_DIRECTORY_KEY) + " = " + shown);
  if (!value || !*value || !(*value)->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim((*value)->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return stdfs::path(std::string(trimmed));
}

std::optional<stdfs::path> app_local_model_dir(const AppPaths& app) {
  auto local = app.local_data_dir();
  if (!local) return std::nullopt;
  return *local / "models";
}

std::vector<stdfs::path> model_search_roots(const AppPaths* app) {
  std::vector<stdfs::path> roots = settings::model_dir_candidates();
  diagnostic_line("[vekASR][model-debug] vekasr static roots = " + joined(roots));
  if (app != nullptr) {
    diagnostic_line("[vekASR][model-debug] vekasr app handle present");
    if (auto configured = configured_model_dir(*app)) {
      diagnostic_line("[vekASR][model-debug] vekasr add configured model dir: " + configured->string());
      roots.push_back(*configured);
    }
    if (auto local = app_local_model_dir(*app)) {
      diagnostic_line("[vekASR][model-debug] vekasr add app local model dir: " + local->string());
      roots.push_back(*local);
    }
  } else {
    diagnostic_line("[vekASR][model-debug] vekasr app handle missing");
  }
  sort_unique(roots);
  diagnostic_line("[vekASR][model-debug] vekasr merged roots = " + joined(roots));
  return roots;
}

std::optional<stdfs::path> find_alignment_model_file(const AppPaths* app, std::string_view name) {
  const auto roots = model_search_roots(app);
  diagnostic_line("[vekASR][model-debug] alignment filename=" + std::string(name) + ", roots=" + joined(roots));
  for (const auto& root : roots) {
    const stdfs::path candidate = root / name;
    diagnostic_line("[vekASR][model-debug] alignment check: " + candidate.string());
    if (metadata_readable(candidate)) {
      diagnostic_line("[vekASR][model-debug] alignment found: " + candidate.string());
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<AlignmentModel> alignment_model_for_language(std::string_view language) {
  std::string normalized = text::to_lower(text::trim(language));
  std::replace(normalized.begin(), normalized.end(), '_', '-');
  const std::string_view code = std::string_view(normalized).substr(0, normalized.find('-'));
  if (code.size() == 2) {
    for (const AlignmentRow& row : ALIGNMENT_TABLE) {
      if (row.code == code) return row.model;
    }
  }
  for (const AlignmentRow& row : ALIGNMENT_TABLE) {
    for (const std::string_view name : row.names) {
      if (!name.empty() && name == normalized) return row.model;
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> alignment_model_candidates(std::string_view language) {
  if (is_japanese_language(language)) return {JAPANESE_ALIGNMENT_MODEL};
  if (is_english_language(language)) return {ENGLISH_ALIGNMENT_MODEL, GENERAL_ALIGNMENT_MODEL};
  if (auto row = alignment_model_for_language(language)) return {row->file};
  return {GENERAL_ALIGNMENT_MODEL};
}

Result<stdfs::path> ctc_model_for_language(const AppPaths* app, std::string_view language) {
  for (const std::string_view name : alignment_model_candidates(language)) {
    if (auto found = find_alignment_model_file(app, name)) return *found;
  }
  if (is_japanese_language(language)) return failure("请先下载日语对齐模型");
  if (!is_english_language(language)) {
    if (auto row = alignment_model_for_language(language)) {
      return failure("Missing " + std::string(row->label) + " alignment model");
    }
  }
  if (find_alignment_model_file(app, RETIRED_ALIGNMENT_MODEL)) {
    return failure("老的对齐模型已下线,请下载新的对齐模型,对齐速度提升 50%");
  }
  return failure("对齐模型未找到，请先在软件中下载对齐模型");
}

std::vector<std::string> model_file_candidates(std::string_view model_id) {
  std::string id(text::trim(model_id));
  if (id.empty() || id == "Qwen3-ASR-0.6B" || id == "QWEN3-ASR-0.6B" || id == "qwen3-asr-0.6b") {
    id = DEFAULT_MODEL_ID;
  } else if (id == "qwen3-asr-1.7b") {
    id = "qwen3-asr-1.7b-q8_0";
  }
  std::vector<std::string> out = {id + ".gguf"};
  add_published_names(out, id);
  if (id == "cohere-transcribe-q8_0") out.emplace_back("cohere-transcribe.gguf");
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<stdfs::path> resolve_local_transcription_model(const AppPaths* app, std::string_view model_id) {
  const auto candidates = model_file_candidates(model_id);
  const auto roots = model_search_roots(app);
  diagnostic_line("[vekASR][model-debug] local_transcribe model_id=" + std::string(model_id) +
                  ", candidates=" + quoted_list(candidates) + ", roots=" + joined(roots));
  for (const auto& root : roots) {
    for (const auto& candidate : candidates) {
      const stdfs::path direct = root / candidate;
      diagnostic_line("[vekASR][model-debug] local_transcribe check direct: " + direct.string());
      if (is_regular_file_quiet(direct)) {
        diagnostic_line("[vekASR][model-debug] local_transcribe found direct: " + direct.string());
        return direct;
      }
      const stdfs::path nested = root / std::string(model_id) / candidate;
      diagnostic_line("[vekASR][model-debug] local_transcribe check nested: " + nested.string());
      if (is_regular_file_quiet(nested)) {
        diagnostic_line("[vekASR][model-debug] local_transcribe found nested: " + nested.string());
        return nested;
      }
    }
  }
  return failure("请先下载转录模型：" + std::string(model_id));
}

std::string normalize_model_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  std::string_view base = text::trim(slash == std::string_view::npos ? name : name.substr(slash + 1));
  while (base.ends_with(".gguf")) base.remove_suffix(5);
  while (base.starts_with("ggml-")) base.remove_prefix(5);
  return text::ascii_lower(base);
}

bool is_japanese_parakeet_model(std::string_view name) {
  const std::string n = normalize_model_name(name);
  for (const std::string_view stem : {"parakeet-tdt-0.6b-ja", "nvidia-parakeet-tdt-0.6b-ja"}) {
    if (n == stem || (n.starts_with(stem) && n.size() > stem.size() && n[stem.size()] == '-')) return true;
  }
  return false;
}

std::string infer_backend_from_model(std::string_view name) {
  static constexpr std::array<std::string_view, 10> known = {"ark-asr",      "parakeet",        "canary", "cohere",
                                                             "moss-diarize", "moss-transcribe", "qwen3",  "voxtral4b",
                                                             "voxtral",      "granite"};
  const std::string n = normalize_model_name(name);
  const std::vector<std::string> tokens = ascii_alnum_tokens(n);
  const auto contains = [&](std::string_view s) { return n.find(s) != std::string::npos; };
  if (contains("moss-transcribe-diarize") || contains("moss_transcribe_diarize") ||
      has_token_run(tokens, {"moss", "transcribe", "diarize"})) {
    return "moss-diarize";
  }
  if (contains("ark-asr") || contains("ark_asr") || has_token_run(tokens, {"ark", "asr"})) return "ark-asr";
  if (contains("mimo-asr") || contains("mimo_asr") || has_token_run(tokens, {"mimo", "asr"})) return "mimo-asr";
  if (contains("voxtral-4b") || contains("voxtral_4b") || has_token_run(tokens, {"voxtral", "4b"})) return "voxtral4b";
  for (const std::string_view entry : known) {
    if (std::find(tokens.begin(), tokens.end(), entry) != tokens.end()) return std::string(entry);
  }
  for (const std::string_view entry : known) {
    if (contains(entry)) return std::string(entry);
  }
  return "qwen3";
}

Result<stdfs::path> find_recognition_model_file(std::string_view name, const std::vector<stdfs::path>& roots) {
  const std::string trimmed(text::trim(name));
  std::vector<std::string> candidates;
  push_unique(candidates, trimmed);
  if (!ends_with_gguf(trimmed)) push_unique(candidates, trimmed + ".gguf");
  if (text::ascii_lower(trimmed) == "parakeet-tdt-0.6b-ja") {
    push_unique(candidates, "nvidia-parakeet-tdt-0.6b-ja.gguf");
    push_unique(candidates, "nvidia-parakeet-tdt-0.6b-ja-q8_0.gguf");
  }
  const std::string normalized = normalize_model_name(trimmed);
  std::vector<std::string> published;
  if (!ends_with_gguf(trimmed)) add_published_names(published, normalized);
  if (normalized == "cohere-transcribe-q8_0") published.emplace_back("cohere-transcribe.gguf");
  for (auto& p : published) push_unique(candidates, std::move(p));
  diagnostic_line("[vekASR][model-debug] vekasr model_name=" + trimmed + ", candidates=" + quoted_list(candidates) +
                  ", roots=" + joined(roots));
  for (const auto& root : roots) {
    for (const auto& candidate : candidates) {
      const stdfs::path path = root / candidate;
      diagnostic_line("[vekASR] 检查模型目录: " + path.string());
      if (is_folder(path)) {
        diagnostic_line("[vekASR] 找到模型目录: " + path.string());
        return path;
      }
    }
  }
  for (const auto& root : roots) {
    for (const auto& candidate : candidates) {
      const stdfs::path path = root / candidate;
      diagnostic_line("[vekASR] 检查模型文件: " + path.string());
      if (is_regular_file_quiet(path)) {
        diagnostic_line("[vekASR] 找到模型文件: " + path.string());
        return path;
      }
    }
  }
  return failure("模型未找到：" + trimmed + "，已搜索目录：" + joined(roots));
}

Result<stdfs::path> resolve_recognition_model_file(const AppPaths* app, std::string_view name) {
  return find_recognition_model_file(name, model_search_roots(app));
}

Status delete_local_model_file_at(const std::string& path_text) {
  if (path_text.empty()) return failure("Model path cannot be empty");
  const stdfs::path path{std::string(path_text)};
  const std::string ext = path.extension().string();
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return failure("Model path must include a supported file extension");
  const std::string lower = text::ascii_lower(std::string_view(ext).substr(1));
  if (lower != "bin" && lower != "zip" && lower != "gguf" && lower != "onnx") {
    return failure("Unsupported local model file extension");
  }
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec || !stdfs::exists(status)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return failure("Failed to inspect local model file: " + ec.message());
  }
  if (stdfs::is_directory(status)) return failure("Local model path must point to a file");
  if (!stdfs::remove(path, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return failure("Failed to delete local model file " + std::string(path_text) + ": " + ec.message());
  }
  return {};
}

}  // namespace tamrix::asr
