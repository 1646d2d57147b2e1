// Starts that used to go wrong: arguments that are not UTF-8, a table printed on the terminal that
// also shows progress, and the window asked for where there is no display.

#include "RunVindra.h"

#include <QLibraryInfo>
#include <pty.h>
#include <termios.h>

namespace {

// Runs vindra with a new terminal as its standard input, output, error and controlling terminal, as
// from an interactive shell; the output holds every byte the terminal received.
Outcome OnTerminal(const QList<QByteArray>& arguments)
{
    QList<QByteArray> argv = QList<QByteArray> { VINDRA_BINARY } + arguments;
    QList<QByteArray> envp = RunEnvironment({});
    const std::vector<char*> argList = ExecList(argv);
    const std::vector<char*> envList = ExecList(envp);
    termios raw {};
    ::cfmakeraw(&raw); // the bytes as written, no line ends added
    winsize size { 24, 80, 0, 0 };
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
        ::execve(argList[0], argList.data(), envList.data());
        ::_exit(127);
    }
    Outcome run;
    if (pid < 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return run;
    }
    // A guard against a hang, not a measurement.
    const QDeadlineTimer deadline(60000);
    for (;;) {
        pollfd fd { master, POLLIN, 0 };
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "vindra did not finish";
            break;
        }
        if (::poll(&fd, 1, int(deadline.remainingTime())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0)
            run.out.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break; // EIO: the last holder of the terminal has gone
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const QByteArray ProgressErase = "\r\033[K";

// Files by their byte names, which QFile cannot spell when they are not UTF-8.
bool WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

QByteArray ReadRaw(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// What a start of the window came to: whether the platform plugin was seen loaded before vindra was
// ended, and what it printed.
struct WindowStart
{
    bool pluginLoaded = false;
    int status = -1;
    QByteArray err;
};

// Runs vindra until the platform plugin's file shows among its mappings, then kills it; a run that
// ends by itself first gives its exit status.
WindowStart StartWindow(const QStringList& arguments, const QProcessEnvironment& environment, const QString& plugin)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VINDRA_BINARY), arguments);
    WindowStart start;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "vindra did not start";
        return start;
    }
    const QString maps = u"/proc/%1/maps"_qs.arg(process.processId());
    // A guard against a hang, not a measurement.
    const QDeadlineTimer deadline(60000);
    while (!start.pluginLoaded && process.state() == QProcess::Running && !deadline.hasExpired()) {
        QFile file(maps);
        start.pluginLoaded = file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(plugin));
        if (!start.pluginLoaded)
            process.waitForFinished(20);
    }
    if (process.state() == QProcess::Running) {
        process.kill();
        process.waitForFinished();
    } else {
        start.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    start.err = process.readAllStandardError();
    return start;
}

} // namespace

TEST(HostileStart, ArgumentsThatAreNotUtf8ReachTheFileSystemUnchanged)
{
    TempTree tree;
    // Each name has a twin: what decoding with replacement characters makes of it.
    const QByteArray root = QFile::encodeName(tree.root());
    const QByteArray folder = root + "/b\xff";
    const QByteArray twin = root + "/b\xef\xbf\xbd";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(twin.constData(), 0755), 0);
    ASSERT_TRUE(WriteRaw(folder + "/one.txt", "1"));
    ASSERT_TRUE(WriteRaw(twin + "/two.txt", "2"));

    const Outcome listed = VindraRaw({ "-o", "-", folder });
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains("one.txt")) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains("two.txt")) << listed.out.toStdString();
}

TEST(HostileStart, AnOutputThatIsNotUtf8IsWrittenByItsBytes)
{
    TempTree tree;
    tree.file(u"d/one.txt"_qs, "1");
    const QByteArray folder = tree.native(u"d"_qs);
    const QByteArray root = QFile::encodeName(tree.root());
    const QByteArray output = root + "/out\xff.txt";
    const QByteArray outputTwin = root + "/out\xef\xbf\xbd.txt";
    for (const QList<QByteArray>& arguments : QList<QList<QByteArray>> {
             { "-o", output, folder }, { "-o" + output, folder }, { "--output=" + output, folder } }) {
        SCOPED_TRACE(arguments.first().toStdString());
        ASSERT_TRUE(WriteRaw(output, "OLD\n"));
        ASSERT_TRUE(WriteRaw(outputTwin, "PRECIOUS\n"));
        const Outcome written = VindraRaw(arguments);
        EXPECT_EQ(written.status, 0) << written.err.toStdString();
        EXPECT_TRUE(ReadRaw(output).contains("one.txt")) << ReadRaw(output).toStdString();
        EXPECT_EQ(ReadRaw(outputTwin).toStdString(), "PRECIOUS\n");
    }
}

TEST(HostileStart, NoProgressOverATablePrintedOnTheSameTerminal)
{
    TempTree tree;
    tree.file(u"d/alpha.txt"_qs, "1");
    tree.file(u"d/beta.txt"_qs, "22");
    const QByteArray folder = tree.native(u"d"_qs);
    // The terminal by other names: its controlling name, and standard error's own.
    for (const QByteArray& output : { QByteArray("-"), QByteArray("/dev/tty"), QByteArray("/dev/stderr") }) {
        SCOPED_TRACE(output.toStdString());
        const Outcome run = OnTerminal({ "-b", "-o", output, folder });
        EXPECT_EQ(run.status, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("alpha.txt") && run.out.contains("beta.txt")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains(ProgressErase)) << run.out.toStdString();
    }

    // A table to a file leaves the terminal to the progress line, unless asked to be quiet.
    const QByteArray file = tree.native(u"table.txt"_qs);
    const Outcome shown = OnTerminal({ "-o", file, folder });
    EXPECT_EQ(shown.status, 0) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(ProgressErase)) << shown.out.toStdString();
    const Outcome quiet = OnTerminal({ "-q", "-o", file, folder });
    EXPECT_EQ(quiet.status, 0) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.toStdString();
    EXPECT_TRUE(tree.read(u"table.txt"_qs).contains("beta.txt"));
}

