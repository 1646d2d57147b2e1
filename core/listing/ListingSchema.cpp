// The header is read at the end, from the small document; a report's columns are needed before its
// rows, so there it is read as the rows open, the small document closed for the moment by "]}".

#include "core/listing/ListingSchema.h"

#include "core/listing/ListingValues.h"
#include "core/text/Base64.h"
#include "core/text/TimeText.h"
#include "core/text/Utf8.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace ondemand = simdjson::ondemand;

namespace {

// Makes a copy of its own, so the string outlives simdjson's buffer: the views that get_string()
// gives are valid only until the parser reads its next document.
QString FromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Finds the byte to blame when simdjson reports bad UTF-8 without saying where. start is the
// offset of the text's first byte: for "a" followed by the byte FF with start 100, the "a" is
// stepped over and 101 is returned.
qint64 FirstInvalidUtf8(const std::string& text, qint64 start)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = NextUtf8(s + at, qsizetype(text.size() - at));
        // A bad byte is decoded as U+FFFD with a length of 1, but the text may hold a real U+FFFD,
        // written EF BF BD. The three bytes are compared as well, so that a valid replacement
        // character is not taken for the fault.
        if (sequence.codePoint == 0xFFFD && sequence.bytes == 1
            && !(text.size() - at >= 3 && s[at] == 0xEF && s[at + 1] == 0xBF && s[at + 2] == 0xBD))
            return start + qint64(at);
        at += size_t(sequence.bytes);
    }
    // No bad byte was found, so the fault is placed at the start of the text.
    return start;
}

// An array of strings; emptyAt is where the first empty one starts, as where() tells, or stays -1.
template<typename Where>
simdjson::error_code ReadStrings(ondemand::value& value, QStringList& out, Where where, qint64& emptyAt)
{
    ondemand::array array;
    if (auto e = value.get_array().get(array))
        return e;
    for (auto item : array) {
        // Asked before the string is read, since reading moves the parser on and where() would
        // then tell a place after the item.
        const qint64 at = where();
        std::string_view text;
        if (auto e = item.get_string().get(text))
            return e;
        if (text.empty() && emptyAt < 0)
            emptyAt = at;
        // An empty string is appended too; the caller decides whether emptyAt matters. The
        // patterns refuse one, while the columns pass the list on to checkColumns().
        out.append(FromView(text));
    }
    return simdjson::SUCCESS;
}

} // namespace

// The scanner gets this object as its receiver and the inherited error by reference, so a fault
// found while scanning and one found in a row end up in the same place. base is the file offset of
// the listing's first byte, which lies inside the page for an HTML report.
ListingSchema::ListingSchema(CompareSide& side, size_t batchBytes, qint64 base)
    : CompactLayout(side)
    , m_scanner(*this, error, batchBytes, base)
{
}

// Ends the reading, in a fixed order: the scanner is finished first, so that the small document is
// whole, then the header is read and checked, and only then are the rows settled. Each step sets
// error itself when it fails, so the first fault found is the one told.
bool ListingSchema::finish()
{
    if (!m_scanner.finish())
        return false;
    // For a report this is the second reading: the first, as its rows opened, saw only the keys
    // before them. Keys after the rows are picked up here, and the checks run again on the full
    // header.
    if (!readHeader({}) || !checkHeader())
        return false;
    if (!m_rowsSeen)
        return failSchema({ .code = ListingProblem::NoRows });
    // Pieces are emptied into the row that follows them, so any left now belong to a path whose
    // row never came.
    if (!m_pieces.empty())
        return fail(m_piecesAt, { .code = ListingProblem::PieceWithoutRow });
    // The file rows of a report name their folder by index, and the folders may come after the
    // rows, so the paths can be put together only now. Folder rows do not need this step.
    if (m_compact && !m_folderRows && !buildPaths())
        return false;
    // Comes last because it looks through the side's rows, which must all have their full paths by
    // then.
    return checkPathsOnce();
}

