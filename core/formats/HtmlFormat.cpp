// One self-contained page to browse: the header as markup, the rows as a JSON listing laid out by
// column in a data block, and a small script of our own that shows only the rows in view. The page is
// written as it streams; what is kept meanwhile is one entry per folder, so files can name theirs by
// index, and one block of rows.

#include "core/formats/HtmlAssets.h"
#include "core/formats/JsonText.h"
#include "core/formats/TableFormat.h"
#include "core/text/TimeText.h"
#include "core/text/Toolz.h"
#include "core/text/Utf8.h"
#include "core/text/Utf8Out.h"
#include "core/text/Version.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <vector>

namespace {

constexpr NumberSeparators kPlain { 0, '.' };

// 2^53 - 1: above it, a script's numbers skip whole values.
constexpr ByteTotal kLargestExactDouble = (ByteTotal(1) << 53) - 1;

// A block of rows ends at this many rows, or once its columns hold kBlockBytes: a reader keeps one
// block at a time, and a block's names, joined into one string, stay far below a reader's limit for a
// string (a name adds at most 255 bytes, 6 each escaped).
constexpr int kBlockRows = 4096;
constexpr size_t kBlockBytes = size_t(192) << 10;

// Room a code unit may need: "&quot;" in markup, "\u001f" in the data.
constexpr size_t kEscapedPerUnit = 6;

// Markup text and attribute values alike: the five markup characters as references, control
// characters as "?" as the table shows them, lone surrogates as U+FFFD.
void PutText(ByteSink& out, QStringView text)
{
    char* const start = out.room(size_t(text.size()) * kEscapedPerUnit);
    char* p = start;
    const auto put = [&p](const char* s) {
        while (*s)
            *p++ = *s++;
    };
    ForEachCodePoint(text, [&](char32_t c) {
        switch (c) {
        case '&':
            put("&amp;");
            return;
        case '<':
            put("&lt;");
            return;
        case '>':
            put("&gt;");
            return;
        case '"':
            put("&quot;");
            return;
        case '\'':
            put("&#39;");
            return;
        default:
            break;
        }
        if (c < 0x10000 && !IsPrintableUnit(char16_t(c)))
            *p++ = '?';
        else
            p = PutUtf8(p, c);
    });
    out.added(size_t(p - start));
}

// A JSON string that cannot end the script element around it: "<" is always "\u003c".
void PutString(ByteSink& out, std::initializer_list<QStringView> parts)
{
    PutJsonString(out, parts, JsonEscape::InScript);
}

void PutInteger(ByteSink& out, qint64 value)
{
    char* const start = out.room(24);
    out.added(size_t(std::to_chars(start, start + 24, value).ptr - start));
}

// The CSP source that allows exactly this inline text.
QByteArray HashSource(const char* text)
{
    return "'sha256-" + QCryptographicHash::hash(QByteArrayView(text), QCryptographicHash::Sha256).toBase64() + "'";
}

class HtmlFormat : public TableFormat
{
public:
    explicit HtmlFormat(const TableRequest& request)
        : m_times(request.times)
        , m_folders(request.folders)
        , m_checksum(!request.folders && request.checksum != DigestAlgorithm::None)
    {
    }

