#pragma once

// The rest of Toolz: text helpers that the program itself does not call. Tests, fuzzers and
// benchmarks keep them equal to what the pipeline does.

#include <QChar>
#include <QList>
#include <QString>

// An empty array and an absent array are the same thing.
using TStringArray = QList<QString>;

// The piece alone when the accumulator is empty, else accumulator + separator + piece.
QString JoinText(const QString& accumulator, const QString& piece, const QString& separator);

// The pieces between the separators, left to right, with every empty piece dropped.
TStringArray SplitText(const QString& text, const QString& separator);

// The last count code units; nothing for count <= 0, everything for count >= length.
QString RightText(const QString& text, qsizetype count);

// count copies of fill; nothing for count <= 0.
QString RepeatChar(QChar fill, qsizetype count);

// Neither pad ever cuts a text that is already as wide as the width.
QString PadLeft(const QString& text, QChar fill, qsizetype width);
QString PadRight(const QString& text, QChar fill, qsizetype width);
