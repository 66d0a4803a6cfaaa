// Tests ai/ai_task.cpp and ai/model_download.cpp (the service's replies they read).
// The replies of the maker's service for AI task accounting and signed model addresses, as the AI
// task and the model download read them.
#include <gtest/gtest.h>

#include "ai/ai_task.hpp"
#include "ai/model_download.hpp"
#include "records/record.hpp"

namespace tamrix::ai {
namespace {

// Unknown members are ignored, and null is the same as leaving an optional member out. A record
// may also come as an array in member order: [false,[-2147483648]] fills success and then the id,
// here with the lowest 32-bit value.
TEST(ServiceReplies, AcceptedForms) {
  using records::read_text;
  EXPECT_EQ(read_text<TaskStartResponse>(R"({"success":true})").value(), (TaskStartResponse{true, std::nullopt}));
  EXPECT_EQ(read_text<TaskStartResponse>(R"({"success":true,"result":null})").value(),
            (TaskStartResponse{true, std::nullopt}));
  EXPECT_EQ(read_text<TaskStartResponse>(R"({"success":true,"result":{"id":42,"extra":[1]},"more":{}})").value(),
            (TaskStartResponse{true, TaskStartResult{42}}));
  EXPECT_EQ(read_text<TaskStartResponse>(R"([false,[-2147483648]])").value(),
            (TaskStartResponse{false, TaskStartResult{-2147483648}}));
  EXPECT_EQ(read_text<TaskEndResponse>(" {\"success\":false} ").value(), TaskEndResponse{false});
  EXPECT_EQ(read_text<CdnUrlApiResponse>(R"({"success":false,"message":"busy"})").value(),
            (CdnUrlApiResponse{false, std::nullopt, "busy", std::nullopt}));
  EXPECT_EQ(read_text<CdnUrlApiResponse>(R"({"success":true,"url":null})").value(), CdnUrlApiResponse{true});
  // The array form has a place for each of the four members, with null where there is no value.
  EXPECT_EQ(read_text<CdnUrlApiResponse>("[true,null,null,null]").value(), CdnUrlApiResponse{true});
}

TEST(ServiceReplies, RefusedForms) {
  using records::read_text;
  // The id must be written as a whole number within 32 bits: "42", 42.0 and 2147483648, one past
  // the highest, all fail. success must be a real boolean, given once, and nothing may follow the
  // record. [true] fails because an array may not leave out places, not even optional ones.
  const char* start_replies[] = {
      R"({"success":true,"result":{"id":"42"}})",
      R"({"success":true,"result":{"id":42.0}})",
      R"({"success":true,"result":{"id":2147483648}})",
      R"({"success":"true"})",
      R"({"success":1})",
      R"({"success":null})",
      R"({"success":true,"success":true})",
      R"({"success":true} x)",
      R"([true])",
      R"({"success":true,"result":{}})",
  };
  for (const char* reply : start_replies) EXPECT_FALSE(read_text<TaskStartResponse>(reply).has_value()) << reply;
  EXPECT_FALSE(read_text<TaskEndResponse>("{}").has_value());
  EXPECT_FALSE(read_text<CdnUrlApiResponse>("[true]").has_value());
  EXPECT_FALSE(read_text<CdnUrlApiResponse>(R"({"success":true,"url":5})").has_value());
}

}  // namespace
}  // namespace tamrix::ai