    void header(const TableSummary& summary, ByteSink& out) override
    {
        const TableRequest& request = summary.request;
        const Wording& words = *request.words;
        static const QByteArray policy = "default-src 'none'; style-src " + HashSource(kReportCss) + "; script-src "
            + HashSource(kReportJs) + "; base-uri 'none'; form-action 'none'";

        out.append("<!DOCTYPE html>\n<html lang=\"");
        out.append(words.languageTag());
        out.append("\">\n<head>\n<meta charset=\"utf-8\">\n");
        out.append("<meta http-equiv=\"Content-Security-Policy\" content=\"");
        out.append(policy.constData(), size_t(policy.size()));
        out.append("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<meta name=\"generator\" content=\"vindra " VINDRA_VERSION "\">\n<title>VINDRA \xE2\x80\x93 ");
        PutText(out, summary.base);
        out.append("</title>\n<style>");
        out.append(kReportCss);
        out.append("</style>\n</head>\n<body>\n<header>\n<h1>VINDRA</h1>\n<p id=\"where\">");

        // The table's header line, in the table's words.
        PutText(out, summary.base);
        PutText(out, request.filters.join(u';'));
        out.append(" (");
        PutText(out, words.phrase(Phrase::Recursive));
        out.append(" = ");
        PutText(out, words.phrase(request.recursive ? Phrase::Yes : Phrase::No));
        out.append(")</p>\n");
        const QString selection = SelectionText(request);
        if (!selection.isEmpty()) {
            out.append("<p id=\"selection\">");
            PutText(out, selection);
            out.append("</p>\n");
        }

        out.append("<dl id=\"summary\">\n<dt>");
        PutText(out, words.phrase(Phrase::Created));
        out.append("</dt><dd>");
        if (summary.created.isValid()) {
            char iso[LocalTimes::kIsoMaxLength];
            char minute[LocalTimes::kIsoMaxLength];
            const qint64 created = summary.created.toSecsSinceEpoch();
            out.append("<time datetime=\"");
            out.append(iso, size_t(m_localTimes.isoText(iso, created)));
            out.append("\">");
            out.append(minute, size_t(m_localTimes.minuteText(minute, created)));
            out.append("</time>");
        }
        char cell[80];
        out.append("</dd>\n<dt>");
        PutText(out, words.phrase(Phrase::TotalFiles));
        out.append("</dt><dd>");
        PutText(
            out, QString(QString::fromLatin1(cell, FormatCountTo(cell, summary.files, request.separators)) + u" #"));
        out.append("</dd>\n<dt>");
        PutText(out, words.phrase(Phrase::TotalSize));
        out.append("</dt><dd>");
        const int sizeLength = request.sizesInBytes
            ? FormatTotalCountTo(cell, summary.bytes, request.separators)
            : FormatTotalSizeTo(cell, 0, summary.bytes, 1024, request.separators);
        PutText(out, QString(QString::fromLatin1(cell, sizeLength) + (request.sizesInBytes ? u" B" : u"")));
        out.append("</dd>\n</dl>\n</header>\n");

        // What the script needs beyond the listing: how the table writes numbers.
        out.append("<main id=\"report\" data-thousands=\"");
        if (request.separators.thousands != 0)
            PutText(out, QString(QChar::fromLatin1(request.separators.thousands)));
        out.append("\" data-decimal=\"");
        PutText(out, QString(QChar::fromLatin1(request.separators.decimal)));
        out.append(request.sizesInBytes ? "\" data-bytes=\"1\">\n" : "\" data-bytes=\"0\">\n");
        out.append("<noscript><p>");
        PutText(out, words.phrase(Phrase::ListNeedsJavaScript));
        out.append("</p></noscript>\n");
        out.append("</main>\n");

        // The data block: the listing's header fields, then the rows as they come.
        out.append("<script type=\"application/json\" id=\"vindra-listing\">\n{");
        PutListingFields(out, request, m_folders, JsonEscape::InScript);
        out.append(",\"created\":");
        if (summary.created.isValid()) {
            char iso[LocalTimes::kIsoMaxLength];
            out.append("\"", 1);
            out.append(iso, size_t(m_localTimes.isoText(iso, summary.created.toSecsSinceEpoch())));
            out.append("\"", 1);
        } else {
            out.append("null");
        }
        out.append(",\"layout\":\"columns\",\"columns\":[");
        out.append(m_folders ? "\"path\",\"files\",\"size\"" : "\"folder\",\"name\",\"size\"");
        if (m_times)
            out.append(",\"modified\"");
        if (m_checksum)
            out.append(",\"checksum\"");
        out.append("],\"blocks\":[");
    }

