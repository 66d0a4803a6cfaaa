// Regular expressions for the text rules: PCRE2 in UTF mode with Unicode classes (\d, \s, \w and \b
// follow Unicode properties), leftmost-first alternation, JIT-compiled where the machine allows.
//
// A Regex is compiled from a fixed pattern; callers keep it in a function-local static so it is built
// once per process, on first use, and then shared read-only by every thread (each match uses its own
// match data). A pattern that does not compile is a programming error and ends the process.
//
// Offsets are byte offsets into the UTF-8 subject. An ill-formed byte sequence in a subject is never
// part of a match; the text around it still matches as usual.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::regex {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

class Regex;

// One match: group 0 is the whole match; unset groups have begin == npos.
class Match {
 public:
  std::size_t begin(std::size_t group = 0) const { return spans_[group].first; }
  std::size_t end(std::size_t group = 0) const { return spans_[group].second; }
  bool matched(std::size_t group) const { return group < spans_.size() && spans_[group].first != npos; }
  // The group's text, empty when the group did not take part.
  std::string_view str(std::size_t group = 0) const;
  // Named group; empty when unknown or unset.
  std::string_view named(std::string_view name) const;
  std::size_t group_count() const { return spans_.size(); }

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  const Regex* re_ = nullptr;
};

class Regex {
 public:
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match starting at or after byte `start`.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
  // A match that begins exactly at `start`.
  std::optional<Match> match_at(std::string_view subject, std::size_t start) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }
  // Every non-overlapping match, left to right (an empty match moves on by one character).
  std::vector<Match> find_all(std::string_view subject) const;

  // Replaces every non-overlapping match. In `replacement`, $n and ${n} stand for group n, $name and
  // ${name} for a named group ($name takes the longest run of letters, digits and "_"), "$$" for "$";
  // a group that did not take part, or does not exist, gives nothing.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Replaces every non-overlapping match by what `fn` returns for it.
  std::string replace_all(std::string_view subject, const std::function<std::string(const Match&)>& fn) const;

  // Group number of a named group, or npos.
  std::size_t group_index(std::string_view name) const;

 private:
  std::optional<Match> run(std::string_view subject, std::size_t start, bool anchored, void* match_data) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Expands a replacement template against one match (the syntax of replace_all).
std::string expand(const Match& m, std::string_view replacement);

}  // namespace tamrix::regex
