// The pending corrections: one file per review, "<id>.json" in the ai-corrections folder of the
// application's local data folder, holding the review and the transcript it was computed from.
// A run (or an agent import) writes the file whole through a temporary name; the apply command
// reads it and removes it once applied or dismissed. The file is the only state the run and the
// review commands share.
//
// A damaged file never hides the others: the listing skips it with a warning naming the file.
// Every failure is a translated "rust.ai_correction." text. Thread-safety: no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/correction_records.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

// The local data folder joined with "ai-corrections"; not created here.
Result<std::filesystem::path> ai_corrections_dir(const settings::AppPaths& app);
// The file of a review: the task id read as a signed 64-bit decimal ("+7" names 7.json); a text
// that does not read gives "failed" with the reader's text, a value of 0 or less "invalid".
Result<std::filesystem::path> review_file_path(const settings::AppPaths& app, std::string_view task_id);

// Writes the file whole (temporary name, flushed, renamed over an older file of the same name),
// creating the folder with its parents.
Status write_pending_correction(const std::filesystem::path& path, const PendingCorrection& pending);
Result<PendingCorrection> read_pending_correction(const std::filesystem::path& path);

// Every readable review in the folder, by task id read as a number (one that does not read counts
// as 0), folder order kept among equals. A missing folder lists nothing.
Result<std::vector<CorrectionReview>> list_pending_ai_corrections(const settings::AppPaths& app);

// The signed 64-bit value of a decimal text with an optional sign, or the reader's failure text.
Result<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace tamrix::ai
