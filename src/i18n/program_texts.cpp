// Matching stored texts back to the catalogue (program_texts.hpp).
#include "i18n/program_texts.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/messages.hpp"

namespace tamrix::i18n {
namespace {

// A catalogue text split at its placeholders: literals[0] {{names[0]}} literals[1] … literals[n].
struct Pattern {
  const std::string* key;
  std::vector<std::string_view> literals;
  std::vector<std::string_view> names;
  std::size_t fixed = 0;  // bytes of fixed wording, for choosing between several that fit
};

// Fixed wording below this many bytes says too little to tell a program's text from any other.
constexpr std::size_t least_fixed_bytes = 8;
// A longer text is no failure of the program's: it comes back as it is, unmatched.
constexpr std::size_t longest_text_bytes = 4096;
// The places one text is tried at against one catalogue text, at most: wording that repeats in a
// long text (a file name full of ", ") cannot make the search run away.
constexpr int most_tries = 2000;
// A value quoting another program text is matched again, this deep at most.
constexpr int deepest_quote = 3;

Pattern split(const std::string& key, std::string_view text) {
  Pattern pattern{&key, {}, {}, 0};
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = text.find("{{", from);
    const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    pattern.literals.push_back(text.substr(from, open - from));
    pattern.names.push_back(text.substr(open + 2, close - open - 2));
    from = close + 2;
  }
  pattern.literals.push_back(text.substr(from));
  for (auto literal : pattern.literals) pattern.fixed += literal.size();
  return pattern;
}

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    std::vector<Pattern> out;
    const auto& catalogue = message_catalogue();
    for (const KeyTable* table : {&catalogue.en, &catalogue.zh}) {
      for (const auto& [key, text] : *table) {
        Pattern pattern = split(key, text);
        if (pattern.fixed >= least_fixed_bytes) out.push_back(std::move(pattern));
      }
    }
    return out;
  }();
  return all;
}

// The values of `pattern`'s placeholders in `text` from `at`, placeholder `index` on; the first fit
// with the shortest values (a later literal is found at its first place that still lets the rest fit).
bool fit(const Pattern& pattern, std::string_view text, std::size_t at, std::size_t index,
         std::vector<std::string_view>& values, int& tries) {
  if (index == pattern.names.size()) return at == text.size();
  const std::string_view next = pattern.literals[index + 1];
  const bool last = index + 1 == pattern.names.size();
  if (last) {
    if (text.size() < at + next.size() || !text.substr(at).ends_with(next)) return false;
    const std::size_t end = text.size() - next.size();
    if (end == at) return false;  // a placeholder stands for some value
    values.push_back(text.substr(at, end - at));
    return true;
  }
  for (std::size_t found = text.find(next, at + 1); found != std::string_view::npos;
       found = text.find(next, found + 1)) {
    if (--tries < 0) return false;
    values.push_back(text.substr(at, found - at));
    if (fit(pattern, text, found + next.size(), index + 1, values, tries)) return true;
    values.pop_back();
  }
  return false;
}

std::string again(std::string_view text, const std::string& locale, int depth) {
  const Pattern* best = nullptr;
  std::vector<std::string_view> best_values;
  for (const Pattern& pattern : patterns()) {
    if (best != nullptr && pattern.fixed <= best->fixed) continue;
    if (!text.starts_with(pattern.literals.front())) continue;
    std::vector<std::string_view> values;
    int tries = most_tries;
    if (pattern.names.empty() ? text != pattern.literals.front()
                              : !fit(pattern, text, pattern.literals.front().size(), 0, values, tries))
      continue;
    best = &pattern;
    best_values = std::move(values);
  }
  if (best == nullptr) return std::string(text);
  std::vector<MessageArg> args;
  for (std::size_t i = 0; i < best->names.size(); ++i) {
    const std::string_view value = best_values[i];
    args.push_back(
        {std::string(best->names[i]), depth < deepest_quote ? again(value, locale, depth + 1) : std::string(value)});
  }
  return translate_message(*best->key, locale, args);
}

}  // namespace

std::string retranslate_program_text(std::string_view text, std::optional<std::string_view> locale) {
  if (text.size() > longest_text_bytes) return std::string(text);
  return again(text, locale ? normalize_locale(locale) : current_locale(), 0);
}

}  // namespace tamrix::i18n
