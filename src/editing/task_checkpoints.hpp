// What the transcript features share with the task that runs them: the percent callback through
// which a step reports, the stop flag it looks at between steps, and the failure it ends with then.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tamrix::editing {

// A whole percent of the work done; called on the calling thread or the pipeline's, in order.
using ProgressCallback = std::function<void(std::uint32_t)>;
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// A step that finds the stop flag raised ends with exactly this text; the task tells a pause from an
// abort by its own flags.
inline constexpr std::string_view TASK_PAUSED = "Task paused";

inline bool stop_requested(const StopFlag& stop) { return stop && stop->load(); }

}  // namespace tamrix::editing
