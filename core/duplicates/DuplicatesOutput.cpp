#include "core/duplicates/Duplicates.h"
#include "core/formats/CsvField.h"
#include "core/formats/JsonText.h"
#include "core/os/FileDigest.h"
#include "core/text/ByteSink.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QFile>

namespace {

QString SizeText(const DuplicatesRequest& request, ByteTotal size)
{
    if (request.sizesInBytes)
        return FormatTotalSize(1, size, 0, request.separators);
    return FormatTotalSize(0, size, 1024, request.separators);
}

void PutText(ByteSink& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    out.append(bytes.constData(), size_t(bytes.size()));
}

bool Exact(const DuplicateFile& file)
{
    return IsUtf8(file.path.constData(), file.path.size());
}

void WriteText(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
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
            if (file.linkOf >= 0)
                PutText(out, words.phrase(Phrase::DuplicateLinkOf).arg(group.files[size_t(file.linkOf)].shown));
            out.append("\n");
        }
        out.append("\n");
    }
    PutText(out, words.phrase(Phrase::DuplicateGroups) + QString::number(result.groups.size()) + u'\n');
    PutText(out, words.phrase(Phrase::DuplicateFiles) + QString::number(result.files) + u'\n');
    PutText(out, words.phrase(Phrase::DuplicateWasted) + SizeText(request, result.wasted) + u'\n');
}

void WriteCsv(const DuplicatesResult& result, ByteSink& out)
{
    out.append("group,path,path_base64,size,checksum\r\n");
    int number = 0;
    for (const DuplicateGroup& group : result.groups) {
        ++number;
        const QByteArray checksum = DigestHex(group.checksum.data(), int(group.checksum.size()));
        for (const DuplicateFile& file : group.files) {
            PutText(out, QString::number(number) + u',');
            PutCsvField(out, { file.shown });
            out.append(",");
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
    out.append(request.emptyFiles ? ",\"empty_files\":true" : "");
    out.append(request.verifyBytes ? ",\"verified\":\"bytes\"" : "");
    out.append(",\"checksum\":\"xxh128\",\"groups\":[");
    bool firstGroup = true;
    for (const DuplicateGroup& group : result.groups) {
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
    for (qsizetype i = 0; i < result.unreadable.size(); ++i) {
        out.append(i == 0 ? "{\"path\":" : ",{\"path\":");
        PutJsonString(out, { result.unreadable[i].path });
        out.append(",\"reason\":");
        PutJsonString(out, { result.unreadable[i].reason });
        out.append("}");
    }
    out.append("],\n\"unread\":[");
    for (qsizetype i = 0; i < result.unread.size(); ++i) {
        out.append(i == 0 ? "{\"path\":" : ",{\"path\":");
        PutJsonString(out, { result.unread[i].path });
        out.append(",\"reason\":");
        PutJsonString(out, { result.unread[i].reason });
        out.append("}");
    }
    out.append("]}\n");
}

// Every name of every copy but the first: what a script may remove to free the space, each name whole.
void WritePaths(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    for (const DuplicateGroup& group : result.groups) {
        for (size_t f = 1; f < group.files.size(); ++f) {
            const DuplicateFile& file = group.files[f];
            if (file.linkOf == 0)
                continue;
            out.append(file.path.constData(), size_t(file.path.size()));
            out.append(request.nullEnded ? "" : "\n", 1); // "" is its NUL
        }
    }
}

} // namespace

void WriteDuplicates(const DuplicatesRequest& request, const DuplicatesResult& result, ByteSink& out)
{
    switch (request.format) {
    case DuplicatesFormat::Text:
        return WriteText(request, result, out);
    case DuplicatesFormat::Csv:
        return WriteCsv(result, out);
    case DuplicatesFormat::Json:
        return WriteJson(request, result, out);
    case DuplicatesFormat::Paths:
        return WritePaths(request, result, out);
    }
}
