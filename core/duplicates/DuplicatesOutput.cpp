/*
 * Turns a finished duplicates result into one of five forms: text, CSV, JSON, a bare list of
 * paths, or an HTML page. WriteDuplicates picks the writer from the request's format, and each
 * writer walks the groups in the order they arrive and appends to the sink as it goes, changing
 * nothing in the result. They rely on what FindDuplicates sets up: the first name in a group is a
 * file of its own, and linkOf is an index into the same group that points to an earlier name. Only
 * JSON lists the folders and files that could not be read.
 */
#include "core/duplicates/Duplicates.h"
#include "core/formats/CsvField.h"
#include "core/formats/JsonText.h"
#include "core/os/FileDigest.h"
#include "core/text/ByteSink.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QFile>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// One place decides between bytes and scaled units, so a group's size, its waste and the totals
// agree within the text and HTML forms. CSV and JSON don't come here: they write plain numbers
// whatever the request says.
QString SizeText(const DuplicatesRequest& request, ByteTotal size)
{
    if (request.sizesInBytes)
        return FormatTotalSize(1, size, 0, request.separators);
    return FormatTotalSize(0, size, 1024, request.separators);
}

void PutText(ByteSink& out, const QString& text)
{
    // The encoded bytes need a name of their own, as the pointer handed to the sink is good only
    // while they live.
    const QByteArray bytes = text.toUtf8();
    out.append(bytes.constData(), size_t(bytes.size()));
}

// Whether the shown path still stands for the real one. Bytes that are not UTF-8 are shown as
// U+FFFD and can't be turned back, so CSV and JSON add the raw path in base64 when this is false.
bool Exact(const DuplicateFile& file)
{
    return IsUtf8(file.path.constData(), file.path.size());
}

void WriteText(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    // The text and HTML forms need request.words set; the other three never touch it.
    const Wording& words = *request.words;
    for (const DuplicateGroup& group : result.groups) {
        PutText(out,
            words.phrase(Phrase::DuplicateGroup)
                .arg(group.copies)
                .arg(SizeText(request, ByteTotal(group.size)), SizeText(request, group.wasted())));
        out.append("\n");
        for (const DuplicateFile& file : group.files) {
            out.append("  ");
            PutText(out, file.shown);
            // The phrase is appended straight after the path, so any space or bracket between the
            // two has to come from the wording. The name it gives has already been printed above,
            // since linkOf points backwards.
            if (file.linkOf >= 0)
                PutText(out, words.phrase(Phrase::DuplicateLinkOf).arg(group.files[size_t(file.linkOf)].shown));
            out.append("\n");
        }
        out.append("\n");
    }
    // The totals are written even when there are no groups. Nothing is put between label and
    // number here, so each phrase carries its own separator.
    PutText(out, words.phrase(Phrase::DuplicateGroups) + QString::number(result.groups.size()) + u'\n');
    PutText(out, words.phrase(Phrase::DuplicateFiles) + QString::number(result.files) + u'\n');
    PutText(out, words.phrase(Phrase::DuplicateWasted) + SizeText(request, result.wasted) + u'\n');
}

void WriteCsv(const DuplicatesResult& result, ByteSink& out)
{
    // Every row must fill these five columns, and rows end in CR LF, the usual line end for CSV.
    out.append("group,path,path_base64,size,checksum\r\n");
    // Groups have no name of their own, so a number counted from 1 ties the rows of one group
    // together. It holds for this output only. A hard link gets a row like any other name, so a
    // group can have more rows than copies.
    int number = 0;
    for (const DuplicateGroup& group : result.groups) {
        ++number;
        const QByteArray checksum = DigestHex(group.checksum.data(), int(group.checksum.size()));
        for (const DuplicateFile& file : group.files) {
            PutText(out, QString::number(number) + u',');
            PutCsvField(out, { file.shown });
            out.append(",");
            // Left empty when the path is exact; the comma after it is written either way. Base64
            // uses no comma, quote or line break, so it needs no quoting.
            if (!Exact(file))
                out.append(file.path.toBase64().constData());
            PutText(out, u',' + QString::number(group.size) + u',');
            out.append(checksum.constData(), size_t(checksum.size()));
            out.append("\r\n");
        }
    }
}

