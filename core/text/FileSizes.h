#pragma once

// Measuring files and writing counts and sizes as text.

#include <QLocale>
#include <QString>
#include <QtGlobal>

// A sum of file sizes: any number of files of up to 2^63 - 1 bytes each adds up exactly.
__extension__ typedef unsigned __int128 ByteTotal;

// The thousands and decimal separators as single Latin-1 characters; a thousands separator of
// 0 means no grouping.
struct NumberSeparators
{
    char thousands = ',';
    char decimal = '.';
};

// The separators of a locale, brought to Latin-1: Unicode spaces become U+00A0, curly apostrophes
// "'", anything else outside Latin-1 or longer than one character becomes "," and ".".
NumberSeparators SeparatorsOf(const QLocale& locale);

// The separators of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG), read at each call.
NumberSeparators UserSeparators();

// The magnitude with thousands grouping, no sign: 1234567 gives 1,234,567; 0 gives 0.
QString FormatCount(qint64 value, NumberSeparators separators);
QString FormatCount(qint64 value);

// The size in the largest unit of B, KB, MB, GB, TB whose threshold (base, base², ...) it reaches,
// with two decimals (mode other than 1) or in whole units (mode 1). Bases outside 2..55108 give
// the byte form.
QString FormatByteSize(quint8 mode, qint64 size, qint64 base, NumberSeparators separators);
QString FormatByteSize(quint8 mode, qint64 size, qint64 base);

// The same texts written as Latin-1 bytes into out (at least 64 bytes); returns their length.
// These serve the table, which would otherwise make a QString per file.
int FormatCountTo(char* out, qint64 value, NumberSeparators separators);
int FormatByteSizeTo(char* out, quint8 mode, qint64 size, qint64 base, NumberSeparators separators);

// The same texts for a total, which may pass what 64 bits hold; a total that fits gives exactly the
// text of FormatCountTo and FormatByteSizeTo.
int FormatTotalCountTo(char* out, ByteTotal value, NumberSeparators separators);
int FormatTotalSizeTo(char* out, quint8 mode, ByteTotal size, qint64 base, NumberSeparators separators);
QString FormatTotalSize(quint8 mode, ByteTotal size, qint64 base, NumberSeparators separators);
