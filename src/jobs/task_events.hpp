// The completion announcement of a task about one media file, shared by the executors that end that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

// Sends "task-execution-completed" for the media file of `context`'s execution; `outcome` names how it
// ended when that was not a plain success.
inline void emit_media_task_completed(records::EventSink& sink, const tasks::TaskExecutionContext& context,
                                      std::string_view task_type, std::int32_t workspace_id,
                                      const std::string& media_file_path,
                                      std::optional<std::string> outcome = std::nullopt) {
  const events::TaskExecutionCompletedEvent payload{std::to_string(context.execution.id),
                                                    std::string(task_type),
                                                    workspace_id,
                                                    media_file_path,
                                                    std::nullopt,
                                                    std::move(outcome)};
  (void)sink.emit_json_text(events::task_execution_completed.name, records::write_text(payload));
}

}  // namespace tamrix::jobs
