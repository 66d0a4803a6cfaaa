/*
 * Compiles a pattern once, copies its group count and name table out of PCRE2, and turns each
 * successful match into byte spans over the caller's subject. Searching, anchored matching and
 * both loops go through run, which borrows match data from its caller, so a loop reuses one block
 * for all its matches. A Match holds a view of the subject and a pointer to its Regex, so both
 * must outlive it. Replacement by template is the callback form with expand as the callback.
 */
#include "support/regex.hpp"

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

#include "support/fatal.hpp"

namespace tamrix::regex {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::vector<std::pair<std::string, std::size_t>> names;
  std::size_t groups = 0;
};

namespace {

// Patterns are fixed, but a subject is outside input: the limit keeps a pathological subject from
// backtracking without end (a match that hits it counts as no match).
constexpr std::uint32_t MATCH_LIMIT = 10'000'000;

// Owns one match data block, so it is freed on every way out, even when a replacement callback
// throws.
struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (data == nullptr) fatal("Failed to allocate regex match data");
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Position after the character at `pos`. Continuation bytes are skipped only while they are really
// there, so a truncated sequence still advances: for E2 82 followed by 'a', the lead byte
// announces three bytes but the step is two. At the end it returns one past the size, which ends
// the loop in find_all.
std::size_t utf8_step(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return pos + 1;
  auto b = static_cast<unsigned char>(s[pos]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  std::size_t next = pos + 1;
  while (next < pos + n && next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
  return next;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string_view Match::str(std::size_t group) const {
  if (!matched(group)) return {};
  return subject_.substr(spans_[group].first, spans_[group].second - spans_[group].first);
}

std::string_view Match::named(std::string_view name) const {
  if (re_ == nullptr) return {};
  std::size_t g = re_->group_index(name);
  return g == npos ? std::string_view{} : str(g);
}

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (impl_->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    fatal("Failed to compile regex pattern " + std::string(pattern) + ": " + reinterpret_cast<const char*>(message) +
          " at offset " + std::to_string(offset));
  }
  // JIT is an optimisation: where the machine refuses it the interpreter runs the same pattern.
  (void)pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
  impl_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(impl_->context, MATCH_LIMIT);

  std::uint32_t captures = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // The capture count leaves out group 0, the whole match.
  impl_->groups = captures + 1;
  std::uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    // An entry starts with the group number, high byte first, then the zero-terminated name: bytes
    // 1 and 2 mean group 258.
    std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    impl_->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
}

Regex::~Regex() {
  pcre2_match_context_free(impl_->context);
  pcre2_code_free(impl_->code);
}

std::size_t Regex::group_index(std::string_view name) const {
  for (const auto& [n, i] : impl_->names)
    if (n == name) return i;
  return npos;
}

// The whole subject is passed along with `start`, not a cut-off tail, so lookbehind and \b still
// see the text before `start` and the offsets count from the beginning of the subject. `md` must
// have been created from this pattern.
std::optional<Match> Regex::run(std::string_view subject, std::size_t start, bool anchored, void* md) const {
  if (start > subject.size()) return std::nullopt;
  auto* data = static_cast<pcre2_match_data*>(md);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       anchored ? PCRE2_ANCHORED : 0, data, impl_->context);
  // Errors are negative just like "no match", so a match that fails in any way gives nothing.
  if (rc <= 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  Match m;
  m.subject_ = subject;
  m.re_ = this;
  m.spans_.resize(impl_->groups, {npos, npos});
  // rc is one more than the highest group that was set; groups above it keep npos. With three
  // groups of which only the first took part, rc is 2.
  for (std::size_t g = 0; g < impl_->groups && g < static_cast<std::size_t>(rc); ++g) {
    if (ov[2 * g] == PCRE2_UNSET) continue;
    m.spans_[g] = {ov[2 * g], ov[2 * g + 1]};
  }
  return m;
}

std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
  MatchData md(impl_->code);
  return run(subject, start, false, md.data);
}

std::optional<Match> Regex::match_at(std::string_view subject, std::size_t start) const {
  MatchData md(impl_->code);
  return run(subject, start, true, md.data);
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  MatchData md(impl_->code);
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = run(subject, pos, false, md.data);
    if (!m) break;
    std::size_t b = m->begin(), e = m->end();
    out.push_back(std::move(*m));
    // Searching again from the end of an empty match would find it for ever. For x* over "xa" the
    // matches are 0 to 1, then empty ones at 1 and 2; the step from 2 gives 3, past the size, and
    // the loop ends.
    pos = e > b ? e : utf8_step(subject, e);
  }
  return out;
}

// `copied` marks how far the subject has reached the output, `pos` where the next search starts;
// the text between matches is copied just before each replacement.
std::string Regex::replace_all(std::string_view subject, const std::function<std::string(const Match&)>& fn) const {
  std::string out;
  out.reserve(subject.size());
  MatchData md(impl_->code);
  std::size_t pos = 0, copied = 0;
  while (pos <= subject.size()) {
    auto m = run(subject, pos, false, md.data);
    if (!m) break;
    std::size_t b = m->begin(), e = m->end();
    out.append(subject.substr(copied, b - copied));
    out += fn(*m);
    copied = e;
    if (e > b) {
      pos = e;
    } else {
      // An empty match: the character after it is copied as it stands and the search goes on past it.
      std::size_t next = std::min(utf8_step(subject, e), subject.size());
      out.append(subject.substr(e, next - e));
      copied = next;
      // next equals e only at the end of the subject, where the clamp holds it back; one past the
      // size ends the loop.
      pos = next == e ? subject.size() + 1 : next;
    }
  }
  if (copied < subject.size()) out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [replacement](const Match& m) { return expand(m, replacement); });
}

// Makes a single pass, so a "$" inside inserted group text is not expanded again. A "$" that
// starts no reference is kept as it stands: at the end, before a character that cannot be in a
// name, or before "{" without a closing brace.
std::string expand(const Match& m, std::string_view rep) {
  std::string out;
  for (std::size_t i = 0; i < rep.size();) {
    if (rep[i] != '$' || i + 1 >= rep.size()) {
      out += rep[i++];
      continue;
    }
    if (rep[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (rep[next] == '{') {
      std::size_t close = rep.find('}', next + 1);
      if (close == std::string_view::npos) {
        out += rep[i++];
        continue;
      }
      name = rep.substr(next + 1, close - next - 1);
      next = close + 1;
    } else {
      // The longest run wins, so "$1st" asks for a group named "1st" and gives nothing; "${1}st"
      // is group 1 followed by "st".
      std::size_t e = next;
      while (e < rep.size() && is_name_char(rep[e])) ++e;
      if (e == next) {
        out += rep[i++];
        continue;
      }
      name = rep.substr(next, e - next);
      next = e;
    }
    bool numeric = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
      std::size_t g = 0;
      // Stops growing above 1000, so a long run of digits cannot overflow: "99999" stays at 9999.
      for (char c : name) g = g > 1000 ? g : g * 10 + static_cast<std::size_t>(c - '0');
      if (g < m.group_count()) out += m.str(g);
    } else {
      out += m.named(name);
    }
    i = next;
  }
  return out;
}

}  // namespace tamrix::regex