    void row(const FileRow& file, ByteSink& out) override
    {
        // A long path's pieces come before the block whose first row it is: only a folder row shows its
        // path, a file row gives it only when its bytes are not UTF-8.
        const bool exact = !file.exactPath.isEmpty();
        const bool pieces
            = m_folders ? LongPath({ file.folder }, file.exactPath, m_bytes) : LongPath({}, file.exactPath, m_bytes);
        if (m_count == kBlockRows || blockBytes() >= kBlockBytes || (pieces && m_count > 0))
            putBlock(out);
        const QByteArrayView last = pieces ? putPieces(out, exact) : QByteArrayView();
        const bool first = m_count == 0;
        if (m_folders) {
            if (!first)
                m_text.sink.append(",", 1);
            if (pieces)
                PutPathPiece(m_text.sink, last, JsonEscape::InScript);
            else
                PutString(m_text.sink, { file.folder });
            if (!first)
                m_counts.sink.append(",", 1);
            PutInteger(m_counts.sink, std::max<qint64>(file.files, 0));
        } else {
            // A name never holds "/", so the block's names are one string, split by the page at once.
            if (first) {
                PutJsonStringText(m_text.sink, { file.name }, JsonEscape::InScript);
            } else {
                m_counts.sink.append(",", 1);
                PutJsonStringText(m_text.sink, { u"/", file.name }, JsonEscape::InScript);
            }
            const quint32 folder = folderIndex(file.folder);
            PutInteger(m_counts.sink, folder);
            ++m_ownFiles[folder];
            m_ownBytes[folder] += file.size;
        }
        char number[80];
        if (!first)
            m_sizes.sink.append(",", 1);
        // A size a double cannot hold comes as a string of its digits, so the page keeps every one.
        const bool quoted = file.size > kLargestExactDouble;
        if (quoted)
            m_sizes.sink.append("\"", 1);
        m_sizes.sink.append(number, size_t(FormatTotalCountTo(number, file.size, kPlain)));
        if (quoted)
            m_sizes.sink.append("\"", 1);
        if (m_times) {
            if (!first)
                m_modified.sink.append(",", 1);
            if (file.modified == kNoTime)
                m_modified.sink.append("null");
            else
                PutInteger(m_modified.sink, file.modified);
        }
        if (m_checksum) {
            if (!first)
                m_sums.sink.append(",", 1);
            if (file.checksum.isEmpty()) {
                m_sums.sink.append("null");
            } else {
                const QByteArray hex = DigestHex(
                    reinterpret_cast<const unsigned char*>(file.checksum.data()), int(file.checksum.size()));
                m_sums.sink.append("\"", 1);
                m_sums.sink.append(hex.constData(), size_t(hex.size()));
                m_sums.sink.append("\"", 1);
            }
        }
        if (!file.exactPath.isEmpty()) {
            // Few paths are not UTF-8: they come as [row in the block, base64 of the bytes].
            m_exact.sink.append(m_exact.size() == 0 ? "[" : ",[", m_exact.size() == 0 ? 1 : 2);
            PutInteger(m_exact.sink, m_count);
            m_exact.sink.append(",", 1);
            PutQuotedBase64(m_exact.sink, pieces ? last : file.exactPath);
            m_exact.sink.append("]", 1);
        }
        ++m_count;
    }

