// A fixture that runs each case once on every AES engine this processor has
// (the portable one always, the hardware one where it exists).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vector_files.hpp"

namespace vh::test {

class OnEachAesEngine : public ::testing::TestWithParam<AesEngine> {
 private:
  UseAesEngine use_{GetParam()};
};

inline std::string aes_engine_case_name(const ::testing::TestParamInfo<AesEngine>& info) {
  return engine_name(info.param);
}

}  // namespace vh::test
