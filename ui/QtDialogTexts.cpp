/*
 * Supplies Swedish words for Qt's own file dialog texts from a fixed table. Once installed, the
 * translator is asked by Qt for each text and either answers from the table or passes, and Qt then
 * tries translators installed earlier and at last the source text. InstallQtDialogTexts needs a
 * living QCoreApplication and may be called again to change language.
 */
#include "ui/QtDialogTexts.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace {

struct DialogText
{
    const char* context;
    // Compared byte for byte, so "&" marks and the space at the end of "Show " belong to the key.
    const char* source;
    const char* disambiguation; // "" for none
    const char16_t* swedish;
};

// The words follow Qt's own Swedish catalogue where it has neighbours ("Skapa ny mapp", "Föräldrakatalog").
// The dialogs' shortcuts ("Alt+Left") are left alone: they are parsed back into keys.
constexpr DialogText kTexts[] = {
    { "QFileDialog", "Look in:", "", u"Leta i:" },
    { "QFileDialog", "Go back", "", u"Gå tillbaka" },
    { "QFileDialog", "Go forward", "", u"Gå framåt" },
    { "QFileDialog", "Go to the parent directory", "", u"Gå till föräldrakatalogen" },
    { "QFileDialog", "Create a New Folder", "", u"Skapa en ny mapp" },
    { "QFileDialog", "Change to list view mode", "", u"Byt till listvy" },
    { "QFileDialog", "Change to detail view mode", "", u"Byt till detaljerad vy" },
    { "QFileDialog", "Sidebar", "", u"Sidopanel" },
    { "QFileDialog", "List of places and bookmarks", "", u"Lista över platser och bokmärken" },
    { "QFileDialog", "Files", "", u"Filer" },
    { "QFileDialog", "&Choose", "", u"&Välj" },
    { "QFileDialog", "&New Folder", "", u"&Ny mapp" },
    { "QFileDialog", "Show ", "", u"Visa " },
    { "QFileDialog", "Recent Places", "", u"Senaste platser" },
    { "QFileDialog", "Are you sure you want to delete '%1'?", "", u"Vill du verkligen ta bort \"%1\"?" },
    { "QFileDialog", "Remove", "", u"Ta bort" },
    { "QFileSystemModel", "Computer", "", u"Dator" },
    { "QAbstractFileIconProvider", "Drive", "", u"Enhet" },
    { "QAbstractFileIconProvider", "Folder", "All other platforms", u"Mapp" },
    { "QAbstractFileIconProvider", "Shortcut", "All other platforms", u"Länk" },
    { "QAbstractFileIconProvider", "Unknown", "", u"Okänd" },
};

class QtDialogTexts final : public QTranslator
{
public:
    // A QTranslator with no file loaded reports itself empty, and installTranslator would then
    // send no LanguageChange event.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* disambiguation, int) const override
    {
        for (const DialogText& text : kTexts) {
            // Qt may pass null for no disambiguation, which qstrcmp tells apart from "", hence the
            // replacement. "Folder" matches only together with "All other platforms".
            if (qstrcmp(context, text.context) == 0 && qstrcmp(source, text.source) == 0
                && qstrcmp(disambiguation ? disambiguation : "", text.disambiguation) == 0)
                return QString::fromUtf16(text.swedish);
        }
        // Null, not merely empty: Qt takes null as "not found" and looks further, while an empty
        // text would count as the translation.
        return QString();
    }
};

std::unique_ptr<QtDialogTexts> g_installed;

} // namespace

void InstallQtDialogTexts(bool swedish)
{
    // Done for either language, so a second call with true replaces the translator instead of
    // stacking another.
    if (g_installed) {
        QCoreApplication::removeTranslator(g_installed.get());
        g_installed.reset();
    }
    if (!swedish)
        return;
    g_installed = std::make_unique<QtDialogTexts>();
    // Qt does not take ownership; g_installed keeps the translator alive while it is in use.
    QCoreApplication::installTranslator(g_installed.get());
}