    void totals(const TableSummary& summary, ByteSink& out) override
    {
        if (m_count > 0)
            putBlock(out);
        out.append(m_blocks == 0 ? "]," : "\n],");
        if (!m_folders) {
            // Each folder once, after its parent: its parent's index and its name.
            out.append("\n\"dirs\":[[-1,\"\"]");
            for (const Dir& dir : std::as_const(m_dirs)) {
                out.append(",\n[");
                PutInteger(out, dir.parent);
                out.append(",", 1);
                PutString(out, { dir.name });
                out.append("]", 1);
            }
            // Each folder's own files and bytes, in the same order: the page shows the tree's totals
            // before it has read every row.
            out.append("],\n\"dir_totals\":[");
            char number[80];
            for (qsizetype d = 0; d < m_ownFiles.size(); ++d) {
                out.append(d == 0 ? "\n[" : ",\n[");
                PutInteger(out, m_ownFiles[d]);
                out.append(",", 1);
                const bool quoted = m_ownBytes[d] > kLargestExactDouble;
                if (quoted)
                    out.append("\"", 1);
                out.append(number, size_t(FormatTotalCountTo(number, m_ownBytes[d], kPlain)));
                out.append(quoted ? "\"]" : "]", quoted ? 2 : 1);
            }
            out.append("],");
        }
        out.append("\n");
        PutListingEnd(out, summary, JsonEscape::InScript);
        out.append("}\n</script>\n");

        if (!summary.skipped.isEmpty()) {
            out.append("<section id=\"unreadable\">\n<h2>");
            PutText(out, summary.request.words->phrase(Phrase::CouldNotBeRead));
            out.append("</h2>\n<ul>\n");
            for (const SkippedFolder& skipped : summary.skipped) {
                out.append("<li>");
                PutText(out, skipped.path);
                out.append(": ");
                PutText(out, skipped.reason);
                out.append("</li>\n");
            }
            out.append("</ul>\n</section>\n");
        }
        out.append("<script>");
        out.append(kReportJs);
        out.append("</script>\n</body>\n</html>\n");
    }

private:
    // One column of the block being gathered.
    struct Column
    {
        Column() { device.open(QIODevice::WriteOnly); }
        size_t size() const { return size_t(device.pos()) + sink.held().size(); }
        // Moves what the column holds to out, and starts it again. A block fits the sink's buffer
        // unless a row is huge, so the bytes seldom go through the device.
        void moveTo(ByteSink& to)
        {
            if (device.pos() > 0) {
                sink.flush();
                to.append(bytes.constData(), size_t(bytes.size()));
                device.close();
                device.open(QIODevice::WriteOnly);
                return;
            }
            const std::string_view held = sink.held();
            to.append(held.data(), held.size());
            sink.forget();
        }

        QByteArray bytes;
        QBuffer device { &bytes };
        ByteSink sink { device };
    };

    size_t blockBytes() const
    {
        return m_text.size() + m_counts.size() + m_sizes.size() + m_modified.size() + m_sums.size() + m_exact.size();
    }

    // Blocks of no rows, each a piece of the long path in m_bytes but the last, which it returns.
    QByteArrayView putPieces(ByteSink& out, bool exact)
    {
        qsizetype start = 0;
        while (size_t(m_bytes.size() - start) > kPathPieceBytes) {
            const qsizetype end = PathPieceEnd(m_bytes, start);
            out.append(m_blocks == 0 ? "\n{\"count\":0," : ",\n{\"count\":0,");
            PutPathPieceFields(out, QByteArrayView(m_bytes).sliced(start, end - start), exact, JsonEscape::InScript);
            out.append("}", 1);
            ++m_blocks;
            start = end;
        }
        return QByteArrayView(m_bytes).sliced(start);
    }

    // {"count":n, one key per column, "path_base64" when a path is not UTF-8}
    void putBlock(ByteSink& out)
    {
        out.append(m_blocks == 0 ? "\n{\"count\":" : ",\n{\"count\":");
        PutInteger(out, m_count);
        if (m_folders) {
            out.append(",\"path\":[");
            m_text.moveTo(out);
            out.append("],\"files\":[");
            m_counts.moveTo(out);
        } else {
            out.append(",\"folder\":[");
            m_counts.moveTo(out);
            out.append("],\"name\":\"");
            m_text.moveTo(out);
            out.append("\"", 1);
        }
        out.append(m_folders ? "],\"size\":[" : ",\"size\":[");
        m_sizes.moveTo(out);
        out.append("]", 1);
        if (m_times) {
            out.append(",\"modified\":[");
            m_modified.moveTo(out);
            out.append("]", 1);
        }
        if (m_checksum) {
            out.append(",\"checksum\":[");
            m_sums.moveTo(out);
            out.append("]", 1);
        }
        if (m_exact.size() > 0) {
            out.append(",\"path_base64\":[");
            m_exact.moveTo(out);
            out.append("]", 1);
        }
        out.append("}", 1);
        m_count = 0;
        ++m_blocks;
    }

