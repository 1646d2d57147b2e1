#pragma once

// Swedish for the texts of Qt's file dialogs that Debian's Qt catalogue leaves in English ("Look in:",
// "&Choose", the tool buttons' tips, the "Folder" type, ...).

// Installs them when swedish is true, so that Qt's own catalogue, installed after, is asked first;
// takes them out otherwise.
void InstallQtDialogTexts(bool swedish);
