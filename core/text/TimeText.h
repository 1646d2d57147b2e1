#pragma once

// Modified times as the formats write them, in the local time zone as localtime_r gives it, without
// a localtime_r call per row: the UTC offset is looked up once per day (per quarter hour on a day
// the offset changes) and the civil date is computed. And the ISO 8601 form read back.

#include <QtGlobal>
#include <array>
#include <limits>
#include <string_view>

// The local UTC offset in seconds at a moment, as localtime_r gives it (the platform's file); false
// when the moment is beyond what the system converts.
bool LocalUtcOffset(qint64 secondsSinceEpoch, int& offset);

// "2026-07-02T14:31:07+02:00" (seconds in the offset allowed, "Z" for UTC) as seconds since the epoch:
// the times a listing carries, read back. False for anything but a calendar time (a day the month has,
// no leap second, an offset up to 24 hours) and for a moment past 64-bit seconds.
bool ParseIsoTime(std::string_view text, qint64& secondsSinceEpoch);

class LocalTimes
{
public:
    static constexpr int kMinuteLength = 16; // "2026-12-16 07:05"
    static constexpr int kIsoMaxLength = 40; // "2026-12-16T07:05:09+01:00", wider for odd years and offsets

    // "YYYY-MM-DD HH:MM" in local time into out (kIsoMaxLength bytes of room); returns the length.
    int minuteText(char* out, qint64 secondsSinceEpoch);
    // ISO 8601 with seconds and the UTC offset, "2026-12-16T07:05:09+01:00"; an offset with seconds
    // (old local mean times) gets them as "+00:53:28".
    int isoText(char* out, qint64 secondsSinceEpoch);

    int offsetAt(qint64 secondsSinceEpoch);

private:
    struct Day
    {
        qint64 day = std::numeric_limits<qint64>::min();
        int offset = 0;
        bool uniform = false; // one offset the whole day
    };
    static constexpr size_t kDays = 4096;
    std::array<Day, kDays> m_days {};
};
