// The opening every executor shares: the job's parameters read from its row, then one look at the
// pause and abort flags, so a job asked to stop while it waited for its start or read its
// parameters ends before it does any work. With both asked the abort decides, as it does in the
// queue: an abort is final, and a row left "paused" would be resumed. The queue then writes "paused"
// or "aborted" from the raised flag (tasks/task_queue.hpp).
#pragma once

#include <string>

#include "jobs/task_parameters.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

template <class Parameters, class Texts = PlainParameterTexts>
Result<Parameters> begin_task(const tasks::TaskExecutionContext& context) {
  auto parameters = read_task_parameters<Parameters, Texts>(context.execution.parameters_json);
  if (!parameters) return parameters;
  if (auto stopped = tasks::stop_asked(context); !stopped) return failure(std::move(stopped.error()));
  return parameters;
}

}  // namespace tamrix::jobs
