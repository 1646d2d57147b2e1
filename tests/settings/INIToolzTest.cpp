#include "settings/INIToolz.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Main = QStringLiteral("Main");

class IniFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("vindra.INI"));

    void Write(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray Contents()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST(IniPathBeside, ReplacesOnlyTheExtensionOfTheName)
{
    const struct
    {
        const char* executable;
        const char* expected;
    } rows[] = {
        { "/opt/vindra/vindra.exe", "/opt/vindra/vindra.INI" },
        { "/opt/vindra/vindra", "/opt/vindra/vindra.INI" },
        { "/opt/vindra.d/vindra", "/opt/vindra.d/vindra.INI" },
        { "/opt/vindra/vindra.tar.gz", "/opt/vindra/vindra.tar.INI" },
        { "/opt/vindra/vindra.", "/opt/vindra/vindra.INI" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.executable);
        EXPECT_EQ(IniPathBeside(QString::fromUtf8(row.executable)), QString::fromUtf8(row.expected));
    }
}

TEST(SettingsPathFor, FallsBackToTheConfigFolderWhenBesideCannotBeWritten)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    EXPECT_EQ(
        SettingsPathFor(QStringLiteral("/nonexistent-vindra-folder/vindra")), config + QStringLiteral("/Vindra.INI"));

    QTemporaryDir writable;
    const QString exe = writable.filePath(QStringLiteral("vindra"));
    EXPECT_EQ(SettingsPathFor(exe), exe + QStringLiteral(".INI"));
    QStandardPaths::setTestModeEnabled(false);
}

TEST_F(IniFile, ReadingWithoutAFileGivesTheDefaultAndCreatesNothing)
{
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Filter"), QStringLiteral("*.*"), path), QStringLiteral("*.*"));
    EXPECT_TRUE(IniReadBool(Main, QStringLiteral("Recursive"), true, path));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IniFile, WritesKeysInFirstWrittenOrderWithoutSpaces)
{
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/data/"), path);
    IniWriteBool(Main, QStringLiteral("Recursive"), true, path);
    IniWriteString(Main, QStringLiteral("Filter"), QString(), path);
    IniWriteString(Main, QStringLiteral("SaveTo"), QStringLiteral("/tmp/out.TXT"), path);
    IniWriteBool(Main, QStringLiteral("SizeB"), false, path);
    // A second round replaces values in place rather than appending keys.
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/other"), path);
    IniWriteBool(Main, QStringLiteral("Recursive"), false, path);

    EXPECT_EQ(Contents(), QByteArray("[Main]\nDirectory=/other\nRecursive=0\nFilter=\nSaveTo=/tmp/out.TXT\nSizeB=0\n"));
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Filter"), QStringLiteral("*.*"), path), QString())
        << "an empty stored value is a value, not a missing key";
}

TEST_F(IniFile, KeepsOtherSectionsAndKeysWhenWriting)
{
    Write("; kept\n[Other]\nName=x\n\n[Main]\nFilter=*.txt\nExtra=1\n");
    IniWriteString(Main, QStringLiteral("Filter"), QStringLiteral("*.log"), path);
    IniWriteString(Main, QStringLiteral("SaveTo"), QStringLiteral("a"), path);
    EXPECT_EQ(IniReadString(QStringLiteral("Other"), QStringLiteral("Name"), QString(), path), QStringLiteral("x"));
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Extra"), QString(), path), QStringLiteral("1"));
    const QByteArray text = Contents();
    EXPECT_LT(text.indexOf("Filter=*.log"), text.indexOf("Extra=1"));
    EXPECT_LT(text.indexOf("Extra=1"), text.indexOf("SaveTo=a"));
}

TEST_F(IniFile, ReadsBackWhatItWroteUnchanged)
{
    const QString values[] = {
        QStringLiteral("C:\\Data\\"), QStringLiteral("/data/with trailing slash/"), QStringLiteral("   "),
        QStringLiteral("  padded  "), QStringLiteral("\"quoted\""), QStringLiteral("\""), QStringLiteral("a=b;c#d"),
        QStringLiteral("<<<END"), QStringLiteral("[Main]"), QStringLiteral("Åsa ärver öl – 東京"),
        QStringLiteral("two\nlines"),
        QStringLiteral(" a\nb"), // a line break after a leading blank, or first of all
        QStringLiteral("\na"),
        QString::fromUtf8("\xef\xbb\xbf\xef\xbb\xbf[Mai"), // byte order marks where a value starts
    };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        IniWriteString(Main, QStringLiteral("Directory"), value, path);
        IniWriteString(Main, QStringLiteral("Filter"), QStringLiteral("*.*"), path);
        EXPECT_EQ(IniReadString(Main, QStringLiteral("Directory"), QStringLiteral("default"), path), value);
        EXPECT_EQ(IniReadString(Main, QStringLiteral("Filter"), QString(), path), QStringLiteral("*.*"));
    }
}

TEST_F(IniFile, CutsLongValuesTo2047CodeUnits)
{
    const QString longValue = QString(2000, u'a') + QString(1000, u'b');
    IniWriteString(Main, QStringLiteral("Directory"), longValue, path);
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Directory"), QString(), path), longValue.left(2047));
}

TEST_F(IniFile, ReadsBooleansAsIntegers)
{
    const struct
    {
        const char* stored;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    } rows[] = {
        { "1", true, true },
        { "2", true, true },
        { "-1", true, true },
        { "0x10", true, true },
        { "$1f", true, true },
        { "x1F", true, true },
        { "-0x10", true, true },
        { "0", false, false },
        { "0x0", false, false },
        { "00", false, false },
        { "+0", false, false },
        { "2147483647", true, true },
        { "-2147483648", true, true },
        { "FFFFFFFF", false, true }, // no prefix: not an integer
        { "$FFFFFFFF", true, true },
        { "$000000001", true, true }, // leading zeros are not significant
        { "$100000000", false, true }, // nine significant digits
        { "2147483648", false, true },
        { "0x", false, true },
        { "$", false, true },
        { "", false, true },
        { "yes", false, true },
        { "true", false, true },
        { "1 ", true, true }, // trailing blanks are trimmed by the file format
        { "\" 1\"", true, true },
        { "\"1 \"", false, true },
        { "12a", false, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        Write(QByteArray("[Main]\nRecursive=") + row.stored + '\n');
        EXPECT_EQ(IniReadBool(Main, QStringLiteral("Recursive"), false, path), row.whenDefaultFalse);
        EXPECT_EQ(IniReadBool(Main, QStringLiteral("Recursive"), true, path), row.whenDefaultTrue);
    }
}

TEST_F(IniFile, LeavesAnUnreadableFileAlone)
{
    Write("[Main]\nFilter=*.txt\n");
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/x"), path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(Contents(), QByteArray("[Main]\nFilter=*.txt\n"));
}

TEST_F(IniFile, DropsWritesIntoAMissingFolder)
{
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/vindra.INI"));
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/x"), missing);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Directory"), QStringLiteral("d"), missing), QStringLiteral("d"));
}
