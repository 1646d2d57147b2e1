// The window's helpers on their own: colours and lines, the busy cursor, the message boxes and the
// folder chooser's result, and the Qt boxes' answers to the keyboard.

#include "FakeDialogs.h"
#include "ui/BrowseToolz.h"
#include "ui/FormToolz.h"
#include "ui/Main.h"
#include "ui/MessageBoxes.h"
#include "ui/Start.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <set>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Installed before every other translator, it is asked last: it keeps the texts nobody translated.
class Untranslated final : public QTranslator
{
public:
    // The override of translate() is const, so the set must be mutable to record there. A set
    // keeps one entry per context and source, however often a text is asked for, and QByteArray
    // copies the characters, so the entries outlive the caller's pointers.
    mutable std::set<std::pair<QByteArray, QByteArray>> asked;

    // A QTranslator with no catalogue loaded reports itself empty. This one loads none, yet has to
    // count as a working translator when it is installed.
    bool isEmpty() const override { return false; }
    // Qt asks the translators in turn and stops at the first result that is not null. A call that
    // gets as far as this one therefore means that no translator asked earlier had the text.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        asked.emplace(context, source);
        // A null string means "not found", so Qt falls back to the source text and the dialogs
        // look the same as without this translator.
        return QString();
    }
};

} // namespace

// Needed so that the data tables can hold these types as columns and QFETCH can read them back.
// The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(BoxIcon)
Q_DECLARE_METATYPE(BoxButtons)
Q_DECLARE_METATYPE(BoxAnswer)

class ToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row. A check that fails between
    // BusyCursorOn and BusyCursorOff returns at once, and without this the wait cursor would carry
    // over into the next test.
    void cleanup() { BusyCursorOff(); }

    // Each channel is shifted by the amount and held to 0..255 by itself: in "channels apart" 250
    // + 20 stops at 255 while 10 + 20 gives 30, and darkening takes 10 - 20 to 0.
    void shadesAreClampedPerChannel_data()
    {
        QTest::addColumn<QColor>("face");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("light grey") << QColor(240, 240, 240) << 40 << QColor(255, 255, 255) << QColor(200, 200, 200);
        QTest::newRow("black") << QColor(0, 0, 0) << 40 << QColor(40, 40, 40) << QColor(0, 0, 0);
        QTest::newRow("white") << QColor(255, 255, 255) << 40 << QColor(255, 255, 255) << QColor(215, 215, 215);
        QTest::newRow("channels apart") << QColor(10, 128, 250) << 20 << QColor(30, 148, 255) << QColor(0, 108, 230);
        QTest::newRow("no amount") << QColor(12, 34, 56) << 0 << QColor(12, 34, 56) << QColor(12, 34, 56);
        // A negative amount turns the two helpers round: lightening 100 by -30 gives 70, and
        // darkening it by -30 gives 130.
        QTest::newRow("negative swaps") << QColor(100, 100, 100) << -30 << QColor(70, 70, 70) << QColor(130, 130, 130);
        // The two extremes guard the arithmetic: 1 + INT_MAX does not fit in an int, and neither
        // does INT_MIN with its sign turned. The results must still be plain white and black.
        QTest::newRow("largest amount") << QColor(1, 2, 3) << INT_MAX << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("smallest amount") << QColor(1, 2, 3) << INT_MIN << QColor(0, 0, 0) << QColor(255, 255, 255);
    }
    void shadesAreClampedPerChannel()
    {
        QFETCH(QColor, face);
        QFETCH(int, amount);
        QFETCH(QColor, light);
        QCOMPARE(LightenColor(face, amount), light);
        QFETCH(QColor, dark);
        QCOMPARE(DarkenColor(face, amount), dark);
    }

    // The dark points run from the start up to, but not including, the end point. The light points
    // are the same run moved one pixel: down for a horizontal line, to the right for a vertical
    // one.
    void etchedLinesLeaveOutTheirEndPoint_data()
    {
        QTest::addColumn<QLine>("line");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<QList<QPoint>>("dark");
        QTest::addColumn<QList<QPoint>>("light");
        QTest::newRow("horizontal") << QLine(2, 3, 6, 3) << true
                                    << QList<QPoint> { { 2, 3 }, { 3, 3 }, { 4, 3 }, { 5, 3 } }
                                    << QList<QPoint> { { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 4 } };
        QTest::newRow("vertical") << QLine(5, 1, 5, 4) << false << QList<QPoint> { { 5, 1 }, { 5, 2 }, { 5, 3 } }
                                  << QList<QPoint> { { 6, 1 }, { 6, 2 }, { 6, 3 } };
        // The direction decides which end is left out: drawn from x = 6 to x = 3, the line covers
        // 6, 5 and 4, whereas left to right it would cover 3, 4 and 5.
        QTest::newRow("right to left") << QLine(6, 2, 3, 2) << true << QList<QPoint> { { 6, 2 }, { 5, 2 }, { 4, 2 } }
                                       << QList<QPoint> { { 6, 3 }, { 5, 3 }, { 4, 3 } };
        QTest::newRow("a single point draws nothing")
            << QLine(4, 4, 4, 4) << true << QList<QPoint>() << QList<QPoint>();
    }
    // Compares each pixel of a small image, not just those on the line, so a stray point or an end
    // point drawn by mistake fails too. Three distinct colours make swapped light and dark
    // arguments visible.
    void etchedLinesLeaveOutTheirEndPoint()
    {
        QFETCH(QLine, line);
        QFETCH(bool, horizontal);
        QFETCH(QList<QPoint>, dark);
        QFETCH(QList<QPoint>, light);
        const QColor background(Qt::white), darkColor(Qt::black), lightColor(Qt::red);
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(background);
        {
            // The inner block ends the painter before the image is read; painting has to be
            // finished by then.
            QPainter canvas(&image);
            DrawEtchedLine(canvas, line.x1(), line.y1(), line.x2(), line.y2(), horizontal, lightColor, darkColor);
        }
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QPoint point(x, y);
                const QColor expected = dark.contains(point) ? darkColor
                    : light.contains(point)                  ? lightColor
                                                             : background;
                QVERIFY2(image.pixelColor(point) == expected, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    // Two calls of BusyCursorOn are undone by a single BusyCursorOff. Qt's own override cursors
    // form a stack that needs one restore for each set, so this is a rule of the helpers and not
    // of Qt.
    void busyCursorNeitherNestsNorCounts()
    {
        BusyCursorOff();
        QVERIFY(!QApplication::overrideCursor());

        BusyCursorOn();
        BusyCursorOn();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        BusyCursorOff();
        QVERIFY(!QApplication::overrideCursor());

        // A cursor set by other code does not survive either: after On and Off the whole stack is
        // empty, and the cross does not come back. Callers cannot keep an override cursor of their
        // own across this pair.
        QApplication::setOverrideCursor(Qt::CrossCursor);
        BusyCursorOn();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        BusyCursorOff();
        QVERIFY(!QApplication::overrideCursor());
    }

    // The rows name the helper to call as text, because the helpers differ in signature and
    // result; the test maps the name to the call. Both languages run through the same rows, with
    // the language as a prefix to keep the row names apart.
    void boxesPutDefaultsForEmptyArguments_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<BoxIcon>("icon");
        QTest::addColumn<BoxButtons>("buttons");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("shownCaption");
        const QString none;
        for (const bool sv : { true, false }) {
            const QString lang = sv ? u"sv "_s : u"en "_s;
            const auto row
                = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(lang + QLatin1String(name))); };
            row("error") << sv << u"error"_s << u"x"_s << none << BoxIcon::Error << BoxButtons::Ok << u"x"_s
                         << (sv ? u"Fel"_s : u"Error"_s);
            row("information") << sv << u"information"_s << u"x"_s << none << BoxIcon::Information << BoxButtons::Ok
                               << u"x"_s << u"Information"_s;
            row("about") << sv << u"about"_s << u"x"_s << none << BoxIcon::Information << BoxButtons::Ok << u"x"_s
                         << (sv ? u"Om..."_s : u"About..."_s);
            row("confirm") << sv << u"confirm"_s << none << none << BoxIcon::Question << BoxButtons::YesNo
                           << (sv ? u"Fortsätta?"_s : u"Continue?"_s) << (sv ? u"Bekräfta"_s : u"Confirm"_s);
            // With no text of its own to fall back on, this question passes empty strings through
            // in both languages.
            row("ok-cancel has no defaults")
                << sv << u"okcancel"_s << none << none << BoxIcon::Information << BoxButtons::OkCancel << none << none;
            row("done") << sv << u"done"_s << none << none << BoxIcon::Information << BoxButtons::Ok
                        << (sv ? u"Klart!"_s : u"Done!"_s) << u"Information"_s;
        }
        QTest::newRow("given texts stay") << false << u"confirm"_s << u"Sure?"_s << u"Asking"_s << BoxIcon::Question
                                          << BoxButtons::YesNo << u"Sure?"_s << u"Asking"_s;
        // The default replaces an empty string, not one made of spaces: a caption of one space
        // reaches the box unchanged.
        QTest::newRow("a blank caption is not empty")
            << false << u"error"_s << u"x"_s << u" "_s << BoxIcon::Error << BoxButtons::Ok << u"x"_s << u" "_s;
    }
    void boxesPutDefaultsForEmptyArguments()
    {
        QFETCH(bool, swedish);
        QFETCH(QString, operation);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        // The language has to be set before the helper runs, since the default texts are expected
        // in the language in force at the call.
        UseLanguage(swedish);
        FakeDialogs dialogs;
        QWidget owner;
        if (operation == u"error")
            ShowError(&owner, text, caption);
        else if (operation == u"information")
            ShowInformation(&owner, text, caption);
        else if (operation == u"about")
            ShowAbout(&owner, text, caption);
        else if (operation == u"confirm")
            AskConfirm(&owner, text, caption);
        else if (operation == u"okcancel")
            AskOkCancel(&owner, text, caption);
        else
            ShowDone(&owner);
        // Exactly one box per call. The size is checked first because taking the first element of
        // an empty list is not allowed, and a failed QCOMPARE leaves the function here.
        QCOMPARE(dialogs.boxes.size(), 1);
        const BoxRequest& shown = dialogs.boxes.constFirst();
        QCOMPARE(shown.owner, &owner);
        QFETCH(BoxIcon, icon);
        QCOMPARE(shown.icon, icon);
        QFETCH(BoxButtons, buttons);
        QCOMPARE(shown.buttons, buttons);
        QFETCH(QString, shownText);
        QCOMPARE(shown.text, shownText);
        QFETCH(QString, shownCaption);
        QCOMPARE(shown.caption, shownCaption);
    }

    // The fake hands out its scripted answers in order, one per question: the first three go to
    // AskConfirm and the last three to AskOkCancel. Yes and Ok count as true; None, which is
    // neither button, counts as false just like No and Cancel.
    void questionsAreTrueOnlyForTheirFirstButton()
    {
        FakeDialogs dialogs;
        dialogs.boxAnswers
            = { BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::None, BoxAnswer::Ok, BoxAnswer::Cancel, BoxAnswer::None };
        QVERIFY(AskConfirm(nullptr, QString(), QString()));
        QVERIFY(!AskConfirm(nullptr, QString(), QString()));
        QVERIFY(!AskConfirm(nullptr, QString(), QString()));
        QVERIFY(AskOkCancel(nullptr, QString(), QString()));
        QVERIFY(!AskOkCancel(nullptr, QString(), QString()));
        QVERIFY(!AskOkCancel(nullptr, QString(), QString()));
    }

    // The Qt boxes themselves: Enter takes the first button, Escape answers "no".
    void qtBoxesAnswerTheKeyboard_data()
    {
        QTest::addColumn<bool>("okCancel");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm, Enter") << false << int(Qt::Key_Return) << true;
        QTest::newRow("confirm, Escape") << false << int(Qt::Key_Escape) << false;
        QTest::newRow("ok-cancel, Enter") << true << int(Qt::Key_Return) << true;
        QTest::newRow("ok-cancel, Escape") << true << int(Qt::Key_Escape) << false;
    }
    void qtBoxesAnswerTheKeyboard()
    {
        QFETCH(bool, okCancel);
        QFETCH(int, key);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        bool pressed = false;
        // The question blocks in its own event loop until the box closes, so the key press must be
        // queued beforehand. The zero timer fires inside that loop, when the box is the active
        // modal widget.
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box) {
                QTest::keyClick(box, Qt::Key(key));
                pressed = true;
            }
        });
        const bool given
            = okCancel ? AskOkCancel(&owner, u"text"_s, u"caption"_s) : AskConfirm(&owner, QString(), QString());
        // Shows that the answer came from the key press and not from a box that closed, or was
        // missing, for some other reason.
        QVERIFY(pressed);
        QTEST(given, "answer");
    }

    // Qt's buttons in the language in force, and each title whole: no application name after it, and
    // the box at least as wide as the title's text.
    void qtBoxesSpeakOneLanguageUnderWholeTitles_data()
    {
        QTest::addColumn<bool>("swedish");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("doneTitle");
        QTest::addColumn<QStringList>("fileDialog");
        QTest::newRow("Swedish") << true << u"Bekräfta"_s << QStringList { u"&Ja"_s, u"&Nej"_s } << u"Information"_s
                                 << QStringList { u"Fil&namn:"_s, u"&Öppna"_s, u"Avbryt"_s };
        QTest::newRow("English") << false << u"Confirm"_s << QStringList { u"&Yes"_s, u"&No"_s } << u"Information"_s
                                 << QStringList { u"File &name:"_s, u"&Open"_s, u"Cancel"_s };
    }
    void qtBoxesSpeakOneLanguageUnderWholeTitles()
    {
        QFETCH(bool, swedish);
        UseLanguage(swedish);
        // QSKIP and failed checks return early, so English is restored by a guard and not by lines
        // at the end. Otherwise later tests could find Swedish in force.
        const auto english = qScopeGuard([] {
            UseLanguage(false);
            LoadQtTranslations(false);
        });
        if (!LoadQtTranslations(swedish))
            QSKIP("Qt's Swedish catalogue (qt6-translations-l10n) is not installed");
        SetApplicationTitle(u"KV-Vindra 1.30"_s);
        // On some platforms Qt appends a display name to window titles once one is set. When none
        // is set it reads as the application name, so equality here means that the title call did
        // not set one.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QList<QPair<QString, QStringList>> seen;
        int narrowest = INT_MAX;
        // Queues one inspection of the next message box. Call it just before each blocking
        // question: the timer fires in the box's event loop, notes the title and buttons, and
        // closes the box so that the question returns.
        const auto look = [&] {
            QTimer::singleShot(0, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                QStringList texts;
                for (QAbstractButton* button : box->buttons())
                    texts.append(button->text());
                // The order of the buttons depends on the platform's style, so both the texts
                // found and the expected ones are sorted before they are compared.
                texts.sort();
                seen.append({ box->windowTitle(), texts });
                // Keeps the smallest spare width of the boxes seen: a box 300 pixels wide with a
                // title text of 120 leaves 180.
                narrowest
                    = std::min(narrowest, box->width() - box->fontMetrics().horizontalAdvance(box->windowTitle()));
                box->reject();
            });
        };
        look();
        AskConfirm(&owner, QString(), QString());
        look();
        ShowDone(&owner);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(QString, doneTitle);
        buttons.sort();
        // Must come before the indexing below: if a box was not inspected, there are fewer than
        // two entries.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].first, title);
        QCOMPARE(seen[0].second, buttons);
        QCOMPARE(seen[1].first, doneTitle);
        QCOMPARE(seen[1].second, QStringList { u"OK"_s });
        // The limit asks for 100 pixels beyond the title text, which leaves space for what else
        // stands in a title bar. On failure the measured width is printed.
        QVERIFY2(narrowest >= 100, qPrintable(QString::number(narrowest)));
        QFileDialog files;
        // Qt's translations reach the dialog that Qt draws itself; a native one brings the
        // platform's texts. The labels can be read without showing the dialog.
        files.setOption(QFileDialog::DontUseNativeDialog);
        const QStringList fileLabels { files.labelText(QFileDialog::FileName), files.labelText(QFileDialog::Accept),
            files.labelText(QFileDialog::Reject) };
        QTEST(fileLabels, "fileDialog");
    }

    // Qt's file dialogs under Swedish: what Debian's catalogue leaves in English comes from the program.
    void qtFileDialogsSpeakSwedish()
    {
        UseLanguage(true);
        Untranslated untranslated;
        // The order counts: Qt asks the translator installed last first. Going to English here and
        // loading Swedish after the recorder is installed puts the catalogue ahead of it, so the
        // recorder hears just what the Swedish texts lack.
        LoadQtTranslations(false);
        QCoreApplication::installTranslator(&untranslated);
        // Declared after the recorder, so it runs before the recorder is destroyed, and after the
        // dialogs declared further down are gone.
        const auto english = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&untranslated);
            UseLanguage(false);
            LoadQtTranslations(false);
        });
        if (!LoadQtTranslations(true))
            QSKIP("Qt's Swedish catalogue (qt6-translations-l10n) is not installed");
        QTemporaryDir temp;
        // Gives the dialogs a folder to list, so that the text for a folder's type is asked for,
        // and serves the direct check of that type below.
        QVERIFY(QDir().mkdir(temp.filePath(u"folder"_s)));

        // Finds the label by the object name Qt gives it. If there is no such child the result is
        // an empty string, so the comparison fails with a readable list instead of a crash on a
        // null pointer.
        const auto labelOf = [](const QFileDialog& dialog, const char* name) {
            const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            return label ? label->text() : QString();
        };
        // What a screen reader says of a tool button; its tip is Qt's own Swedish.
        const auto described = [](const QFileDialog& dialog, const char* name) {
            const auto* button = dialog.findChild<QToolButton*>(QString::fromLatin1(name));
            return button ? button->accessibleDescription() : QString();
        };
        QFileDialog save;
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.setDirectory(temp.path());
        save.show();
        QVERIFY(QTest::qWaitForWindowExposed(&save));
        const QStringList saveTexts { labelOf(save, "lookInLabel"), described(save, "backButton"),
            described(save, "forwardButton"), described(save, "toParentButton"), described(save, "newFolderButton"),
            described(save, "listModeButton"), described(save, "detailModeButton"), labelOf(save, "fileNameLabel"),
            labelOf(save, "fileTypeLabel"), save.labelText(QFileDialog::Accept) };
        QCOMPARE(saveTexts,
            QStringList({ u"Leta i:"_s, u"Gå tillbaka"_s, u"Gå framåt"_s, u"Gå till föräldrakatalogen"_s,
                u"Skapa en ny mapp"_s, u"Byt till listvy"_s, u"Byt till detaljerad vy"_s, u"Fil&namn:"_s,
                u"Filer av typen:"_s, u"&Spara"_s }));
        QFileDialog folder;
        folder.setOption(QFileDialog::DontUseNativeDialog);
        folder.setFileMode(QFileDialog::Directory);
        folder.setDirectory(temp.path());
        folder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&folder));
        QCOMPARE(folder.labelText(QFileDialog::Accept), u"&Välj"_s);
        // The type column of a folder.
        QCOMPARE(QFileIconProvider().type(QFileInfo(temp.filePath(u"folder"_s))), u"Mapp"_s);
        // The file system model gathers its entries in a background thread and hands them over as
        // events. Waiting with the event loop running lets those late texts be asked for before
        // the record is read.
        QTest::qWait(100);

        // Nothing the dialogs asked for is left in English but their shortcuts.
        QStringList left;
        // Other contexts are passed over, as are the shortcuts: a source such as "Alt+Up" may stay
        // untranslated. What remains is listed with its context, so a failure can name the text to
        // add.
        for (const auto& [context, source] : untranslated.asked) {
            if ((context == "QFileDialog" || context == "QFileSystemModel" || context == "QAbstractFileIconProvider")
                && !source.startsWith("Alt+"))
                left.append(QString::fromUtf8(context + ' ' + source));
        }
        QCOMPARE(left, QStringList());
    }

    // The Qt folder chooser itself: only folders, the prompt shown, the start folder open when it exists.
    void qtFolderChooserStartsInTheFolder_data()
    {
        // A cancelled chooser is tried with an existing folder; the missing folder is there to
        // show where the dialog opens instead.
        QTest::addColumn<bool>("startExists");
        QTest::addColumn<bool>("accept");
        QTest::newRow("existing, chosen") << true << true;
        QTest::newRow("existing, cancelled") << true << false;
        QTest::newRow("missing, chosen") << false << true;
    }
    void qtFolderChooserStartsInTheFolder()
    {
        QFETCH(bool, startExists);
        QFETCH(bool, accept);
        QTemporaryDir temp;
        const QString start = startExists ? temp.path() : temp.filePath(u"missing"_s);
        // A start folder that does not exist must bring up the home folder, neither an error nor
        // the missing folder's parent.
        const QString opened = startExists ? temp.path() : QDir::homePath();
        QString prompt, directory;
        bool onlyFolders = false;
        // Queued before ChooseFolder blocks. The dialog is read while it is still open, then
        // closed in the way the row asks for.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            prompt = dialog->labelText(QFileDialog::LookIn);
            directory = dialog->directory().absolutePath();
            onlyFolders = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
            if (accept)
                static_cast<QDialog*>(dialog)->accept(); // as the Choose button does
            else
                dialog->reject();
        });
        const std::optional<QString> chosen = Dialogs().ChooseFolder({ u"Browse:"_s, start, QString(), nullptr });
        QCOMPARE(prompt, u"Browse:"_s);
        QCOMPARE(directory, opened);
        QVERIFY(onlyFolders);
        // Nothing is selected in the dialog, so accepting returns the folder it opened in: the
        // home folder for the missing start. Cancelling gives no value, which differs from an
        // empty path.
        QCOMPARE(chosen, accept ? std::optional<QString>(opened) : std::nullopt);
    }

    // The result ends in exactly one separator, whether it comes from the dialog or, after a
    // cancel, from the input: "/srv/files" gains one and "/" stays as it is. The input need not
    // exist, and an empty one stays empty, since adding a separator would turn it into the root.
    void browseForFolderEndsInASeparator_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QString>("result");
        QTest::newRow("chosen") << u"/data"_s << std::optional<QString>(u"/srv/files"_s) << u"/srv/files/"_s;
        QTest::newRow("root") << u"/data"_s << std::optional<QString>(u"/"_s) << u"/"_s;
        QTest::newRow("cancel adds") << u"/data"_s << std::optional<QString>() << u"/data/"_s;
        QTest::newRow("cancel keeps") << u"/data/"_s << std::optional<QString>() << u"/data/"_s;
        QTest::newRow("cancel, missing") << u"/no/such"_s << std::optional<QString>() << u"/no/such/"_s;
        QTest::newRow("cancel, empty") << QString() << std::optional<QString>() << QString();
    }
    void browseForFolderEndsInASeparator()
    {
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, chosen);
        FakeDialogs dialogs;
        dialogs.folderAnswer = chosen;
        UseLanguage(true);
        QFETCH(QString, result);
        QCOMPARE(BrowseForFolder(input), result);
        QCOMPARE(dialogs.folders.size(), 1);
        QCOMPARE(dialogs.folders.constFirst().prompt, u"Bläddra:"_s);
        // The dialog gets the input as it was given; the separator belongs to the result alone.
        QCOMPARE(dialogs.folders.constFirst().startFolder, input);
        UseLanguage(false);
        // The second call is made for its prompt: the text follows the language at the time of the
        // call and is not kept from the first one.
        BrowseForFolder(input);
        QCOMPARE(dialogs.folders.constLast().prompt, u"Browse:"_s);
    }

    // The position is the screen's origin plus half the spare space, so screens that do not start
    // at 0,0 work as well: for the second screen 1920 + (1280 - 400) / 2 = 2360 and -200 + (1024 -
    // 300) / 2 = 162.
    void centredOnTheScreen_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        // Odd spare space is rounded down here: (1920 - 401) / 2 is 759.5 and becomes 759.
        QTest::newRow("primary") << QRect(0, 0, 1920, 1080) << QSize(401, 301) << QPoint(759, 389);
        QTest::newRow("second screen") << QRect(1920, -200, 1280, 1024) << QSize(400, 300) << QPoint(2360, 162);
        // Pins down the order of the steps: the half is taken first, 881 / 2 = 440, and then added
        // to -1281, giving -841. Adding first and halving -1681 would give -840.
        QTest::newRow("left of the primary") << QRect(-1281, 0, 1281, 1024) << QSize(400, 300) << QPoint(-841, 362);
        // A window larger than the screen hangs over on both sides. Integer division cuts towards
        // zero, so -3 / 2 is -1 and -5 / 2 is -2; rounding down would give -2 and -3.
        QTest::newRow("larger than the screen") << QRect(0, 0, 800, 600) << QSize(803, 605) << QPoint(-1, -2);
    }
    void centredOnTheScreen()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QCOMPARE(CentredOn(screen, window), position);
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc file
// is included after it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_MAIN(ToolsTest)
#include "ToolsTest.moc"
