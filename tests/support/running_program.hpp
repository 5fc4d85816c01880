// A fixture that starts a copy of the built program (with the tests' keys, in
// folders of its own) and reads the port it listens on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/program_runner.hpp"

namespace vh::test {

class RunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VARNHOLT_PROGRAM"), nullptr);
    ASSERT_TRUE(program_.start(copy_.launch()));
    std::string line;
    const std::optional<int> listening = program_.read_listening_port(&line);
    ASSERT_TRUE(listening) << line;
    port_ = *listening;
  }

  ProgramCopy copy_;
  ChildProcess program_;
  int port_ = 0;
};

}  // namespace vh::test
