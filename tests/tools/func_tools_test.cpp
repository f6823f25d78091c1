#include "tools/func_tools.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds) {
    EXPECT_EQ(bv::FormatThousands(1000), "1 000");
}
