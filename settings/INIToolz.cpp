#include "settings/INIToolz.h"

#include "core/os/SmallFile.h"
#include "core/text/Utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

// Narrow strings hold UTF-8 as they are; the wide-character converters are not needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <cerrno>
#include <list>
#include <optional>
#include <string>

namespace {

// Values come back through a buffer of 2048 code units, one of them the terminator.
constexpr qsizetype MaxValueLength = 2047;

// UTF-8 as stored, a U+FEFF at the start of a value kept (QString::fromUtf8 would drop it as a mark).
QString FromStoredUtf8(const char* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text));
}

// SimpleIni trims blanks around a value and strips one pair of quotes from it, so a value that would
// lose either is written inside quotes. A leading "<<<" would start a multi-line value. Values with a
// line break go out as multi-line values, which keep everything, quotes included. Bytes, so a value
// that is no valid UTF-8 goes out as it came in.
std::string ToStored(const QByteArray& value)
{
    const bool hasBreak = value.contains('\n') || value.contains('\r');
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool needsQuotes = !value.isEmpty() && !hasBreak
        && (blank(value.front()) || blank(value.back())
            || (value.size() >= 2 && value.front() == '"' && value.back() == '"') || value.startsWith("<<<"));
    const QByteArray stored = needsQuotes ? '"' + value + '"' : value;
    return stored.toStdString();
}

void Configure(CSimpleIniA& ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(true);
    ini.SetQuotes(true);
    ini.SetSpaces(false);
}

// Values are held as they read; each is put into its written form only when the whole file is saved,
// since a value that was read back unquoted would otherwise go out without the quotes it needs.
bool SaveText(CSimpleIniA& ini, std::string& text)
{
    struct Value
    {
        std::string section, key, stored;
    };
    std::list<Value> values;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys) {
            const char* value = ini.GetValue(section.pItem, key.pItem, "");
            values.push_back({ section.pItem, key.pItem, ToStored(QByteArray(value)) });
        }
    }
    for (const Value& value : values) {
        if (ini.SetValue(value.section.c_str(), value.key.c_str(), value.stored.c_str()) < 0)
            return false;
    }
    // SimpleIni would quote a multi-line value that starts with a blank or a line break, and a quoted
    // value cannot span lines; the quotes a value needs are already in its stored form.
    ini.SetQuotes(false);
    if (ini.Save(text, false) < 0)
        return false;
    // Keys outside any section go first. The reader takes a byte order mark at the very start as no
    // text, so a key name that begins with one would lose it and could read back as a section header.
    static const std::string Mark = "\xEF\xBB\xBF";
    if (text.starts_with(Mark))
        text.insert(0, Mark);
    return true;
}

enum class LoadState { Loaded, Missing, Failed };

// Far above any file the window writes (five values of at most 2047 units), far below harm.
constexpr qint64 MaxFileSize = 1 << 20;

// Failed also means that the file is never written over.
LoadState Load(CSimpleIniA& ini, const QString& path)
{
    QByteArray data;
    int errorNumber = 0;
    switch (ReadSmallFile(QFile::encodeName(path), MaxFileSize, data, errorNumber)) {
    case SmallRead::Read:
        break;
    case SmallRead::Failed:
        return errorNumber == ENOENT ? LoadState::Missing : LoadState::Failed;
    case SmallRead::NotRegular:
    case SmallRead::TooLarge:
        return LoadState::Failed;
    }
    return ini.LoadData(data.constData(), size_t(data.size())) < 0 ? LoadState::Failed : LoadState::Loaded;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The integer rules of the Windows build's run-time library, which decided what a stored Boolean means.
std::optional<qint32> ParseStoredInteger(QString text)
{
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text.replace(0, 2, QStringLiteral("$"));
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return std::nullopt;
    const quint64 limit = hex ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
    quint64 value = 0;
    for (; i < n; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || (!hex && digit > 9))
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<quint64>(digit);
        if (value > limit)
            return std::nullopt;
    }
    // Hexadecimal digits give the 32-bit pattern, so 0xFFFFFFFF is -1.
    const qint64 magnitude = hex ? static_cast<qint32>(static_cast<quint32>(value)) : static_cast<qint64>(value);
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

// The stored bytes of a key; none when the file, the section or the key is missing or unreadable.
std::optional<QByteArray> StoredValue(const QString& section, const QString& key, const QString& path)
{
    try {
        CSimpleIniA ini;
        Configure(ini);
        if (Load(ini, path.isEmpty() ? SettingsPath() : path) != LoadState::Loaded)
            return std::nullopt;
        const char* value = ini.GetValue(section.toStdString().c_str(), key.toStdString().c_str(), nullptr, nullptr);
        if (!value)
            return std::nullopt;
        return QByteArray(value);
    } catch (...) {
        return std::nullopt;
    }
}

// How many leading bytes of value decode to at most units UTF-16 code units. A character is never
// split; a byte that starts no valid sequence counts as one unit, as its replacement shows.
qsizetype BytesOfUnits(const QByteArray& value, qsizetype units)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.constData());
    qsizetype at = 0;
    while (at < value.size()) {
        const Utf8Sequence next = NextUtf8(bytes + at, value.size() - at);
        if (next.units() > units)
            break;
        units -= next.units();
        at += next.bytes;
    }
    return at;
}

} // namespace

