/*
 * Reads typed sizes into bytes and typed times into seconds since the epoch. SizeNamed() builds on
 * ParseMemorySize(), whose 0 also means refusal, so it recognises a typed zero by itself first.
 * TimeNamed() tries the text as a date and only then as a file's path, so a file named like a date
 * is reached by a path such as "./2026-12-01".
 */
#include "core/model/Bounds.h"

#include "core/os/FileSystem.h"

#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <limits>

qint64 ParseMemorySize(const QByteArray& text)
{
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return 0;
    QByteArray unit = text.mid(digits);
    int shift = 0;
    if (!unit.isEmpty()) {
        const char letter = char(QChar::toUpper(char16_t(unit[0])));
        const qsizetype at = QByteArrayView("KMGT").indexOf(letter);
        if (at < 0)
            return 0;
        // "K" at 0 gives a shift of 10, "T" at 3 one of 40.
        shift = 10 * int(at + 1);
        unit = unit.mid(1);
        if (unit.compare("B", Qt::CaseInsensitive) != 0 && unit.compare("iB", Qt::CaseInsensitive) != 0
            && !unit.isEmpty())
            return 0;
    }
    bool fits = false;
    const qint64 number = text.left(digits).toLongLong(&fits);
    // Checked before shifting, which could overflow: with T the largest number that fits is
    // 8388607, so 8388608T gives 0.
    if (!fits || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        return 0;
    return number << shift;
}

std::optional<qint64> SizeNamed(const QByteArray& text)
{
    // 0 is a size here: --larger 0 leaves out empty files.
    const bool zero = !text.isEmpty() && text.count('0') == text.size();
    const qint64 bytes = zero ? 0 : ParseMemorySize(text);
    // Once a typed zero is ruled out, 0 can only mean that the text was refused.
    if (bytes == 0 && !zero)
        return std::nullopt;
    return bytes;
}

std::optional<qint64> TimeNamed(const QByteArray& text)
{
    QString typed = QString::fromUtf8(text).trimmed();
    // "2026-12-01 08:30" as people type it.
    if (typed.size() > 10 && typed[10] == u' ')
        typed[10] = u'T';
    const QDateTime time = QDateTime::fromString(typed, Qt::ISODate);
    // Years 1 to 9999 in UTC too, so the time can be written back as ISO 8601.
    constexpr qint64 kFirst = -62135596800, kLast = 253402300799;
    if (time.isValid() && !typed.isEmpty() && typed.front().isDigit() && time.toSecsSinceEpoch() >= kFirst
        && time.toSecsSinceEpoch() <= kLast)
        return time.toSecsSinceEpoch();
    qint64 seconds = 0;
    // Takes text, not typed: trimming and the "T" could turn a file's name into another.
    if (!text.isEmpty() && ModifiedTime(text, seconds))
        return seconds;
    return std::nullopt;
}
