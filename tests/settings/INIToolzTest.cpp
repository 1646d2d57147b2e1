/*
 * Exercises the INI read and write functions on real files: where the settings file is looked for,
 * what a missing file or key gives, what a write leaves alone, and how text, raw bytes and
 * booleans come back. The fixture gives each test its own temporary folder and a path in it where
 * no file exists yet, so a test either writes its starting bytes itself or lets the first write
 * create the file. Checks compare both what the read functions return and the exact bytes on disk.
 * The last test runs its calls in child processes, so a read that never returns ends the child and
 * not the whole run.
 */
#include "settings/INIToolz.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Main = QStringLiteral("Main");

// GoogleTest builds a fresh fixture for every TEST_F, and the QTemporaryDir member removes its
// folder when the fixture goes, so no settings file carries over from one test to the next.
class IniFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it: members are built in declaration
    // order. Only the name is made here, not the file.
    QString path = dir.filePath(QStringLiteral("vindra.INI"));

    // Opening with WriteOnly truncates, so a table-driven test can call this once per row without
    // leftovers. The ASSERT leaves only this helper, and the QFile destructor flushes and closes
    // before the caller goes on to read.
    void Write(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // An empty array stands for an empty file as well as one that could not be opened; a test that
    // must tell them apart asks QFile::exists.
    QByteArray Contents()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST(IniPathBeside, ReplacesOnlyTheExtensionOfTheName)
{
    // Only what follows the last dot of the last path part is replaced. The dot in the folder name
    // vindra.d stays, vindra.tar.gz loses just .gz, and a bare trailing dot counts as an empty
    // extension.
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

TEST(SettingsPathFor, BesideTheProgramInItsBuildFolderOrWhenAlreadyThereElseInTheConfigFolder)
{
    QTemporaryDir home;
    // Kept so the end of the test can put it back. A null array means the variable was not set at
    // all, which is restored by unsetting it and not by setting it to an empty text.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Has to happen before the first SettingsPathFor call, since Qt's standard paths take the
    // configuration folder from this variable. Without it the test would look at the real settings
    // of whoever runs it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    const QString config = home.filePath(QStringLiteral("config/Vindra/vindra.INI"));
    // Creates the parent folders too and leaves the file empty, because only its presence matters
    // to the lookups below.
    const auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    // Installed anywhere, a prefix of the user's own too (cmake --install --prefix ~/.local): the folder
    // can be written to, and yet the settings go to the configuration folder.
    QTemporaryDir prefix;
    const QString installed = prefix.filePath(QStringLiteral("bin/vindra"));
    touch(installed);
    EXPECT_EQ(SettingsPathFor(installed), config);
    EXPECT_EQ(SettingsPathFor(QStringLiteral("/nonexistent-vindra-folder/vindra")), config);
    // A settings file already beside a copy marks portable use, wherever it is.
    touch(installed + QStringLiteral(".INI"));
    EXPECT_EQ(SettingsPathFor(installed), installed + QStringLiteral(".INI"));

    // A build folder: CMake's cache beside the program, or one up (a multi-config build's Release/).
    QTemporaryDir build;
    touch(build.filePath(QStringLiteral("CMakeCache.txt")));
    for (const QString& exe :
        { build.filePath(QStringLiteral("vindra")), build.filePath(QStringLiteral("Release/vindra")) }) {
        SCOPED_TRACE(exe.toStdString());
        touch(exe);
        // No settings file exists beside either program, so the answer can only come from
        // CMakeCache.txt: beside the program in the first round, one folder up in the second.
        EXPECT_EQ(SettingsPathFor(exe), exe + QStringLiteral(".INI"));
    }
    // Two levels up is no longer its build folder (build/tests/ui/test_ui_main_window).
    const QString deeper = build.filePath(QStringLiteral("tests/ui/vindra"));
    touch(deeper);
    EXPECT_EQ(SettingsPathFor(deeper), config);
    // A folder named like the cache is not one.
    QTemporaryDir odd;
    ASSERT_TRUE(QDir(odd.path()).mkdir(QStringLiteral("CMakeCache.txt")));
    EXPECT_EQ(SettingsPathFor(odd.filePath(QStringLiteral("vindra"))), config);

    // The name earlier versions used there is kept while it is the only one.
    const QString elsewhere = prefix.filePath(QStringLiteral("elsewhere/vindra"));
    // The two names differ only in the case of the first letter. While Vindra.INI stands alone it
    // is the answer; as soon as vindra.INI is created next to it, that one wins.
    touch(home.filePath(QStringLiteral("config/Vindra/Vindra.INI")));
    EXPECT_EQ(SettingsPathFor(elsewhere), home.filePath(QStringLiteral("config/Vindra/Vindra.INI")));
    touch(config);
    EXPECT_EQ(SettingsPathFor(elsewhere), config);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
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

    // Comparing the whole file pins several rules at once: keys in the order of their first write,
    // no blanks around the equals sign, booleans as 1 or 0, and an empty value still written as a
    // key.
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
    // Filter must change where it stands, ahead of Extra, while the new key SaveTo goes after the
    // keys already in [Main].
    const QByteArray text = Contents();
    EXPECT_LT(text.indexOf("Filter=*.log"), text.indexOf("Extra=1"));
    EXPECT_LT(text.indexOf("Extra=1"), text.indexOf("SaveTo=a"));
}

TEST_F(IniFile, WritingOneKeyKeepsTheOthersInHandEditedFiles)
{
    // Text after a second byte order mark is a key outside any section, not the section "Main".
    static const char twoMarks[] = "\xef\xbb\xbf\xef\xbb\xbf[Main]BRecursive=+810\nSizeB=-$7fffnfff\n[main]\n"
                                   "Recursive= +777777\x01)\0UUUU\n";
    // Each file makes it hard to tell where [Main] begins or which keys belong to it: byte order
    // marks in odd places, keys ahead of any header, a section given twice in different case. The
    // first needs an explicit length because it contains a NUL; the minus one drops the literal's
    // own terminator.
    const QByteArray files[] = {
        QByteArray(twoMarks, sizeof twoMarks - 1),
        "\n\xef\xbb\xbf[Main]x=1\nSizeB=1\n",
        "\xef\xbb\xbf\xef\xbb\xbf[Other]x=1\nSizeB=1\n[Main]\nFilter=*.txt\n",
        "[main]\nSizeB=1\n[MAIN]\nRecursive=1\nsaveto=/x\n",
        "; comment\nSizeB=1\n\n[Main]\nFilter=*.txt\n",
    };
    const QString others[]
        = { QStringLiteral("Recursive"), QStringLiteral("Filter"), QStringLiteral("SaveTo"), QStringLiteral("SizeB") };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        Write(file);
        // What the reader says before the write is the yardstick, so no expected values are
        // spelled out. The default "missing" makes a key that was absent show up if the write
        // brings it to life.
        QString before[std::size(others)];
        for (size_t i = 0; i < std::size(others); ++i)
            before[i] = IniReadString(Main, others[i], QStringLiteral("missing"), path);
        IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/new"), path);
        EXPECT_EQ(IniReadString(Main, QStringLiteral("Directory"), QString(), path), QStringLiteral("/new"));
        for (size_t i = 0; i < std::size(others); ++i)
            EXPECT_EQ(
                IniReadString(Main, others[i], QStringLiteral("missing"), path).toStdString(), before[i].toStdString())
                << others[i].toStdString();
    }
}

TEST_F(IniFile, ReadsBackWhatItWroteUnchanged)
{
    // Values that a line-based format could mangle: blanks at the ends, quotes, line breaks,
    // comment signs, and texts that look like a section header or a heredoc mark.
    const QString values[] = {
        QStringLiteral("C:\\Data\\"), QStringLiteral("/data/with trailing slash/"), QStringLiteral("   "),
        QStringLiteral("  padded  "), QStringLiteral("\"quoted\""), QStringLiteral("\""), QStringLiteral("a=b;c#d"),
        QStringLiteral("<<<END"), QStringLiteral("[Main]"), QStringLiteral("Åsa ärver öl – 東京"),
        QStringLiteral("two\nlines"),
        QStringLiteral(" a\nb"), // a line break after a leading blank, or first of all
        QStringLiteral("\na"),
        QString::fromUtf8("\xef\xbb\xbf\xef\xbb\xbf[Mai"), // byte order marks where a value starts
    };
    // Filter is written after the odd value, so the file is parsed and stored once more before
    // Directory is read. Reading Filter back shows that the odd value did not swallow the key
    // after it.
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
    // The limit falls inside the second run: 2000 a's and 47 b's make 2047, so the test sees both
    // that the front is kept and exactly where the cut is.
    const QString longValue = QString(2000, u'a') + QString(1000, u'b');
    IniWriteString(Main, QStringLiteral("Directory"), longValue, path);
    EXPECT_EQ(IniReadString(Main, QStringLiteral("Directory"), QString(), path), longValue.left(2047));
}

TEST_F(IniFile, ReadsBooleansAsIntegers)
{
    // Every text is read with both defaults. An integer gives the same answer twice, true unless
    // it is zero; anything else hands back the default, which shows as false then true. So
    // 2147483648, one past the signed 32-bit range, falls back, while $FFFFFFFF with its eight hex
    // digits counts as nonzero.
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
        // The line is written by hand and not through IniWriteBool, which could never store most
        // of these texts.
        Write(QByteArray("[Main]\nRecursive=") + row.stored + '\n');
        EXPECT_EQ(IniReadBool(Main, QStringLiteral("Recursive"), false, path), row.whenDefaultFalse);
        EXPECT_EQ(IniReadBool(Main, QStringLiteral("Recursive"), true, path), row.whenDefaultTrue);
    }
}

