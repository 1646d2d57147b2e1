// The settings reader over arbitrary file bytes, and the writer over the same file and a fresh one.
// Reads never fail, never change the file and give at most 2047 code units; a Boolean is the stored
// integer's truth or, when the text is no such integer, the default. A one-line value that is written
// reads back as written (cut at a NUL and at 2047 code units), and the keys around it keep theirs.
// Input: the settings file; its first line, as UTF-8, is also the value written.

#include "settings/INIToolz.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QString Section = QStringLiteral("Main");
const QString Keys[] = { QStringLiteral("Directory"), QStringLiteral("Recursive"), QStringLiteral("Filter"),
    QStringLiteral("SaveTo"), QStringLiteral("SizeB") };
// Defaults no file is likely to hold, so a key that is present tells itself apart.
const QString DefaultA = QStringLiteral("\u0001default a");
const QString DefaultB = QStringLiteral("\u0001default b");

[[noreturn]] void Fail(const char* what, const QString& key)
{
    std::fprintf(stderr, "check failed: %s (key %s)\n", what, qPrintable(key));
    std::abort();
}

void Check(bool condition, const char* what, const QString& key = QString())
{
    if (!condition)
        Fail(what, key);
}

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the text is a signed 32-bit integer under the Boolean rules, and if so whether it is not 0.
std::optional<bool> StoredTruth(QString text)
{
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    QStringView rest(text);
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    const bool negative = rest.startsWith(u'-');
    if (negative || rest.startsWith(u'+'))
        rest = rest.mid(1);
    bool hex = true;
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        rest = rest.mid(1);
    else if (rest.startsWith(u"0x", Qt::CaseInsensitive))
        rest = rest.mid(2);
    else
        hex = false;
    if (rest.isEmpty() || !std::all_of(rest.begin(), rest.end(), [hex](QChar c) {
            return hex ? IsHex(c) : c.isDigit() && c < u'\x80';
        }))
        return std::nullopt;
    // Leading zeros are not significant; what is left must fit.
    while (rest.size() > 1 && rest.front() == u'0')
        rest = rest.mid(1);
    if (hex)
        return rest.size() <= 8 ? std::optional<bool>(rest != u"0") : std::nullopt;
    const QLatin1String limit = negative ? QLatin1String("2147483648") : QLatin1String("2147483647");
    if (rest.size() > limit.size() || (rest.size() == limit.size() && rest.compare(limit) > 0))
        return std::nullopt;
    return rest != u"0";
}

struct Stored
{
    bool present = false;
    QString value;
};

Stored ReadKey(const QString& path, const QString& key)
{
    const QString a = IniReadString(Section, key, DefaultA, path);
    const QString b = IniReadString(Section, key, DefaultB, path);
    if (a == DefaultA && b == DefaultB)
        return {};
    Check(a == b, "a stored value depends on the default", key);
    Check(a.size() <= 2047, "a value longer than 2047 code units", key);
    return { true, a };
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What reading back a written value gives: the platform's strings end at a NUL, and reads are cut.
QString ReadBackOf(const QString& value)
{
    const qsizetype nul = value.indexOf(QChar(0));
    return (nul < 0 ? value : value.left(nul)).left(2047);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vindra.INI"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.INI"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            Fail("cannot write the scratch file", path);
    }

    Stored before[std::size(Keys)];
    for (size_t i = 0; i < std::size(Keys); ++i) {
        const QString& key = Keys[i];
        before[i] = ReadKey(path, key);
        const std::optional<bool> truth = StoredTruth(before[i].present ? before[i].value : QString());
        Check(IniReadBool(Section, key, true, path) == truth.value_or(true), "Boolean with a true default", key);
        Check(IniReadBool(Section, key, false, path) == truth.value_or(false), "Boolean with a false default", key);
    }
    Check(Contents(path) == bytes, "a read changed the file");

    const qsizetype lineEnd = bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n');
    const QString value = QString::fromUtf8(bytes.left(lineEnd));
    if (value.contains(u'\r'))
        return 0;
    const QString expected = ReadBackOf(value);

    // A fresh file, with a second key written after the first, so the first is saved twice.
    QFile::remove(fresh);
    IniWriteString(Section, Keys[0], value, fresh);
    IniWriteString(Section, Keys[2], value, fresh);
    Check(IniReadString(Section, Keys[0], DefaultA, fresh) == expected, "value in a fresh file", Keys[0]);
    Check(IniReadString(Section, Keys[2], DefaultA, fresh) == expected, "value in a fresh file", Keys[2]);

    // Multi-line blocks from a hand-edited file do not always survive a rewrite: SimpleIni writes every
    // one back with the end tag END_OF_TEXT, which a value read from a block with another tag may hold
    // as a line, and what follows goes wrong too. Vindra never stores a line break from the window, so
    // the keys-kept check is for files without such blocks.
    if (bytes.contains("<<<"))
        return 0;

    // Over the fuzzed file the write either happens and keeps the other keys, or leaves the file alone.
    IniWriteString(Section, Keys[0], value, path);
    if (Contents(path) == bytes && IniReadString(Section, Keys[0], DefaultA, path) != expected)
        return 0;
    Check(IniReadString(Section, Keys[0], DefaultA, path) == expected, "value written over the file", Keys[0]);
    for (size_t i = 1; i < std::size(Keys); ++i) {
        const Stored after = ReadKey(path, Keys[i]);
        Check(after.present == before[i].present && after.value == before[i].value, "a key lost its value", Keys[i]);
    }
    return 0;
}
