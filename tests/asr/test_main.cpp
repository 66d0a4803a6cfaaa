// The test program is also its own speech and alignment worker: the driver and the alignment client
// spawn it with a worker role's argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "worker_fixtures.hpp"

int main(int argc, char** argv) {
  if (auto status = tamrix::asr_test::run_test_worker_role(argc, argv)) {
    std::fflush(nullptr);
    std::_Exit(*status);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
