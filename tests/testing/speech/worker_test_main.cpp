// The main of a test program that is also its own speech and alignment worker: the driver and the
// alignment client spawn it with a worker role's argument.
#include <gtest/gtest.h>

#include "testing/speech/worker_fixtures.hpp"

int main(int argc, char** argv) {
  tamrix::asr_test::run_worker_role_if_named(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