// Decides what becomes of an array as it opens: its elements are streamed to batch(), it is kept
// in the small document, or reading stops. Before it answers Stream it sets m_batches, which is
// how batch() knows what the elements are, so the two must change together.
JsonScanner::Receiver::Array ListingSchema::arrayOpens(const std::string& key, qint64 keyAt)
{
    // A second array of what is streamed would go to the small document: it is a key twice.
    if ((m_rowsSeen && key == m_rowsKey) || (m_dirsSeen && key == "dirs" && m_compact)
        || (m_unreadableSeen && key == "unreadable") || (m_unverifiedSeen && key == "unverified")
        || (m_dirTotalsSeen && key == "dir_totals" && m_byColumn)) {
        failTwice(key, keyAt);
        return Array::Failed;
    }
    // The first of these four keys settles how rows are read: "files" and "folders" hold objects,
    // "rows" holds arrays and "blocks" holds columns. The flags must be set before the header is
    // read below, because checkHeader() looks at them to choose the layout it expects.
    if (!m_rowsSeen && (key == "files" || key == "folders" || key == "rows" || key == "blocks")) {
        m_batches = Batches::Rows;
        m_rowsSeen = true;
        m_rowsKey = key;
        m_compact = key == "rows" || key == "blocks";
        m_byColumn = key == "blocks";
        // The columns tell how to read a compact row, so the header is read now.
        if (m_compact && !(readHeader("]}") && checkHeader()))
            return Array::Failed;
        return Array::Stream;
    }
    // m_compact is set when a report's rows open, so "dirs" is streamed only from then on. Rows
    // read before it wait for buildPaths().
    if (!m_dirsSeen && key == "dirs" && m_compact) {
        m_batches = Batches::Dirs;
        m_dirsSeen = true;
        return Array::Stream;
    }
    // Not needed, and as long as the folders that could not be read (or as the folders, for the
    // report's totals of each): checked as JSON, not kept.
    if (key == "unreadable" || key == "unverified" || (key == "dir_totals" && m_byColumn)) {
        // A skipped array still gets a seen flag of its own, so that a second one under the same
        // key is refused like a second array of rows.
        m_batches = Batches::Skipped;
        (key == "unreadable" ? m_unreadableSeen : key == "unverified" ? m_unverifiedSeen : m_dirTotalsSeen) = true;
        return Array::Stream;
    }
    return Array::Keep;
}

