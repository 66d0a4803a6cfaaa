// The review commands of AI correction and the agent correction exchange.
//
// `apply_ai_correction` writes the rows a user selected into the transcript: the review must still
// fit the stored transcript (same transcript, segments equal as JSON, each segment row still
// holding its old text, checked inside the one transaction), the segment's deleted and highlighted
// text ranges move with the changed text, and the subtitle vectors of the changed segments are
// removed before the commit and stored again after it, so a search never meets a stale vector.
// A refresh that fails leaves the segments marked for re-embedding in the vector database (the
// next refresh of that transcript takes them along) and is reported on "subtitle-vectorization-log".
// With no key selected the review is dismissed: its file goes and nothing else happens.
//
// The agent exchange hands a transcript to an outside agent through a session file in the
// ai-corrections folder's "agent_bridge" sub-folder; the agent's answer is checked against its
// session (same id, subtitles unchanged, numbers compared by value) and becomes a pending review
// like a run's. Sessions live in memory only, in one process-wide registry behind one lock held
// only to look up, insert or remove an entry.
//
// Every failure is a translated "rust.ai_correction." text, or a neighbour's own text unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/correction_records.hpp"
#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

Status apply_ai_correction(const settings::AppPaths& app, records::EventSink& sink, const std::string& task_id,
                           const std::vector<std::string>& selected_keys);

Result<std::string> prepare_agent_correction(const settings::AppPaths& app, std::int32_t workspace_id,
                                             const std::string& media_file_path, const std::string& manuscript);
Result<std::string> read_agent_correction(const std::string& file_path);
Status cancel_agent_correction(const std::string& file_path);
Result<CorrectionReview> import_agent_correction(const settings::AppPaths& app, const std::string& file_path,
                                                 const std::string& content);

// The media path relative to the workspace folder with "/" separators; "prefix not found" when the
// path does not lie inside it (compared component by component, as given).
Result<std::string> correction_relative_path(const std::string& workspace_root, const std::string& media_file_path);

// JSON equality with numbers compared by value, whatever their kind (0 and 0.0 are equal).
bool json_equal_by_value(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace tamrix::ai
