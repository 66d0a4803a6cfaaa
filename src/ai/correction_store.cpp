/*
 * Names, writes, reads and lists the files of pending corrections. A task id reaches the file
 * system only through review_file_path, which rebuilds the name from the parsed number, so
 * separators or dots in the caller's text cannot alter the path. The listing opens files itself
 * instead of calling read_pending_correction, because it must log one bad file and go on, where
 * the single read returns the failure to its caller.
 */
#include "ai/correction_store.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "ai/correction_text.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/stale_files.hpp"

namespace tamrix::ai {

Result<std::int64_t> parse_decimal_i64(std::string_view text) {
  if (text.empty()) return failure(std::string("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A lone sign leaves no digits and fails here. Blanks are not trimmed, so " 7" fails too.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return failure(std::string("invalid digit found in string"));
  // Accumulated on the negative side, which holds the one value the positive side cannot.
  std::int64_t value = 0;
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    const int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. The division rounds toward
    // zero: at value -922337203685477580 the digit 8 gives that same limit and passes, ending
    // exactly at MIN, while 9 gives -922337203685477579 and fails.
    if (value < (MIN + d) / 10) {
      return failure(
          std::string(negative ? "number too small to fit in target type" : "number too large to fit in target type"));
    }
    value = value * 10 - d;
  }
  if (!negative) {
    // An unsigned 9223372036854775808 gets this far; negating MIN would overflow.
    if (value == MIN) return failure(std::string("number too large to fit in target type"));
    value = -value;
  }
  return value;
}

Result<std::filesystem::path> ai_corrections_dir(const settings::AppPaths& app) {
  auto local = app.local_data_dir();
  if (!local) return failure(ai_correction_failed(local.error()));
  return *local / "ai-corrections";
}

Result<std::filesystem::path> review_file_path(const settings::AppPaths& app, std::string_view task_id) {
  auto id = parse_decimal_i64(task_id);
  if (!id) return failure(ai_correction_failed(id.error()));
  if (*id <= 0) return failure(ai_correction_error("invalid"));
  auto dir = ai_corrections_dir(app);
  if (!dir) return dir;
  // Printing the number gives each id one file name: "007" and "7" both lead to 7.json.
  return *dir / (std::to_string(*id) + ".json");
}

Status write_pending_correction(const std::filesystem::path& path, const PendingCorrection& pending) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return failure(ai_correction_failed(ec.message()));
  // Mode 0600 lets only the owner read or write the file, which carries the whole transcript.
  if (auto st = fs::atomic_write(path, records::write_text(pending), 0600); !st)
    return failure(ai_correction_failed(st.error()));
  return {};
}

Result<PendingCorrection> read_pending_correction(const std::filesystem::path& path) {
  auto text = fs::read_file(path);
  if (!text) return failure(ai_correction_failed(text.error()));
  auto pending = records::read_text<PendingCorrection>(*text);
  if (!pending) return failure(ai_correction_failed(pending.error()));
  return pending;
}

Result<std::vector<CorrectionReview>> list_pending_ai_corrections(const settings::AppPaths& app) {
  auto dir = ai_corrections_dir(app);
  if (!dir) return failure(dir.error());
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) return std::vector<CorrectionReview>{};
  std::vector<std::pair<std::int64_t, CorrectionReview>> found;
  std::filesystem::directory_iterator it(*dir, ec), end;
  if (ec) return failure(ai_correction_failed(ec.message()));
  for (; it != end; it.increment(ec)) {
    if (ec) return failure(ai_correction_failed(ec.message()));
    const auto& path = it->path();
    // An entry whose type cannot be determined is passed over; the next increment resets ec.
    if (path.extension() != ".json" || !it->is_regular_file(ec)) continue;
    auto text = fs::read_file(path);
    if (!text) {
      log::warn(AI_CORRECTION_LOG_TARGET, "An AI correction review cannot be read and is not listed",
                {{"path", fs::path_text(path)}, {"error", text.error()}});
      continue;
    }
    auto pending = records::read_text<PendingCorrection>(*text);
    if (!pending) {
      // A damaged review is moved out of the listing's way once, bytes kept, and said so, rather
      // than left out unseen at every listing.
      auto aside = fs::set_aside(path);
      log::warn(AI_CORRECTION_LOG_TARGET, "A damaged AI correction review was set aside and is not listed",
                {{"path", fs::path_text(path)},
                 {"error", pending.error()},
                 {"moved_to", aside ? fs::path_text(*aside) : "not moved: " + aside.error()}});
      continue;
    }
    // Read before the review is moved from. Comparing numbers puts 9 ahead of 10, which text order
    // would reverse.
    const std::int64_t order = parse_decimal_i64(pending->review.task_id).value_or(0);
    found.emplace_back(order, std::move(pending->review));
  }
  // An iterator whose increment fails becomes the end iterator, so the loop stops without running
  // its body again and the error has to be picked up here.
  if (ec) return failure(ai_correction_failed(ec.message()));
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CorrectionReview> out;
  out.reserve(found.size());
  for (auto& [order, review] : found) out.push_back(std::move(review));
  return out;
}

}  // namespace tamrix::ai
