// The foundation's message sink: standard error by default, a sink of the
// caller's choice once installed, and back again.
#include "foundation/report.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<int, std::string>> received;

void recordsink(int level, const char *fmt, va_list args)
{
    char buf[64];
    vsnprintf(buf, sizeof(buf), fmt, args);
    received.emplace_back(level, buf);
}

TEST(report, GoesToStandardErrorUntilASinkIsInstalled)
{
    testing::internal::CaptureStderr();
    foundationreport(REPORT_WARNING, "zip %s: %d", "a.zip", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zip a.zip: 3\n");

    received.clear();
    reportsinkfn before = setreportsink(recordsink);
    foundationreport(REPORT_ERROR, "could not open file %s", "x");
    foundationreport(REPORT_DEBUG, "%d%%", 50);
    EXPECT_EQ(setreportsink(before), recordsink);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(int(REPORT_ERROR), std::string("could not open file x")));
    EXPECT_EQ(received[1], std::make_pair(int(REPORT_DEBUG), std::string("50%")));

    // A null sink brings standard error back.
    setreportsink(nullptr);
    testing::internal::CaptureStderr();
    foundationreport(REPORT_INFO, "added zip %s", "b.zip");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "added zip b.zip\n");
    EXPECT_EQ(received.size(), 2u);
    setreportsink(before);
}

} // namespace
