#pragma once

// The program's own message boxes, each modal to its owner. Captions and texts left empty are replaced by
// the defaults of the language in force where a box has one; the buttons are the toolkit's.

#include <QString>

class QWidget;

// Information icon, OK; default caption "Information".
void ShowInformation(QWidget* owner, const QString& text, const QString& caption);
// Error icon, OK; default caption "Fel" / "Error".
void ShowError(QWidget* owner, const QString& text, const QString& caption);
// Information icon, OK; default caption "Om..." / "About...".
void ShowAbout(QWidget* owner, const QString& text, const QString& caption);
// Question icon, Yes and No; default caption "Bekräfta" / "Confirm", default text "Fortsätta?" /
// "Continue?". True only when the user chose Yes.
bool AskConfirm(QWidget* owner, const QString& text, const QString& caption);
// Information icon, OK and Cancel; no defaults. True only when the user chose OK.
bool AskOkCancel(QWidget* owner, const QString& text, const QString& caption);
// "Klart!" / "Done!" under the caption "Information".
// detail, when not empty, is a second line below "Done!".
void ShowDone(QWidget* owner, const QString& detail = QString());