QString IniPathBeside(const QString& executablePath)
{
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    const QString stem = dot > slash ? executablePath.left(dot) : executablePath;
    return stem + QLatin1String(".INI");
}

QString SettingsPathFor(const QString& executablePath)
{
    const QString beside = IniPathBeside(executablePath);
    const QFileInfo file(beside);
    if (file.exists())
        return beside;
    // A program still in its build folder (CMake's cache in its folder, or one up for a multi-config
    // build) keeps them there. A copy installed anywhere, ~/.local/bin too, uses the configuration folder.
    const QString own = file.absolutePath();
    const bool built = QFileInfo(own + QLatin1String("/CMakeCache.txt")).isFile()
        || QFileInfo(own + QLatin1String("/../CMakeCache.txt")).isFile();
    if (built && QFileInfo(own).isWritable())
        return beside;
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/Vindra/");
    // Earlier versions kept it as Vindra.INI there: a user's stored inputs stay theirs.
    const QString earlier = folder + QLatin1String("Vindra.INI");
    const QString current = folder + QLatin1String("vindra.INI");
    return !QFileInfo::exists(current) && QFileInfo::exists(earlier) ? earlier : current;
}

QString SettingsPath()
{
    return SettingsPathFor(QCoreApplication::applicationFilePath());
}

QString IniReadString(const QString& section, const QString& key, const QString& defaultValue, const QString& path)
{
    const std::optional<QByteArray> value = StoredValue(section, key, path);
    return value ? FromStoredUtf8(value->constData()).left(MaxValueLength) : defaultValue;
}

QByteArray IniReadBytes(const QString& section, const QString& key, const QByteArray& defaultValue, const QString& path)
{
    const std::optional<QByteArray> value = StoredValue(section, key, path);
    return value ? value->left(BytesOfUnits(*value, MaxValueLength)) : defaultValue;
}

QString IniText(const QByteArray& value)
{
    return FromStoredUtf8(value.constData());
}

bool IniReadBool(const QString& section, const QString& key, bool defaultValue, const QString& path)
{
    const std::optional<qint32> number = ParseStoredInteger(IniReadString(section, key, QString(), path));
    return number ? *number != 0 : defaultValue;
}

void IniWriteBytes(const QString& section, const QString& key, const QByteArray& value, const QString& path)
{
    try {
        QString target = path;
        if (target.isEmpty()) {
            target = SettingsPath();
            // The fallback in the user's configuration folder may be the first file there.
            QDir().mkpath(QFileInfo(target).absolutePath());
        }
        CSimpleIniA ini;
        Configure(ini);
        // Rewriting a file that could not be read would throw away the other keys.
        if (Load(ini, target) == LoadState::Failed)
            return;
        if (ini.SetValue(section.toStdString().c_str(), key.toStdString().c_str(), value.constData()) < 0)
            return;
        std::string text;
        if (!SaveText(ini, text))
            return;
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.commit();
    } catch (...) {
        // A settings value that cannot be written is dropped.
    }
}

void IniWriteString(const QString& section, const QString& key, const QString& value, const QString& path)
{
    IniWriteBytes(section, key, value.toUtf8(), path);
}

void IniWriteBool(const QString& section, const QString& key, bool value, const QString& path)
{
    IniWriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"), path);
}
