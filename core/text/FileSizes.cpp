#include "core/text/FileSizes.h"

#include "core/text/Locale.h"
#include "core/text/Toolz.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The largest base whose fourth power, the divisor for TB, still fits in a qint64.
constexpr qint64 kLargestBase = 55108;
static_assert(kLargestBase * kLargestBase * kLargestBase * kLargestBase > 0);

// Nearest Latin-1 form of a one-unit separator, or 0 when there is none.
char Latin1Separator(const QString& text)
{
    if (text.size() != 1)
        return 0;
    const char16_t c = text.at(0).unicode();
    if (c <= 0xFF && IsPrintableUnit(c))
        return char(c);
    if (QChar::category(char32_t(c)) == QChar::Separator_Space)
        return char(0xA0);
    if (c == 0x2019 || c == 0x2018 || c == 0x02BC)
        return '\'';
    return 0;
}

// Digits of the magnitude with grouping, written backwards from end; returns the new start.
template<typename Unsigned> char* WriteGrouped(char* end, Unsigned magnitude, char thousands)
{
    char* p = end;
    int inGroup = 0;
    do {
        if (inGroup == 3 && thousands) {
            *--p = thousands;
            inGroup = 0;
        }
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude);
    return p;
}

// The grouped digits written from the start of out; returns their length.
template<typename Unsigned> int WriteGroupedTo(char* out, Unsigned magnitude, char thousands)
{
    char buffer[64];
    char* end = buffer + sizeof buffer;
    const char* p = WriteGrouped<Unsigned>(end, magnitude, thousands);
    const int length = int(end - p);
    std::memcpy(out, p, size_t(length));
    return length;
}

int Append(char* out, int length, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out + length, text, n);
    return length + int(n);
}

// The decimal pattern: 18 significant digits first, then half away from zero at the second decimal.
int FormatTwoDecimals(char* out, long double value, NumberSeparators separators)
{
    if (value < 0)
        value = -value;
    char sci[64];
    std::snprintf(sci, sizeof sci, "%.17Le", value);
    // sci is "d.ddddddddddddddddde[+-]XX": take the 18 digits and the exponent.
    char digits[18];
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, 17);
    const int exponent = std::atoi(sci + 20);

    // The digits up to the second decimal, then half away from zero on the digit after them.
    const int wanted = exponent + 3;
    char kept[24]; // at most 19 integer digits and two decimals
    int count = 0;
    for (int i = 0; i < wanted; ++i)
        kept[count++] = i < 18 ? digits[i] : '0';
    const int next = (wanted >= 0 && wanted < 18) ? digits[wanted] - '0' : 0;
    if (next >= 5) {
        int i = count - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i >= 0) {
            ++kept[i];
        } else {
            std::memmove(kept + 1, kept, size_t(count));
            kept[0] = '1';
            ++count;
        }
    }
    // Fewer than three digits means a value below one: pad to 0.0d.
    while (count < 3) {
        std::memmove(kept + 1, kept, size_t(count));
        kept[0] = '0';
        ++count;
    }
    int first = 0;
    while (first < count - 3 && kept[first] == '0')
        ++first;
    bool zero = true;
    for (int i = first; i < count; ++i)
        zero = zero && kept[i] == '0';
    if (zero)
        return std::snprintf(out, 64, "0%c00", separators.decimal);

    char buffer[64];
    char* end = buffer + sizeof buffer;
    char* p = end;
    *--p = kept[count - 1];
    *--p = kept[count - 2];
    *--p = separators.decimal;
    int inGroup = 0;
    for (int i = count - 3; i >= first; --i) {
        if (inGroup == 3 && separators.thousands) {
            *--p = separators.thousands;
            inGroup = 0;
        }
        *--p = kept[i];
        ++inGroup;
    }
    const int length = int(end - p);
    std::memcpy(out, p, size_t(length));
    return length;
}

