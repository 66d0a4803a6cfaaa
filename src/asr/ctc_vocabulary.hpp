// The character vocabulary of the CTC aligner: which class of the network's output stands for each
// character. A model file brings its own token list; this is the fallback read from vocab.json when it
// does not.
//
// Only single-character tokens enter the fallback map: a multi-character token ("<pad>", "<s>", "ab") never
// claims the character it starts with, so the map cannot depend on the order in which a JSON object's
// entries are visited, and the special tokens cannot shadow "<" or "|".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "support/result.hpp"

namespace tamrix::asr {

using CharVocabulary = std::map<char32_t, std::uint32_t>;

// ZENTIK_WAV2VEC2_VOCAB_PATH, ZENTIK_VOCAB_PATH, VOCAB_JSON_PATH, then the development tree's resources,
// then the resources around the executable; the first existing file. Failure: "vocab.json 未找到".
Result<std::filesystem::path> find_fallback_vocabulary_file();
// A JSON object from token text to a non-negative index. Failures: "读取词汇表失败：…",
// "解析词汇表 JSON 失败：…".
Result<CharVocabulary> read_char_vocabulary(const std::filesystem::path& path);
// Found and read once per process; a failure is written to standard error and gives the empty map.
const CharVocabulary& load_fallback_ctc_vocabulary();

}  // namespace tamrix::asr
