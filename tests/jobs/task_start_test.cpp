/*
 * Runs begin_task over a table of cases and compares either the parameters it reads or the error
 * it answers. Each case builds a context by hand, with its own pause and abort flags, so no queue
 * or database takes part. Three callers differ only in the type that supplies the error wording.
 * Together the cases fix the order of checks: parameters first, then the abort, then the pause.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "i18n/messages.hpp"
#include "jobs/task_start.hpp"

namespace tamrix::jobs {
namespace {

// Supplies wording for invalid parameters and none for missing ones. Missing parameters are then
// read as empty text, and the reader's error for that text is what gets wrapped.
struct OwnTexts {
  static std::string invalid(const std::string& error) { return "own: " + error; }
};

TEST(BeginTask, ParametersAreReadFirstThenAnAbortOrAPauseEndsTheTaskBeforeItsWork) {
  const std::string good = R"({"workspaceId":3,"mediaFilePath":"/m/a.mp4"})";
  // Taken from the reader itself, so the case follows its wording instead of repeating it.
  const auto empty_text_error = records::read_text<SpeakerRecognitionTaskParameters>("").error();
  const auto catalogued_missing = i18n::lookup_message("rust.task.error.parameters_missing");
  struct Case {
    std::string name;
    std::optional<std::string> parameters;
    bool pause;
    bool abort;
    // Gives the three callers, each a different template instance, one type that fits in the
    // table.
    std::function<Result<SpeakerRecognitionTaskParameters>(const tasks::TaskExecutionContext&)> begin;
    std::optional<std::string> failure;  // nothing: the parameters are answered
  };
  const auto plain = [](const auto& c) { return begin_task<SpeakerRecognitionTaskParameters>(c); };
  const auto catalogued = [](const auto& c) {
    return begin_task<SpeakerRecognitionTaskParameters, CataloguedParameterTexts>(c);
  };
  const auto own = [](const auto& c) { return begin_task<SpeakerRecognitionTaskParameters, OwnTexts>(c); };
  // Rows with both flags set show the precedence: with good parameters the abort wins over the
  // pause, and with missing parameters neither flag is reported.
  const Case cases[] = {
      {"read", good, false, false, plain, std::nullopt},
      {"paused", good, true, false, plain, std::string(tasks::TASK_PAUSED_MARKER)},
      {"aborted", good, false, true, plain, std::string(tasks::TASK_ABORTED_MARKER)},
      {"both: the abort decides", good, true, true, plain, std::string(tasks::TASK_ABORTED_MARKER)},
      {"missing before the flags", std::nullopt, true, true, plain, "Task parameters are missing"},
      {"missing, catalogued", std::nullopt, false, false, catalogued, catalogued_missing},
      {"missing, own wording reads the empty text", std::nullopt, false, false, own, "own: " + empty_text_error},
      {"invalid", "[]", false, false, plain,
       "Failed to parse task parameters: " + records::read_text<SpeakerRecognitionTaskParameters>("[]").error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tasks::TaskExecutionContext context{
        {}, nullptr, std::make_shared<std::atomic<bool>>(c.pause), std::make_shared<std::atomic<bool>>(c.abort)};
    context.execution.parameters_json = c.parameters;
    auto begun = c.begin(context);
    if (!c.failure) {
      ASSERT_TRUE(begun) << begun.error();
      // The text in good must arrive field by field: workspace 3 and the path /m/a.mp4.
      EXPECT_EQ(*begun, (SpeakerRecognitionTaskParameters{3, "/m/a.mp4"}));
    } else {
      ASSERT_FALSE(begun);
      EXPECT_EQ(begun.error(), *c.failure);
    }
  }
}

}  // namespace
}  // namespace tamrix::jobs
