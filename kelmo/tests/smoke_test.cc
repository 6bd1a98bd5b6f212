/*
 * Checks that the root collator orders "a" before "b".
 */
#include <gtest/gtest.h>
#include "kelmo/src/collator.h"
TEST(Smoke, Root) { EXPECT_TRUE(kelmo::Collator::root().compare("a", "b") < 0); }
