// ISO 8601 times as a listing carries them: only calendar times are read, and every 64-bit time is
// written and read back, to the first and last second.

#include "core/text/TimeText.h"

#include <gtest/gtest.h>
#include <string>

TEST(IsoTime, OnlyCalendarTimesAreRead)
{
    const std::pair<const char*, qint64> read[] = {
        { "2024-02-29T00:00:00Z", 1709164800 },
        { "2000-02-29T23:59:59+24:00", 951868799 - 86400 },
        { "1900-03-01T00:00:00Z", -2203891200 },
        { "-0001-12-31T00:00:00Z", -62167305600 },
    };
    for (const auto& [text, seconds] : read) {
        qint64 got = 0;
        EXPECT_TRUE(ParseIsoTime(text, got)) << text;
        EXPECT_EQ(got, seconds) << text;
    }
    for (const char* wrong : { "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
             "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z", "2026-12-31T23:59:60Z", "2026-01-01T00:00:00+01:60",
             "2026-01-01T00:00:00+25:00", "2026-01-01T00:00:00+01:00:60", "292277026596-12-04T15:30:08Z",
             "-292277022657-01-27T08:29:51Z", "999999999999-01-01T00:00:00Z", "-999999999999-01-01T00:00:00Z" }) {
        qint64 got = 0;
        EXPECT_FALSE(ParseIsoTime(wrong, got)) << wrong;
    }
}

// Beyond what any time zone database covers the offset is 0, so the ends of the range do not depend on
// the machine's zone.
TEST(IsoTime, TheEndsOfTheRangeGoBothWays)
{
    LocalTimes times;
    for (const auto& [seconds, text] :
        { std::pair<qint64, std::string> { std::numeric_limits<qint64>::min(), "-292277022657-01-27T08:29:52+00:00" },
            { std::numeric_limits<qint64>::min() + 86399, "-292277022657-01-28T08:29:51+00:00" },
            { std::numeric_limits<qint64>::max(), "292277026596-12-04T15:30:07+00:00" } }) {
        char iso[LocalTimes::kIsoMaxLength];
        EXPECT_EQ(std::string(iso, size_t(times.isoText(iso, seconds))), text);
        qint64 back = 0;
        EXPECT_TRUE(ParseIsoTime(text, back)) << text;
        EXPECT_EQ(back, seconds) << text;
    }
}