void WriteJson(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    out.append(
        "{\"format\":\"vindra-duplicates\",\"version\":1,\"program\":\"vindra " VINDRA_VERSION "\",\"directories\":");
    QStringList directories;
    for (const QByteArray& directory : request.directories)
        directories.append(QFile::decodeName(directory));
    PutJsonStrings(out, directories);
    PutSelectionFields(out, request, false);
    // These two fields appear only when the option was on; a reader takes a missing one as off.
    out.append(request.emptyFiles ? ",\"empty_files\":true" : "");
    out.append(request.verifyBytes ? ",\"verified\":\"bytes\"" : "");
    out.append(",\"checksum\":\"xxh128\",\"groups\":[");
    bool firstGroup = true;
    for (const DuplicateGroup& group : result.groups) {
        // The comma goes before each group but the first, which leaves none dangling after the
        // last, and an empty list still closes properly.
        out.append(firstGroup ? "\n{\"size\":" : ",\n{\"size\":");
        firstGroup = false;
        PutText(out, QString::number(group.size));
        out.append(",\"checksum\":\"");
        const QByteArray checksum = DigestHex(group.checksum.data(), int(group.checksum.size()));
        out.append(checksum.constData(), size_t(checksum.size()));
        PutText(out,
            QStringLiteral("\",\"copies\":%1,\"wasted\":%2,\"files\":[")
                .arg(group.copies)
                .arg(QString::number(qulonglong(group.wasted()))));
        for (size_t f = 0; f < group.files.size(); ++f) {
            const DuplicateFile& file = group.files[f];
            out.append(f == 0 ? "{\"path\":" : ",{\"path\":");
            PutJsonString(out, { file.shown });
            if (!Exact(file)) {
                out.append(",\"path_base64\":");
                PutQuotedBase64(out, file.path);
            }
            // Counted from 0 within this group's own files array, so the order of that array is
            // part of the format.
            if (file.linkOf >= 0)
                PutText(out, QStringLiteral(",\"hard_link_of\":%1").arg(file.linkOf));
            out.append("}");
        }
        out.append("]}");
    }
    PutText(out,
        QStringLiteral("\n],\n\"totals\":{\"groups\":%1,\"files\":%2,\"wasted\":%3},\n\"unreadable\":[")
            .arg(result.groups.size())
            .arg(result.files)
            .arg(QString::number(qulonglong(result.wasted))));
    // Both lists hold the same kind of entry, so one piece of code writes them; the brackets
    // around each list are written outside it.
    const auto problems = [&out](const QList<SkippedFolder>& list) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            out.append(i == 0 ? "{\"path\":" : ",{\"path\":");
            PutJsonString(out, { list[i].path });
            out.append(",\"reason\":");
            PutJsonString(out, { list[i].reason });
            out.append("}");
        }
    };
    problems(result.unreadable);
    out.append("],\n\"unread\":[");
    problems(result.unread);
    out.append("]}\n");
}

// Every name of every copy but the first: what a script may remove to free the space, each name whole.
void WritePaths(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    for (const DuplicateGroup& group : result.groups) {
        // Starts at 1 because the name at 0 belongs to the copy that stays.
        for (size_t f = 1; f < group.files.size(); ++f) {
            const DuplicateFile& file = group.files[f];
            // Another name of the copy that stays, either a hard link or the same file met again
            // through overlapping folders. Listing it would free nothing and could cost the reader
            // the kept file. With names A, B, A2 (linkOf 0) and B2 (linkOf 1), the output is B and
            // B2: both must go before B's space is freed.
            if (file.linkOf == 0)
                continue;
            // The raw bytes, not the shown path, so that a name that is not UTF-8 can still be
            // opened. A name may hold a newline, which is what the NUL ending is for.
            out.append(file.path.constData(), size_t(file.path.size()));
            out.append(request.nullEnded ? "" : "\n", 1); // "" is its NUL
        }
    }
}

// Makes text fit for element content and for attributes in double quotes. The single quote is left
// alone, so attributes on the page must keep to double quotes. Call it once per text: a second
// pass would escape the ampersands of the first.
QString Html(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            escaped += QStringLiteral("&amp;");
            break;
        case u'<':
            escaped += QStringLiteral("&lt;");
            break;
        case u'>':
            escaped += QStringLiteral("&gt;");
            break;
        case u'"':
            escaped += QStringLiteral("&quot;");
            break;
        default:
            // Control characters would not show; each shows as the replacement character.
            escaped += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(0xFFFD) : c;
        }
    }
    return escaped;
}

