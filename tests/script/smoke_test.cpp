/*
 * Checks that a bare number, evaluated as script, gives itself.
 */
#include "engine/script.h"
#include <gtest/gtest.h>
TEST(ScriptSmoke, Runs) { EXPECT_EQ(evalint("42"), 42); }
