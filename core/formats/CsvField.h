#pragma once

// A CSV field as RFC 4180 has it, written straight into a format's buffer: quoted only when it holds a
// comma, a quote or a line break, a quote inside doubled. Shared by the CSV listing and the comparison.

#include "core/text/ByteSink.h"

#include <QStringView>
#include <initializer_list>
#include <string_view>

// What a file starts with when asked to, so spreadsheets take it for UTF-8.
inline constexpr char kCsvByteOrderMark[] = "\xEF\xBB\xBF";

// The parts written one after the other as one field.
void PutCsvField(ByteSink& out, std::initializer_list<QStringView> parts);

// Bytes that are not UTF-8 each as U+FFFD, so the file stays UTF-8; the path's exact bytes come as
// base64 beside it.
void PutCsvField(ByteSink& out, std::string_view bytes);
