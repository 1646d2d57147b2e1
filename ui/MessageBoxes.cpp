/*
 * Every box the program shows goes through one helper, Show, which packs owner, icon, buttons,
 * text and caption into a request for Dialogs().ShowBox. The named functions differ in the icon,
 * buttons and default words they hand over, and the two asking ones turn the answer into a bool.
 * The language is looked up at each call, so a switch takes effect from the next box on.
 */
#include "ui/MessageBoxes.h"

#include "core/text/Language.h"
#include "ui/DialogSeam.h"

namespace {

// Both defaults are passed in ready made; any text that is not empty wins, even one of blanks.
QString OrDefault(const QString& given, const QString& swedish, const QString& english)
{
    return PickText(given.isEmpty(), PickText(IsSwedish(), swedish, english), given);
}

BoxAnswer Show(QWidget* owner, BoxIcon icon, BoxButtons buttons, const QString& text, const QString& caption)
{
    return Dialogs().ShowBox({ owner, icon, buttons, text, caption });
}

} // namespace

void ShowInformation(QWidget* owner, const QString& text, const QString& caption)
{
    const QString word = QStringLiteral("Information");
    Show(owner, BoxIcon::Information, BoxButtons::Ok, text, OrDefault(caption, word, word));
}

void ShowError(QWidget* owner, const QString& text, const QString& caption)
{
    Show(owner, BoxIcon::Error, BoxButtons::Ok, text,
        OrDefault(caption, QStringLiteral("Fel"), QStringLiteral("Error")));
}

void ShowAbout(QWidget* owner, const QString& text, const QString& caption)
{
    Show(owner, BoxIcon::Information, BoxButtons::Ok, text,
        OrDefault(caption, QStringLiteral("Om..."), QStringLiteral("About...")));
}

bool AskConfirm(QWidget* owner, const QString& text, const QString& caption)
{
    return Show(owner, BoxIcon::Question, BoxButtons::YesNo,
               OrDefault(text, QStringLiteral("Fortsätta?"), QStringLiteral("Continue?")),
               OrDefault(caption, QStringLiteral("Bekräfta"), QStringLiteral("Confirm")))
        == BoxAnswer::Yes;
}

// Text and caption go on unchanged, so an empty caption reaches the box empty.
bool AskOkCancel(QWidget* owner, const QString& text, const QString& caption)
{
    return Show(owner, BoxIcon::Information, BoxButtons::OkCancel, text, caption) == BoxAnswer::Ok;
}

void ShowDone(QWidget* owner, const QString& detail)
{
    const QString done = PickText(IsSwedish(), QStringLiteral("Klart!"), QStringLiteral("Done!"));
    // With detail "a.txt" in English the text is "Done!", a line break, then "a.txt". The empty
    // caption makes ShowInformation fill in its own.
    ShowInformation(owner, detail.isEmpty() ? done : done + u'\n' + detail, QString());
}