    struct Dir
    {
        quint32 parent;
        QString name;
    };

    // The folder's index in the dirs list ("a/b/" with its closing "/", "" for the base), its parents
    // added first. The rows come folder by folder, so only the names below the part shared with the
    // last folder are looked up, each by its parent and name: a folder costs its name whatever its
    // depth, and no path is kept but the last.
    quint32 folderIndex(QStringView folder)
    {
        if (folder.isEmpty())
            return 0;
        if (folder == m_lastFolder)
            return m_lastChain.back().index;
        const qsizetype limit = std::min(folder.size(), m_lastFolder.size());
        const auto mismatch = std::mismatch(folder.utf16(), folder.utf16() + limit, m_lastFolder.utf16());
        const qsizetype same = qsizetype(mismatch.first - folder.utf16());
        while (!m_lastChain.empty() && m_lastChain.back().end > same)
            m_lastChain.pop_back();
        qsizetype start = m_lastChain.empty() ? 0 : m_lastChain.back().end;
        quint32 index = m_lastChain.empty() ? 0 : m_lastChain.back().index;
        while (start < folder.size()) {
            qsizetype slash = folder.indexOf(u'/', start);
            if (slash < 0)
                slash = folder.size();
            index = child(index, folder.mid(start, slash - start));
            start = slash + 1;
            m_lastChain.push_back({ start, index });
        }
        m_lastFolder.resize(folder.size());
        std::copy(folder.begin(), folder.end(), m_lastFolder.begin());
        return index;
    }

    // The subfolder of parent with this name, added after the others when it is new.
    quint32 child(quint32 parent, QStringView name)
    {
        if (m_slots.size() < 2 * (size_t(m_dirs.size()) + 1))
            growSlots();
        const size_t mask = m_slots.size() - 1;
        for (size_t s = qHash(name, parent) & mask;; s = (s + 1) & mask) {
            const quint32 at = m_slots[s];
            if (at == 0) {
                m_dirs.append(Dir { parent, name.toString() });
                m_ownFiles.append(0);
                m_ownBytes.append(0);
                m_slots[s] = quint32(m_dirs.size());
                return m_slots[s];
            }
            const Dir& dir = m_dirs[at - 1];
            if (dir.parent == parent && dir.name == name)
                return at;
        }
    }

    void growSlots()
    {
        m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), 0);
        const size_t mask = m_slots.size() - 1;
        for (qsizetype d = 0; d < m_dirs.size(); ++d) {
            size_t s = qHash(QStringView(m_dirs[d].name), m_dirs[d].parent) & mask;
            while (m_slots[s] != 0)
                s = (s + 1) & mask;
            m_slots[s] = quint32(d + 1);
        }
    }

    const bool m_times;
    const bool m_folders;
    const bool m_checksum;
    int m_count = 0; // rows in the block being gathered
    QByteArray m_bytes; // a long path's
    qint64 m_blocks = 0; // blocks written
    Column m_text; // names, or a folder listing's paths
    Column m_counts; // folder indexes, or a folder listing's file counts
    Column m_sizes;
    Column m_modified;
    Column m_sums; // checksums in hexadecimal, null for a file that has none
    Column m_exact;
    LocalTimes m_localTimes;
    QList<Dir> m_dirs;
    std::vector<quint32> m_slots; // open addressing by parent and name: a dir's index, 0 for none
    QList<qint64> m_ownFiles { 0 }; // per folder, the base first
    QList<ByteTotal> m_ownBytes { 0 };
    QString m_lastFolder;
    struct Link
    {
        qsizetype end; // the length of m_lastFolder up to this folder's closing "/"
        quint32 index;
    };
    std::vector<Link> m_lastChain; // m_lastFolder's folders, top down
};

} // namespace

std::unique_ptr<TableFormat> MakeHtmlFormat(const TableRequest& request)
{
    return std::make_unique<HtmlFormat>(request);
}
