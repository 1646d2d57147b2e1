#pragma once

// The settings file: one INI file with one value per key. None of these report a failure: a read that
// fails gives its default and a write that fails is dropped. Every call opens the file, reads or writes
// one value and lets it go; nothing is cached between calls. Only a regular file of at most 1 MiB is
// read; anything else there (a FIFO, a device, a link to one, a larger file) reads as missing values
// and is never written over.

#include <QByteArray>
#include <QString>

// Where the settings live for the running program; see SettingsPathFor.
QString SettingsPath();

// The executable's path with its extension replaced by ".INI" (".INI" appended when the name has none)
// when that file exists (a portable copy), or when the program runs from its build folder and that
// folder can be written to. Otherwise "Vindra/vindra.INI" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), wherever the program was installed.
QString SettingsPathFor(const QString& executablePath);

// The first half of SettingsPathFor: the file beside the executable, whether or not it can be used.
QString IniPathBeside(const QString& executablePath);

// An empty path means SettingsPath(). A value comes back with at most 2047 code units; a missing file,
// section or key, or an unreadable file, gives the default.
QString IniReadString(
    const QString& section, const QString& key, const QString& defaultValue, const QString& path = QString());

// The stored bytes as they are, valid UTF-8 or not, for values that are paths: they must reach the
// file system unchanged. At most as many bytes as make 2047 code units; a character is never split.
QByteArray IniReadBytes(
    const QString& section, const QString& key, const QByteArray& defaultValue, const QString& path = QString());

// The text that stored bytes show as: UTF-8, a byte that is not valid UTF-8 as U+FFFD.
QString IniText(const QByteArray& value);

// The stored text read as a signed 32-bit integer ("12", "-1", "$1F", "0x1F", "x1F"), true when it is
// not 0. A text that is no such integer, a missing key included, gives the default.
bool IniReadBool(const QString& section, const QString& key, bool defaultValue, const QString& path = QString());

// Creates the file and the section when they are missing, replaces the key's value or appends the key
// at the end of its section, and replaces the whole file atomically. An empty value is kept as "key=".
void IniWriteString(const QString& section, const QString& key, const QString& value, const QString& path = QString());

// As IniWriteString, with the bytes stored unchanged.
void IniWriteBytes(
    const QString& section, const QString& key, const QByteArray& value, const QString& path = QString());

// Writes "1" for true and "0" for false.
void IniWriteBool(const QString& section, const QString& key, bool value, const QString& path = QString());
