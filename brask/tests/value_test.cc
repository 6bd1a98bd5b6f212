#include "brask/src/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brask {
namespace {

TEST(FloatDisplay, Table) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0.0, "0"},
      {123456.789, "123456.789"},
      {9223372036854775808.0, "9223372036854776000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.d), c.text) << c.d;
}

}  // namespace
}  // namespace brask
