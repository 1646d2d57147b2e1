#include "core/text/TimeText.h"

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kQuarter = 900;

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

int OffsetOrUtc(qint64 t)
{
    int offset = 0;
    return LocalUtcOffset(t, offset) ? offset : 0;
}

struct Civil
{
    qint64 year;
    int month, day, hour, minute, second;
};

// Days since 1970-01-01 to the proleptic Gregorian date, in whole 400-year eras (H. Hinnant's method).
Civil CivilOf(qint64 local)
{
    // The remainder first: days * kDay may lie below the smallest qint64.
    const qint64 rest = local % kDay;
    const qint64 inDay = rest < 0 ? rest + kDay : rest;
    const qint64 days = local / kDay - (rest < 0);
    const qint64 z = days + 719468;
    const qint64 era = FloorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2);
    return { year, month, day, int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60) };
}

// Days since 1970-01-01 of a proleptic Gregorian date; the inverse of CivilOf's date.
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

char* Digits(char* p, qint64 value, int width)
{
    char buffer[24];
    int n = 0;
    quint64 v = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    do {
        buffer[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *p++ = '-';
    for (int k = n; k < width; ++k)
        *p++ = '0';
    while (n)
        *p++ = buffer[--n];
    return p;
}

char* Date(char* p, const Civil& c)
{
    p = Digits(p, c.year, 4);
    *p++ = '-';
    p = Digits(p, c.month, 2);
    *p++ = '-';
    return Digits(p, c.day, 2);
}

} // namespace

int LocalTimes::offsetAt(qint64 t)
{
    // Far beyond any calendar the system converts; also keeps the arithmetic below from overflowing.
    constexpr qint64 kFar = qint64(1) << 50;
    if (t > kFar || t < -kFar)
        return 0;
    const qint64 day = FloorDiv(t, kDay);
    Day& slot = m_days[size_t(day) % kDays];
    if (slot.day != day) {
        // Equal offsets at both ends of a UTC day: no change within it (changes come months apart).
        const int first = OffsetOrUtc(day * kDay);
        slot = { day, first, OffsetOrUtc(day * kDay + kDay - 1) == first };
    }
    if (slot.uniform)
        return slot.offset;
    // The day of a change: changes fall on quarter hours of UTC, so a quarter with equal ends is even.
    const qint64 quarter = FloorDiv(t, kQuarter) * kQuarter;
    const int first = OffsetOrUtc(quarter);
    return OffsetOrUtc(quarter + kQuarter - 1) == first ? first : OffsetOrUtc(t);
}

int LocalTimes::minuteText(char* out, qint64 t)
{
    const Civil c = CivilOf(t + offsetAt(t));
    char* p = Date(out, c);
    *p++ = ' ';
    p = Digits(p, c.hour, 2);
    *p++ = ':';
    p = Digits(p, c.minute, 2);
    return int(p - out);
}

int LocalTimes::isoText(char* out, qint64 t)
{
    const int offset = offsetAt(t);
    const Civil c = CivilOf(t + offset);
    char* p = Date(out, c);
    *p++ = 'T';
    p = Digits(p, c.hour, 2);
    *p++ = ':';
    p = Digits(p, c.minute, 2);
    *p++ = ':';
    p = Digits(p, c.second, 2);
    *p++ = offset < 0 ? '-' : '+';
    const int magnitude = offset < 0 ? -offset : offset;
    p = Digits(p, magnitude / 3600, 2);
    *p++ = ':';
    p = Digits(p, magnitude / 60 % 60, 2);
    if (magnitude % 60) {
        *p++ = ':';
        p = Digits(p, magnitude % 60, 2);
    }
    return int(p - out);
}

namespace {

bool LeapYear(qint64 year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(qint64 year, qint64 month)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

bool ParseIsoTime(std::string_view text, qint64& secondsSinceEpoch)
{
    size_t at = 0;
    const auto number = [&](size_t minDigits, size_t maxDigits, qint64& value) {
        size_t digits = 0;
        value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < maxDigits) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        return digits >= minDigits;
    };
    const auto expect = [&](char c) { return at < text.size() && text[at++] == c; };
    bool negativeYear = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negativeYear = text[at++] == '-';
    qint64 year, month, day, hour, minute, second;
    if (!number(4, 12, year) || !expect('-') || !number(2, 2, month) || !expect('-') || !number(2, 2, day)
        || !expect('T') || !number(2, 2, hour) || !expect(':') || !number(2, 2, minute) || !expect(':')
        || !number(2, 2, second))
        return false;
    if (negativeYear)
        year = -year;
    // A calendar time, as the writer gives it: no leap second, as times since the epoch have none.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    qint64 offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return false;
        const bool negative = text[at++] == '-';
        qint64 oh, om, os = 0;
        if (!number(2, 2, oh) || !expect(':') || !number(2, 2, om))
            return false;
        if (at < text.size() && text[at] == ':' && (++at, !number(2, 2, os)))
            return false;
        // POSIX time zone rules reach 24 hours.
        if (oh > 24 || om > 59 || os > 59)
            return false;
        offset = (oh * 3600 + om * 60 + os) * (negative ? -1 : 1);
    }
    if (at != text.size())
        return false;
    // Twelve digits of years are about 3 * 10^19 seconds: the sum is checked in 128 bits.
    __extension__ typedef __int128 Wide;
    const Wide seconds = Wide(DaysFromCivil(year, unsigned(month), unsigned(day))) * kDay + hour * 3600 + minute * 60
        + second - offset;
    if (seconds < std::numeric_limits<qint64>::min() || seconds > std::numeric_limits<qint64>::max())
        return false;
    secondsSinceEpoch = qint64(seconds);
    return true;
}