TEST_F(IniFile, LeavesAnUnreadableFileAlone)
{
    Write("[Main]\nFilter=*.txt\n");
    // The file can now be written but not read. A writer that took "cannot read" for "empty" would
    // replace the old keys with just the new one.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QFile probe(path);
    // Trying the open covers root and any other privilege that ignores the mode bits, where the
    // test would prove nothing.
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/x"), path);
    // Reading must be allowed again first, or Contents would return an empty array and the
    // comparison would fail for the wrong reason.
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

TEST_F(IniFile, BytesThatAreNotUtf8GoBackUnchanged)
{
    // Invalid bytes combined with whatever else needs care: blanks at the ends, a cut-off
    // sequence, a leading byte order mark, quotes and a line break.
    const QByteArray values[] = { "/d\xff\xfe/x", " \xff padded ", "\xc3", "\xef\xbb\xbf\xff", "\"\xff\"", "a\n\xff" };
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.toHex().toStdString());
        IniWriteBytes(Main, QStringLiteral("Directory"), value, path);
        // Writing another key rewrites the whole file; the stored bytes must come through that too.
        IniWriteString(Main, QStringLiteral("Filter"), QStringLiteral("*.*"), path);
        EXPECT_EQ(IniReadBytes(Main, QStringLiteral("Directory"), "default", path), value);
    }
    IniWriteBytes(Main, QStringLiteral("Directory"), values[0], path);
    // Invalid bytes are stored as they are, without any escape, and Directory has kept its place
    // ahead of Filter through all the rewrites.
    EXPECT_EQ(Contents(), QByteArray("[Main]\nDirectory=/d\xff\xfe/x\nFilter=*.*\n"));
    EXPECT_EQ(IniReadBytes(Main, QStringLiteral("SaveTo"), "default", path), "default");
}