// One page, no script and nothing loaded: each group a disclosure, the folders of the later copies by the
// space they waste, each with a meter.
void WriteHtml(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    const Wording& words = *request.words;
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + QString::fromLatin1(words.languageTag())
        + QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
                         "content=\"default-src 'none'\">\n<meta name=\"viewport\" content=\"width=device-width, "
                         "initial-scale=1\">\n<meta name=\"generator\" content=\"vindra " VINDRA_VERSION "\">\n<title>")
        + Html(words.phrase(Phrase::DuplicatesTitle)) + QStringLiteral("</title>\n</head>\n<body>\n<main>\n<h1>")
        + Html(words.phrase(Phrase::DuplicatesTitle)) + QStringLiteral("</h1>\n<ul>\n");
    QStringList directories;
    for (const QByteArray& directory : request.directories)
        directories.append(QFile::decodeName(directory));
    page += QStringLiteral("<li>") + Html(directories.join(QStringLiteral(", "))) + QStringLiteral("</li>\n");
    page += QStringLiteral("<li>") + Html(words.phrase(Phrase::DuplicateGroups)) + QString::number(result.groups.size())
        + QStringLiteral("</li>\n<li>") + Html(words.phrase(Phrase::DuplicateFiles)) + QString::number(result.files)
        + QStringLiteral("</li>\n<li>") + Html(words.phrase(Phrase::DuplicateWasted))
        + Html(SizeText(request, result.wasted)) + QStringLiteral("</li>\n</ul>\n");
    // The folders that hold a copy after the first of its group.
    std::map<QString, ByteTotal> wasted;
    for (const DuplicateGroup& group : result.groups) {
        // Links take no space of their own and the first copy is the one that stays, so neither
        // counts. For a group of size 100 with /a/x, /b/x and /b/y, folder /b gets 200, the same
        // as the group's waste of 100 * (3 - 1). The folders therefore add up to the total above.
        bool first = true;
        for (const DuplicateFile& file : group.files) {
            if (file.linkOf >= 0)
                continue;
            if (!first) {
                const qsizetype slash = file.shown.lastIndexOf(u'/');
                wasted[slash < 0 ? QStringLiteral(".") : file.shown.left(slash)] += ByteTotal(group.size);
            }
            first = false;
        }
    }
    std::vector<std::pair<QString, ByteTotal>> folders(wasted.begin(), wasted.end());
    // The map hands the folders over sorted by name, and a stable sort keeps that order among
    // folders that waste the same.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    page += QStringLiteral("<h2 id=\"folders\">") + Html(words.phrase(Phrase::DuplicateFoldersHeading))
        + QStringLiteral("</h2>\n<table aria-labelledby=\"folders\">\n<thead><tr><th scope=\"col\">")
        + Html(words.phrase(Phrase::DuplicateFolder)) + QStringLiteral("</th><th scope=\"col\">")
        + Html(words.phrase(Phrase::DuplicateWasted).chopped(2)) + QStringLiteral("</th></tr></thead>\n<tbody>\n");
    // The sort has put the largest first, and every meter is a share of it: 50 beside a largest of
    // 200 gives 0.2500. With no folders there is no front to read, hence the 1.0.
    const double most = folders.empty() ? 1.0 : double(folders.front().second);
    for (const auto& [folder, bytes] : folders) {
        const QString size = Html(SizeText(request, bytes));
        page += QStringLiteral("<tr><th scope=\"row\">") + Html(folder) + QStringLiteral("</th><td>") + size
            + QStringLiteral(" <meter min=\"0\" max=\"1\" value=\"")
            + QString::number(most > 0 ? double(bytes) / most : 0.0, 'f', 4) + QStringLiteral("\" aria-label=\"") + size
            + QStringLiteral("\"></meter></td></tr>\n");
    }
    page += QStringLiteral("</tbody>\n</table>\n<h2>") + Html(words.phrase(Phrase::DuplicateGroupsHeading))
        + QStringLiteral("</h2>\n");
    for (const DuplicateGroup& group : result.groups) {
        page += QStringLiteral("<details>\n<summary>")
            + Html(words.phrase(Phrase::DuplicateGroup)
                       .arg(group.copies)
                       .arg(SizeText(request, ByteTotal(group.size)), SizeText(request, group.wasted())))
            + QStringLiteral("</summary>\n<ul>\n");
        for (const DuplicateFile& file : group.files) {
            page += QStringLiteral("<li>") + Html(file.shown);
            if (file.linkOf >= 0)
                page += Html(words.phrase(Phrase::DuplicateLinkOf).arg(group.files[size_t(file.linkOf)].shown));
            page += QStringLiteral("</li>\n");
        }
        page += QStringLiteral("</ul>\n</details>\n");
        // A large result goes out a group at a time.
        PutText(out, page);
        // Without this, each group would send all the earlier ones again. The head and folder
        // table leave with the first group, or with the closing tags when there are no groups.
        page.clear();
    }
    page += QStringLiteral("</main>\n</body>\n</html>\n");
    PutText(out, page);
}

} // namespace

std::optional<DuplicatesFormat> DuplicatesFormatFor(TableFormatKind format)
{
    switch (format) {
    case TableFormatKind::Table:
    case TableFormatKind::Text:
        return DuplicatesFormat::Text;
    case TableFormatKind::Csv:
        return DuplicatesFormat::Csv;
    case TableFormatKind::Json:
        return DuplicatesFormat::Json;
    case TableFormatKind::Paths:
        return DuplicatesFormat::Paths;
    case TableFormatKind::Html:
        return DuplicatesFormat::Html;
    // A format added to TableFormatKind lands here until it gets a case, so callers must be ready
    // for no value.
    default:
        return std::nullopt;
    }
}

void WriteDuplicates(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    // There is no default on purpose of the enum being complete: a new DuplicatesFormat needs its
    // case here, or nothing is written for it.
    switch (request.format) {
    case DuplicatesFormat::Text:
        return WriteText(request, result, out);
    case DuplicatesFormat::Csv:
        return WriteCsv(result, out);
    case DuplicatesFormat::Json:
        return WriteJson(request, result, out);
    case DuplicatesFormat::Paths:
        return WritePaths(request, result, out);
    case DuplicatesFormat::Html:
        return WriteHtml(request, result, out);
    }
}
