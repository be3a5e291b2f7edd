/*
 * Checks that GlutContainer's DataOut prints its text as one tagged line on standard output and
 * returns 1.
 */
#include <gtest/gtest.h>

#include "host/GlutContainer.h"

namespace {
namespace QEM_UNITY_ID {

TEST(GlutContainer, DataOutIsALineOnTheStandardOutput) {
    GlutContainer host;
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.DataOut("x"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<DATAOUT: x>\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
