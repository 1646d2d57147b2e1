// FormatByteSize and FormatCount for any 64-bit size and any base from 2 to 55108. The unit is the
// first threshold the size stays below; the number is the count, or the quotient by the unit's
// divisor: truncated in whole units, rounded to two decimals otherwise.
// Input: 8 bytes of size, 2 of base, 1 of mode, 1 choosing the separators.

#include "core/text/FileSizes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Wide = unsigned __int128;

// Grouping as the count pattern asks, written independently of the code under test.
std::string Grouped(Wide magnitude, char thousands)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude);
    if (thousands) {
        for (qsizetype at = qsizetype(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(digits.begin() + at, thousands);
    }
    return digits;
}

QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

Wide Magnitude(qint64 value)
{
    return value < 0 ? Wide(-(__int128(value))) : Wide(value);
}

// The digits of a decimal text without its separators, or -1 when it holds anything else.
__int128 Hundredths(const std::string& number, NumberSeparators separators)
{
    const size_t point = number.rfind(separators.decimal);
    if (point == std::string::npos || number.size() - point != 3)
        return -1;
    __int128 value = 0;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
        else if (i != point && !(separators.thousands && c == separators.thousands))
            return -1;
    }
    return value;
}

[[noreturn]] void Fail(const char* what, quint8 mode, qint64 size, qint64 base, const QString& text)
{
    std::fprintf(stderr, "check failed: %s: mode %u size %lld base %lld gave \"%s\"\n", what, unsigned(mode),
        static_cast<long long>(size), static_cast<long long>(base), text.toLatin1().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    qint64 bytes;
    std::memcpy(&bytes, data, sizeof bytes);
    const qint64 base = 2 + (data[8] | data[9] << 8) % 55107;
    const quint8 mode = data[10];
    static const NumberSeparators choices[]
        = { { ',', '.' }, { '.', ',' }, { 0, '.' }, { char(0xA0), ',' }, { '\'', '.' } };
    const NumberSeparators separators = choices[data[11] % std::size(choices)];

    const QString count = FormatCount(bytes, separators);
    if (count != Latin1(Grouped(Magnitude(bytes), separators.thousands)))
        Fail("FormatCount", 0, bytes, 0, count);

    const QString text = FormatByteSize(mode, bytes, base, separators);
    static const char* const units[] = { " B", " KB", " MB", " GB", " TB" };
    int unit = 0;
    Wide divisor = 1;
    while (unit < 4 && bytes >= 0 && Wide(bytes) >= divisor * Wide(base)) {
        divisor *= Wide(base);
        ++unit;
    }
    if (!text.endsWith(QLatin1String(units[unit])))
        Fail("unit off its threshold", mode, bytes, base, text);
    const std::string number = text.chopped(qsizetype(std::strlen(units[unit]))).toLatin1().toStdString();

    if (unit == 0 || mode == 1) {
        if (number != Grouped(Magnitude(bytes) / divisor, separators.thousands))
            Fail("whole number", mode, bytes, base, text);
        return 0;
    }
    // The quotient is rounded to 18 significant digits before its second decimal is, and is inexact for a
    // divisor that is not a power of two: one hundredth either way, more where 18 digits stop short.
    const Wide exact = (Wide(bytes) * 100 + divisor / 2) / divisor;
    const __int128 got = Hundredths(number, separators);
    const Wide slack = 1 + exact / 1'000'000'000'000'000ULL;
    if (got < 0 || Wide(got) + slack < exact || Wide(got) > exact + slack)
        Fail("two decimals", mode, bytes, base, text);
    if (number
        != Grouped(Wide(got) / 100, separators.thousands) + separators.decimal + number.substr(number.size() - 2))
        Fail("grouping", mode, bytes, base, text);
    if ((divisor & (divisor - 1)) == 0 && bytes < 10'000'000'000'000'000 && Wide(got) != exact)
        Fail("a power-of-two divisor is exact below 10^16", mode, bytes, base, text);
    return 0;
}