// Reads a run of whole elements, text, whose first byte lies at start in the file. The brackets
// put around it make it one JSON array, so simdjson can walk it like any other document. False
// leaves the reason in error.
bool ListingSchema::batch(const std::string& text, qint64 start)
{
    // The view points into m_padded, which readHeader() fills as well, and the two share m_parser.
    // Nothing taken from this document may be used after the next call of either.
    const auto view = padded("[", text, "]");
    ondemand::document doc;
    auto result = m_parser.iterate(view).get(doc);
    if (result != simdjson::SUCCESS) {
        return fail(result == simdjson::UTF8_ERROR ? FirstInvalidUtf8(text, start) : start, result);
    }
    // m_padded.data() + 1: the first byte of the batch.
    const Place place { doc, m_padded.data() + 1, start, start + qint64(text.size()) };
    ondemand::array elements;
    if (doc.get_array().get(elements) != simdjson::SUCCESS) {
        return fail(start, { .code = ListingProblem::NoArrayOfRows });
    }
    for (auto element : elements) {
        // Noted before the element is read, while the parser still stands at its start. Faults of
        // a whole row and the row's entry in the side use this offset.
        m_rowAt = LocationOf(doc, place.base, start, -1);
        ondemand::value value;
        if (auto e = element.get(value))
            return failAt(place, e);
        bool ok = true;
        switch (m_batches) {
        case Batches::Rows:
            ok = m_byColumn ? readColumnBlock(value, place)
                : m_compact ? readCompactRow(value, place)
                            : readObjectRow(value, place);
            break;
        case Batches::Dirs:
            ok = readDir(value, place);
            break;
        case Batches::Skipped:
            // Nothing is kept, yet the text has been through iterate(), which refuses bad UTF-8,
            // and the loop still steps over the elements.
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// The small document: the header and totals with the big arrays left empty; suffix closes it when it
// is read before its end.
bool ListingSchema::readHeader(std::string_view suffix)
{
    const std::string& text = m_scanner.smallDocument();
    // Without a prefix, an offset in the padded copy equals one in the small document, and
    // fileOffset() turns that into a place in the file. The two differ once an array's elements
    // have been left out.
    const auto view = padded({}, text, suffix);
    const char* base = m_padded.data();
    ondemand::document doc;
    auto result = m_parser.iterate(view).get(doc);
    if (result != simdjson::SUCCESS) {
        return fail(m_scanner.fileOffset(result == simdjson::UTF8_ERROR ? FirstInvalidUtf8(text, 0) : 0), result);
    }
    ondemand::object root;
    if (doc.get_object().get(root) != simdjson::SUCCESS) {
        return fail(m_scanner.fileOffset(0), { .code = ListingProblem::NoObject });
    }
    // Both start afresh because a report's header is read twice. Otherwise the second reading
    // would append its filters and excludes to those of the first.
    m_side.description = SideDescription {};
    m_header = Header {};
    std::optional<QByteArray> directoryBytes;
    std::set<std::string, std::less<>> keys;
    for (auto field : root) {
        ondemand::raw_json_string written;
        std::string_view key;
        simdjson::error_code e = field.key().get(written);
        if (!e)
            e = field.unescaped_key().get(key);
        // The key's opening quote.
        if (!e && !keys.emplace(key).second)
            return failTwice(key, m_scanner.fileOffset(OffsetIn(written.raw() - 1, base, 0)));
        if (!e) {
            ondemand::value value = field.value();
            const auto where = [&] { return LocationOf(doc, base, 0, qint64(text.size())); };
            const qint64 valueAt = where();
            ListingError wrong;
            qint64 wrongAt = -1;
            // A fault comes back in one of two ways: e when simdjson could not read the value,
            // wrong when it was read but is not allowed. wrongAt points inside the value, as at an
            // empty pattern in a list; while it is -1 the value's start is used.
            e = readHeaderField(key, value, directoryBytes, where, wrong, wrongAt);
            if (!e && wrong.failed())
                return fail(m_scanner.fileOffset(wrongAt >= 0 ? wrongAt : valueAt), std::move(wrong));
        }
        if (e)
            return fail(m_scanner.fileOffset(LocationOf(doc, base, 0, qint64(text.size()))), e);
    }
    // Applied after the loop, so the exact bytes win over the "directory" text whichever of the
    // two keys comes first.
    if (directoryBytes)
        m_side.description.directory = QFile::decodeName(*directoryBytes);
    return true;
}

// The selection a folder side is listed with goes through the command line's checks: a wrong one
// would list another folder's worth of files, each reported as a difference.
simdjson::error_code ListingSchema::readHeaderField(std::string_view key, ondemand::value& value,
    std::optional<QByteArray>& directoryBytes, const std::function<qint64()>& where, ListingError& wrong,
    qint64& wrongAt)
{
    // Values that can be judged alone go straight into the description. Those that depend on other
    // keys, or whose absence matters, are noted in m_header for checkHeader(), since JSON keys may
    // come in any order.
    SideDescription& d = m_side.description;
    simdjson::error_code e = simdjson::SUCCESS;
    std::string_view text;
    if (key == "format") {
        if (!(e = value.get_string().get(text)))
            m_header.format = std::string(text);
    } else if (key == "version") {
        int64_t v = 0;
        if (!(e = value.get_int64().get(v)))
            m_header.version = v;
    } else if (key == "directory") {
        if (!(e = value.get_string().get(text)))
            d.directory = FromView(text);
    } else if (key == "directory_base64") {
        std::string bytes;
        if (!(e = value.get_string().get(text)) && Base64Decode(text, bytes))
            directoryBytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } else if (key == "filters" || key == "excludes") {
        // An absent "excludes" or an empty one is fine, but "filters" must hold at least one
        // pattern. Its presence is noted in m_header.filters, so that checkHeader() can refuse a
        // listing without the key.
        QStringList& patterns = key == "filters" ? d.filters : d.excludes;
        e = ReadStrings(value, patterns, where, wrongAt);
        if (!e && wrongAt >= 0)
            wrong = { .code = ListingProblem::EmptyPattern, .text = std::string(key) };
        else if (!e && patterns.isEmpty() && key == "filters")
            wrong = { .code = ListingProblem::FiltersWithoutPattern };
        m_header.filters = m_header.filters || key == "filters";
    } else if (key == "recursive") {
        e = value.get_bool().get(d.recursive);
        m_header.recursive = true;
    } else if (key == "follow_links") {
        // As listings before the choice of four wrote "not followed".
        bool follow = true;
        // "links" wins over this key in either order: if it came first the test on m_header.links
        // leaves it alone, and if it comes later checkHeader() overwrites the policy set here.
        if (!(e = value.get_bool().get(follow)) && !follow && !m_header.links)
            d.links = LinkPolicy::Self;
    } else if (key == "links") {
        if (!(e = value.get_string().get(text)))
            m_header.links = std::string(text);
    } else if (key == "one_file_system") {
        e = value.get_bool().get(d.oneFileSystem);
    } else if (key == "top") {
        // The first rows alone: every file after them would show as removed.
        wrong = { .code = ListingProblem::FirstRowsOnly, .text = std::string(value.raw_json_token()) };
    } else if (key == "size_kind") {
        if (!(e = value.get_string().get(text))) {
            const std::optional<SizeKind> kind = SizeKindNamed(FromView(text));
            if (kind)
                d.sizeKind = *kind;
            else
                wrong = { .code = ListingProblem::BoundNotValid, .text = std::string(key) };
        }
    } else if (key == "max_depth") {
        // As the command line takes it: digits, and deeper than an int holds is still a limit.
        ByteTotal levels = 0;
        // The number is read from its raw text, so that one too large for an int can be told from
        // one that is not whole. A depth of 3000000000 passes 2147483647 and is held at that,
        // while -1 or 1.5 is refused.
        const Total total = ParseTotal(value.raw_json_token(), levels, std::numeric_limits<int>::max());
        if (total == Total::NotWhole)
            wrong = { .code = ListingProblem::MaxDepthNotWhole };
        d.maxDepth = total == Total::Read ? int(levels) : std::numeric_limits<int>::max();
    } else if (key == "folder_depth") {
        ByteTotal levels = 0;
        const Total total = ParseTotal(value.raw_json_token(), levels, std::numeric_limits<int>::max());
        if (total == Total::NotWhole)
            wrong = { .code = ListingProblem::BoundNotValid, .text = std::string(key) };
        d.folderDepth = total == Total::Read ? int(levels) : std::numeric_limits<int>::max();
    } else if (key == "larger" || key == "smaller") {
        ByteTotal bytes = 0;
        // Unlike a depth, a size bound past 64 bits is refused rather than held at the largest
        // value, as anything but Read is a fault here.
        if (ParseTotal(value.raw_json_token(), bytes, std::numeric_limits<qint64>::max()) != Total::Read)
            wrong = { .code = ListingProblem::BoundNotValid, .text = std::string(key) };
        (key == "larger" ? d.larger : d.smaller) = qint64(bytes);
    } else if (key == "newer" || key == "older") {
        qint64 seconds = 0;
        if (!(e = value.get_string().get(text)) && !ParseIsoTime(text, seconds))
            wrong = { .code = ListingProblem::BoundNotValid, .text = std::string(key) };
        (key == "newer" ? d.newer : d.older) = seconds;
    } else if (key == "listing") {
        if (!(e = value.get_string().get(text)))
            m_header.listing = std::string(text);
    } else if (key == "created") {
        bool null = false;
        // A null leaves the description's field as it was after the reset, and is no fault.
        if (!(e = value.is_null().get(null)) && !null && !(e = value.get_string().get(text)))
            d.created = FromView(text);
    } else if (key == "layout") {
        if (!(e = value.get_string().get(text)))
            m_header.layout = std::string(text);
    } else if (key == "checksum") {
        if (!(e = value.get_string().get(text)))
            m_header.checksum = std::string(text);
    } else if (key == "columns") {
        QStringList names;
        qint64 emptyAt = -1;
        // Only stored here: what the names mean depends on the layout, and checkHeader() hands
        // them to checkColumns() once that is known.
        if (!(e = ReadStrings(value, names, where, emptyAt)))
            m_header.columnNames = names;
    }
    // A key that matches none of the branches arrives here with SUCCESS and its value unread, so a
    // header may carry further fields without being refused.
    return e;
}

// Whether the small document names a listing this program knows; for the compact layout, also how its
// rows are laid out.
bool ListingSchema::checkHeader()
{
    // Format and version come before everything else, so that a foreign document is told as such
    // and not by some key it happens to lack.
    if (m_header.format != "vindra-listing")
        return failSchema({ .code = ListingProblem::NotVindraListing });
    if (m_header.version != 1)
        return failSchema(m_header.version
                ? ListingError { .code = ListingProblem::UnknownVersion, .value = *m_header.version }
                : ListingError { .code = ListingProblem::NoVersion });
    // The selection has no default a listing may leave out: it would list another set of files.
    for (const auto& [given, key] :
        { std::pair { m_header.filters, "filters" }, { m_header.recursive, "recursive" } }) {
        if (!given) {
            // A missing key has no place of its own, so the fault points at the opening brace of
            // the object that lacks it.
            const size_t object = m_scanner.smallDocument().find('{');
            return fail(m_scanner.fileOffset(object == std::string::npos ? 0 : qint64(object)),
                { .code = ListingProblem::MissingSelection, .text = key });
        }
    }
    SideDescription& d = m_side.description;
    if (m_header.checksum) {
        const std::optional<DigestAlgorithm> algorithm = DigestAlgorithmNamed(FromView(*m_header.checksum));
        // An unknown name is refused, not ignored: the description would otherwise say nothing of
        // the checksums the rows carry.
        if (!algorithm)
            return failSchema({ .code = ListingProblem::UnknownChecksum, .text = *m_header.checksum });
        d.checksum = *algorithm;
    }
    if (m_header.links) {
        const std::optional<LinkPolicy> links = LinkPolicyNamed(FromView(*m_header.links));
        if (!links)
            return failSchema({ .code = ListingProblem::UnknownLinks, .text = *m_header.links });
        d.links = *links;
    }
    if (!m_compact) {
        // Without a "listing" key, the name of the rows' array tells whether they are folders.
        d.folders = m_header.listing.empty() ? m_rowsKey == "folders" : m_header.listing == "folders";
        // For this layout checkHeader() runs from finish() alone, when all rows have been read and
        // m_times is settled. A report's times come from its columns instead.
        d.times = m_times;
        return true;
    }
    // Each layout has its own key for the rows, so a reader that knows only one refuses the other.
    const char* const layout = m_byColumn ? "columns" : "compact";
    if (m_header.layout != layout)
        return failSchema(m_header.layout
                ? ListingError { .code = ListingProblem::UnknownLayout, .text = *m_header.layout }
                : ListingError { .code = ListingProblem::NoLayout });
    return checkColumns(m_header.columnNames);
}

// Reads one row of a JSON listing, or one piece of a long path. The fields are gathered first and
// judged together afterwards, since they may come in any order. A piece is stored in m_pieces and
// adds no row; the next full row takes it up.
bool ListingSchema::readObjectRow(ondemand::value element, const Place& place)
{
    ondemand::object row;
    if (element.get_object().get(row) != simdjson::SUCCESS)
        return failAt(place, { .code = ListingProblem::RowNotObject });
    bool havePath = false;
    bool haveExact = false;
    ByteTotal size = 0;
    bool haveSize = false;
    qint64 files = -1;
    qint64 modified = 0;
    bool hasTime = false;
    bool pathKey = false;
    bool piece = false;
    // The member is reused from row to row for its room, so a row without a checksum would
    // otherwise inherit the one before.
    m_checksum.clear();
    const bool folderRows = m_rowsKey == "folders";
    const bool fieldsRead
        = readFields(row, place, [&](std::string_view key, ondemand::value& value, ListingError& wrong) {
              simdjson::error_code failure = simdjson::SUCCESS;
              if (key == "path" || key == "path_piece") {
                  std::string_view text;
                  failure = value.get_string().get(text);
                  // The exact bytes win over the text in either order: a later path_base64
                  // overwrites m_path, and an earlier one sets haveExact, which keeps the text
                  // out.
                  if (!failure && !haveExact) {
                      m_path.assign(text);
                      havePath = true;
                  }
                  (key == "path" ? pathKey : piece) = true;
              } else if (key == "path_base64") {
                  std::string_view text;
                  failure = value.get_string().get(text);
                  if (!failure && !Base64Decode(text, m_path))
                      wrong = { .code = ListingProblem::PathBase64NotBase64 };
                  haveExact = havePath = true;
              } else if (key == "size") {
                  // A folder's size is a sum and may pass 64 bits, so its limit is larger than a
                  // file's. It is added to the running total only after it has passed its own
                  // limit.
                  const ByteTotal max = folderRows ? kMaxFolderSize : kMaxFileSize;
                  if (const Total total = ParseTotal(value.raw_json_token(), size, max); total != Total::Read)
                      wrong = total == Total::NotWhole ? ListingError { .code = ListingProblem::SizeKeyNotWhole }
                                                       : SizeProblem(total, max);
                  else if (folderRows)
                      wrong = addFolderSize(size);
                  haveSize = true;
              } else if (key == "files") {
                  int64_t count = 0;
                  failure = value.get_int64().get(count);
                  if (!failure && count < 0)
                      wrong = { .code = ListingProblem::FileCountNotWhole };
                  // A file has no count of files; only a folder row carries one.
                  if (folderRows)
                      files = count;
              } else if (key == "modified") {
                  bool null = false;
                  failure = value.is_null().get(null);
                  if (!failure && !null) {
                      std::string_view text;
                      failure = value.get_string().get(text);
                      if (!failure && !ParseIsoTime(text, modified))
                          wrong = { .code = ListingProblem::ModifiedNotTime };
                      hasTime = !failure && !wrong.failed();
                  }
                  // Set even when the value is null: the key shows that the listing carries times,
                  // while hasTime tells whether this row has one.
                  m_times = true;
              } else if (key == "checksum") {
                  failure = readChecksum(value, m_checksum, wrong);
              }
              return failure;
          });
    if (!fieldsRead)
        return false;
    if (piece) {
        // A long path's pieces go before its row; they wait for it, as its path does.
        if (pathKey || haveSize)
            return fail(m_rowAt, { .code = ListingProblem::PieceInRow });
        // The first piece's offset is kept for the fault that finish() tells when no row follows.
        if (m_pieces.empty())
            m_piecesAt = m_rowAt;
        m_pieces += m_path;
        return true;
    }
    if (!havePath || !haveSize)
        return failAt(place, { .code = ListingProblem::RowWithoutPathOrSize });
    // Without its count a folder would read as a file, whose size stays within 64 bits.
    if (folderRows && files < 0)
        return failAt(place, { .code = ListingProblem::FolderRowWithoutFiles });
    // The pieces go in front of the row's own text: "photos/sum" waiting and "mer.jpg" in the row
    // make "photos/summer.jpg". Emptying m_pieces afterwards matters, or the next row would begin
    // with the same bytes.
    if (!m_pieces.empty()) {
        m_pieces += m_path;
        m_path.swap(m_pieces);
        m_pieces.clear();
    }
    // files is still -1 for a file row, which is what tells it from a folder. The row's offset
    // goes in too, so that a fault found after reading can still be placed in the file.
    m_side.rows.add(m_path, size, files, hasTime, modified, m_rowAt, m_checksum);
    return true;
}

bool ListingSchema::failTwice(std::string_view key, qint64 offset)
{
    return fail(offset, { .code = ListingProblem::KeyTwice, .text = std::string(key) });
}

// The padded copy simdjson reads: prefix, text, suffix.
simdjson::padded_string_view ListingSchema::padded(
    std::string_view prefix, const std::string& text, std::string_view suffix)
{
    // Refilling the buffer ends the life of any view or document made from it earlier. The room is
    // kept from call to call.
    m_padded.clear();
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so that much must
    // be allocated. A batch of 10 bytes in brackets needs room for 12 and the padding, and the
    // capacity passed below tells simdjson that it is there.
    m_padded.reserve(prefix.size() + text.size() + suffix.size() + simdjson::SIMDJSON_PADDING);
    m_padded.append(prefix);
    m_padded.append(text);
    m_padded.append(suffix);
    return simdjson::padded_string_view(m_padded.data(), m_padded.size(), m_padded.capacity());
}