// A power-of-two divisor makes the quotient exact; below 10^16 bytes the decimal pattern then
// comes to the true quotient rounded half away from zero, which integers give without printf.
// Totals past 64 bits take the same exact rounding.
template<typename Unsigned>
int FormatExactHundredths(char* out, Unsigned size, Unsigned divisor, NumberSeparators separators)
{
    const Unsigned fraction = size % divisor * 100;
    Unsigned hundredths = size / divisor * 100 + fraction / divisor;
    if (fraction % divisor * 2 >= divisor)
        ++hundredths;
    char buffer[64];
    char* end = buffer + sizeof buffer;
    char* p = end;
    *--p = char('0' + hundredths % 10);
    *--p = char('0' + hundredths / 10 % 10);
    *--p = separators.decimal;
    p = WriteGrouped<Unsigned>(p, hundredths / 100, separators.thousands);
    const int length = int(end - p);
    std::memcpy(out, p, size_t(length));
    return length;
}

} // namespace

NumberSeparators SeparatorsOf(const QLocale& locale)
{
    NumberSeparators separators;
    const QString group = locale.groupSeparator();
    if (group.isEmpty())
        separators.thousands = 0;
    else if (const char c = Latin1Separator(group))
        separators.thousands = c;
    if (const char c = Latin1Separator(locale.decimalPoint()))
        separators.decimal = c;
    return separators;
}

NumberSeparators UserSeparators()
{
    return SeparatorsOf(LocaleFor(LocaleCategory::Numeric));
}

int FormatCountTo(char* out, qint64 value, NumberSeparators separators)
{
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    return WriteGroupedTo<quint64>(out, magnitude, separators.thousands);
}

int FormatByteSizeTo(char* out, quint8 mode, qint64 size, qint64 base, NumberSeparators separators)
{
    static const char* const units[] = { " B", " KB", " MB", " GB", " TB" };
    if (base < 2 || base > kLargestBase)
        return Append(out, FormatCountTo(out, size, separators), units[0]);

    qint64 divisor = 1;
    int unit = 0;
    while (unit < 4 && size >= divisor * base) {
        divisor *= base;
        ++unit;
    }
    int length;
    if (unit == 0)
        length = FormatCountTo(out, size, separators);
    else if (mode == 1)
        length = FormatCountTo(out, size / divisor, separators);
    else if ((divisor & (divisor - 1)) == 0 && size < 10'000'000'000'000'000)
        length = FormatExactHundredths<quint64>(out, quint64(size), quint64(divisor), separators);
    else
        length = FormatTwoDecimals(out, static_cast<long double>(size) / static_cast<long double>(divisor), separators);
    return Append(out, length, units[unit]);
}

QString FormatCount(qint64 value, NumberSeparators separators)
{
    char buffer[64];
    return QString::fromLatin1(buffer, FormatCountTo(buffer, value, separators));
}

QString FormatCount(qint64 value)
{
    return FormatCount(value, UserSeparators());
}

QString FormatByteSize(quint8 mode, qint64 size, qint64 base, NumberSeparators separators)
{
    char buffer[64];
    return QString::fromLatin1(buffer, FormatByteSizeTo(buffer, mode, size, base, separators));
}

QString FormatByteSize(quint8 mode, qint64 size, qint64 base)
{
    return FormatByteSize(mode, size, base, UserSeparators());
}

namespace {

constexpr ByteTotal kLargestSize = ByteTotal(std::numeric_limits<qint64>::max());

} // namespace

int FormatTotalCountTo(char* out, ByteTotal value, NumberSeparators separators)
{
    if (value <= kLargestSize)
        return FormatCountTo(out, qint64(value), separators);
    return WriteGroupedTo<ByteTotal>(out, value, separators.thousands);
}

int FormatTotalSizeTo(char* out, quint8 mode, ByteTotal size, qint64 base, NumberSeparators separators)
{
    if (size <= kLargestSize)
        return FormatByteSizeTo(out, mode, qint64(size), base, separators);
    if (base < 2 || base > kLargestBase)
        return Append(out, FormatTotalCountTo(out, size, separators), " B");
    // Past 2^63 - 1 bytes every base's fourth power is reached: the unit is TB.
    ByteTotal divisor = 1;
    for (int unit = 0; unit < 4; ++unit)
        divisor *= ByteTotal(base);
    const int length = mode == 1 ? FormatTotalCountTo(out, size / divisor, separators)
                                 : FormatExactHundredths<ByteTotal>(out, size, divisor, separators);
    return Append(out, length, " TB");
}

QString FormatTotalSize(quint8 mode, ByteTotal size, qint64 base, NumberSeparators separators)
{
    char buffer[80];
    return QString::fromLatin1(buffer, FormatTotalSizeTo(buffer, mode, size, base, separators));
}
