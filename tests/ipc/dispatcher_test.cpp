#include <gtest/gtest.h>

#include "ipc/command_table.hpp"
#include "test_app.hpp"

namespace tamrix::ipc {
namespace {
Result<std::string> echo(std::string text) { return text; }
TEST(Dispatcher, Compiles) {
  CommandTable table;
  bind(table, "greet", params("name"), &echo);
  testing::Answers answers;
  Call call{"greet", nlohmann::json{{"name", "x"}}, nullptr, "main", answers.reply()};
  EXPECT_TRUE(invoke_handler(table, std::move(call)));
  EXPECT_EQ(answers.wait(1)[0].json, "\"x\"");
}
}  // namespace
}  // namespace tamrix::ipc