TEST_F(IniFile, BytesAreCutAt2047CodeUnitsWithoutSplittingACharacter)
{
    // The limit counts UTF-16 units but kept counts bytes. An invalid byte is one unit, so 2047
    // bytes stay. After 2045 letters the emoji's two units just fit, giving 2045 + 4 = 2049 bytes;
    // after 2046 they do not, and the whole emoji goes.
    const struct
    {
        QByteArray stored;
        qsizetype kept;
    } rows[] = {
        { QByteArray(3000, '\xff'), 2047 },
        { QByteArray(2046, 'a') + "\xf0\x9f\x98\x80", 2046 }, // the emoji needs two units, one is left
        { QByteArray(2045, 'a') + "\xf0\x9f\x98\x80", 2049 },
        { QByteArray(2046, 'a') + "\xc3\xa5", 2048 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kept);
        IniWriteBytes(Main, QStringLiteral("Directory"), row.stored, path);
        EXPECT_EQ(IniReadBytes(Main, QStringLiteral("Directory"), QByteArray(), path), row.stored.left(row.kept));
    }
}

// Each case runs in a child: an alarm ends a read that blocks, and outside AddressSanitizer (whose
// shadow memory needs the address space) a bound on memory ends one that never finds the end. The
// child reads as the window's start does and writes as its closing does; it exits 0 on defaults.
[[noreturn]] void ReadAndWriteBounded(const QString& path)
{
    ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory { 512 << 20, 512 << 20 };
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // The defaults are right even for the oversized file, which does hold Directory=/x: such a
    // file is passed over whole and not read up to a limit.
    const bool defaults
        = IniReadString(Main, QStringLiteral("Directory"), QStringLiteral("d"), path) == QStringLiteral("d")
        && IniReadBool(Main, QStringLiteral("Recursive"), true, path);
    IniWriteString(Main, QStringLiteral("Directory"), QStringLiteral("/new"), path);
    // Leaves at once with the verdict as exit code, without running the exit handlers and static
    // destructors the child inherited from the test program.
    std::_Exit(defaults ? 0 : 1);
}

TEST_F(IniFile, OnlyABoundedRegularFileIsReadAndNothingElseIsWrittenOver)
{
    const QByteArray native = QFile::encodeName(path);
    // The comment line alone is 2 MiB. The key stands before it, so a reader that only took the
    // first part of the file would find /x and fail the check for defaults.
    const QByteArray oversized = "[Main]\nDirectory=/x\n;" + QByteArray(2 << 20, 'x') + '\n';
    const struct
    {
        const char* name;
        std::function<bool()> make;
        std::function<bool()> unchanged;
    } cases[] = {
        { "FIFO", [&] { return ::mkfifo(native.constData(), 0600) == 0; },
            [&] {
                // lstat looks at the path itself, so a FIFO that had been replaced by a link or a
                // regular file would be noticed.
                struct stat st;
                return ::lstat(native.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
            } },
        { "link to /dev/zero", [&] { return ::symlink("/dev/zero", native.constData()) == 0; },
            [&] { return QFile::symLinkTarget(path) == QStringLiteral("/dev/zero"); } },
        { "oversized file",
            [&] {
                Write(oversized);
                return Contents() == oversized;
            },
            [&] { return Contents() == oversized; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. For a symbolic link this removes the link, not
        // /dev/zero.
        QFile::remove(path);
        ASSERT_TRUE(c.make());
        // The statement runs in a child process. A child killed by the alarm ends by a signal and
        // not with exit code 0, so a blocked read fails here; the empty pattern accepts any error
        // output.
        EXPECT_EXIT(ReadAndWriteBounded(path), ::testing::ExitedWithCode(0), "");
        EXPECT_TRUE(c.unchanged());
    }
    QFile::remove(path);
}
