// The inverse-text-normalisation engine: applies a language's tagger and verbalizer grammars
// (OpenFst files, see labels.hpp) to a text. Plain C++17 interface with no OpenFst type, so that
// only engine.cpp compiles OpenFst's headers.
//
// One engine serves one normalisation call on one thread; it loads each language's grammars on
// first use and keeps them, with what it has already verbalized, until it is dropped.
#pragma once

#include <memory>
#include <string>

namespace tamrix::itn {

enum class GrammarLanguage { Chinese, Japanese };

class Engine {
 public:
  // The grammar folder holds zh/itn and ja/itn with tagger.fst and verbalizer.fst.
  explicit Engine(std::string grammar_dir);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Inverse normalisation of `text`: true with the normalised text in `out`, or false with the
  // reason in `error`.
  bool normalize(const std::string& text, GrammarLanguage language, std::string& out, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamrix::itn