// Standard output on a terminal gets text (LF line ends); a file named so, or --format table, gets the
// classic table's CR LF. The terminal is raw, so its bytes are the program's.
TEST(HostileStart, StandardOutputOnATerminalGetsText)
{
    TempTree tree;
    tree.file(u"d/alpha.txt"_qs, "1");
    const QByteArray folder = tree.native(u"d"_qs);
    const Outcome text = OnTerminal({ folder });
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.startsWith("VINDRA\n\n")) << text.out.toStdString();
    for (const QList<QByteArray>& arguments :
        { QList<QByteArray> { "-o", "/dev/tty", folder }, QList<QByteArray> { "--format=table", folder } }) {
        SCOPED_TRACE(QByteArrayList(arguments).join(' ').toStdString());
        const Outcome table = OnTerminal(arguments);
        EXPECT_EQ(table.status, 0);
        EXPECT_TRUE(table.out.startsWith("VINDRA\r\n\r\n")) << table.out.toStdString();
    }
}

TEST(HostileStart, WithoutADisplayTheWindowSaysSoInTheLanguageInForce)
{
    // A display number nothing answers on.
    int free = 99;
    while (QFile::exists(u"/tmp/.X11-unix/X%1"_qs.arg(free)))
        ++free;
    const QByteArray silent = "DISPLAY=:" + QByteArray::number(free);
    const QList<QByteArray> none { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" };
    const QList<QByteArray> unanswered { "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", silent };
    const QByteArray english = "vindra: The window needs a display, and there is none. A table can be written "
                               "without one with -o: vindra -o FILE DIRECTORY (see vindra --help).\n";
    const QByteArray swedish = "vindra: F\xc3\xb6nstret beh\xc3\xb6ver en sk\xc3\xa4rm, och ingen finns. En tabell "
                               "kan skrivas utan sk\xc3\xa4rm med -o: vindra -o FIL KATALOG (se vindra --help).\n";
    const struct
    {
        const char* name;
        QList<QByteArray> environment;
        QList<QByteArray> arguments;
        QByteArray message;
    } cases[] = {
        { "no display", none, {}, english },
        { "no display, quiet", none, { "-q" }, english },
        { "no display, /SWEDISH", none, { "/SWEDISH" }, swedish },
        { "no display, Swedish locale", none + QList<QByteArray> { "LC_ALL=sv_SE.UTF-8" }, {}, swedish },
        { "no display, /ENGLISH over the locale", none + QList<QByteArray> { "LC_ALL=sv_SE.UTF-8" }, { "/english" },
            english },
        { "a display that does not answer", unanswered, {}, english },
        { "a display that does not answer, /SWEDISH", unanswered, { "/SWEDISH" }, swedish },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = VindraRaw(c.arguments, c.environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(HostileStart, QtsPlatformOptionDecidesBeforeTheDisplayIsMissed)
{
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms/libqoffscreen.so"_qs;
    if (!QFileInfo::exists(plugin))
        GTEST_SKIP() << "Qt's offscreen platform is not installed";
    TempTree config;
    QProcessEnvironment none = PinnedEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        none.remove(QString::fromLatin1(name));
    // The window reads its settings; a user's own stay out of it.
    none.insert(u"XDG_CONFIG_HOME"_qs, config.root());
    QProcessEnvironment named = none;
    named.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    QProcessEnvironment unanswered = none;
    unanswered.insert(u"DISPLAY"_qs, u":65000"_qs);
    const struct
    {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
        bool opens;
    } cases[] = {
        { "-platform", { u"-platform"_qs, u"offscreen"_qs }, none, true },
        { "--platform after the window's own", { u"/english"_qs, u"--platform"_qs, u"offscreen"_qs }, none, true },
        { "QT_QPA_PLATFORM", {}, named, true },
        { "-platform over a display that does not answer", { u"-platform"_qs, u"offscreen"_qs }, unanswered, true },
        // Qt reads no "=" form of it, so nothing names a platform.
        { "-platform=", { u"-platform=offscreen"_qs }, none, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowStart start = StartWindow(c.arguments, c.environment, plugin);
        EXPECT_EQ(start.pluginLoaded, c.opens) << start.err.toStdString();
        EXPECT_EQ(start.err.contains("needs a display"), !c.opens) << start.err.toStdString();
        if (!c.opens) {
            EXPECT_EQ(start.status, 1);
        }
    }
}

TEST(HostileStart, WithoutTheWindowModuleTheCommandLineRunsAndTheWindowSaysWhy)
{
    // A copy of the program alone in a folder of its own: no module beside it, none where it installs.
    TempTree tree;
    ASSERT_TRUE(QDir().mkpath(tree.path(u"bin"_qs)));
    const QString alone = tree.path(u"bin/vindra"_qs);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VINDRA_BINARY), alone));
    ASSERT_TRUE(QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const Outcome table = Vindra({ u"-o"_qs, u"-"_qs, u"--format=text"_qs, tree.root() }, alone);
    EXPECT_EQ(table.status, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.startsWith("VINDRA\n")) << table.out.toStdString();

    const Outcome window = Vindra({ u"-platform"_qs, u"offscreen"_qs }, alone);
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.startsWith("vindra: The window cannot be opened: ")) << window.err.toStdString();
    EXPECT_TRUE(window.err.contains("vindra-window")) << window.err.toStdString();
    EXPECT_TRUE(window.out.isEmpty());
}
