/*
 * Lists the files that match a filter and puts string lists in order. ListFiles hands CollectFiles
 * an empty list; CollectFiles runs WalkTree, whose callbacks let PathCollector append full paths.
 * Sorting is a separate step: SortStrings ranks indices by DigitValue or by text, then moves the
 * entries into that order.
 */
#include "tests/library/FileList.h"

#include "core/text/Collation.h"
#include "core/text/Toolz.h"
#include "core/walk/DirWalk.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

class PathCollector : public WalkVisitor
{
public:
    // Base, folder table and output list are held by reference, so all three must outlive the
    // collector.
    PathCollector(const QString& base, const FolderTable& folders, TStringArray& out)
        : m_base(base)
        , m_folders(folders)
        , m_out(out)
    {
    }
    // Rebuilds the prefix that file() puts before each name, so it must run before that folder's
    // files are reported.
    void enterDirectory(FolderTable::Index folder) override
    {
        m_folders.path(folder, m_prefix);
        m_prefix.prepend(m_base);
    }
    void file(const WalkFile& file) override { m_out.append(m_prefix + file.name); }
    void unreadable(const QString&, int) override { }

private:
    const QString& m_base;
    const FolderTable& m_folders;
    TStringArray& m_out;
    QString m_prefix;
};

qint32 DigitValue(const QString& text)
{
    const QString digits = DigitsOnly(text);
    qint64 value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        // Checked after every digit, so the qint64 stays far from overflow however long the text
        // is. "a2b10" gives 210; "99999999999" gives 0.
        if (value > std::numeric_limits<qint32>::max())
            return 0;
    }
    return qint32(value);
}

} // namespace

void CollectFiles(const QString& directory, const QString& filter, bool recursive, TStringArray& buffer)
{
    const QString base = AddPathSeparator(directory);
    const WildcardPattern pattern(filter);
    FolderTable folders;
    PathCollector collector(base, folders, buffer);
    WalkOptions options;
    options.recursive = recursive;
    WalkTree(QFile::encodeName(base), base, pattern, options, folders, collector);
}

TStringArray ListFiles(const QString& directory, const QString& filter, bool recursive)
{
    TStringArray files;
    CollectFiles(directory, filter, recursive, files);
    return files;
}

QString DigitsOnly(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

bool IsDigits(const QString& text)
{
    // all_of is true for an empty range, hence the separate test for empty text.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void SortStrings(TStringArray& list, quint8 mode)
{
    if (list.size() < 2)
        return;
    // Sorting indices instead of entries keeps numbers[i] and keys[i] matched to list[i], and each
    // key is made once, not at every comparison.
    std::vector<quint32> order(size_t(list.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);

    if (mode == 1) {
        std::vector<qint32> numbers;
        numbers.reserve(order.size());
        for (const QString& entry : list)
            numbers.push_back(DigitValue(entry));
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return numbers[a] < numbers[b]; });
    } else {
        const QLocale locale = UserCollateLocale();
        if (OrdersByCodeUnits(locale)) {
            std::stable_sort(order.begin(), order.end(),
                [&](quint32 a, quint32 b) { return QStringView(list[a]).compare(QStringView(list[b])) < 0; });
        } else {
            const CollationKeys collation(locale);
            std::vector<QCollatorSortKey> keys;
            keys.reserve(order.size());
            for (const QString& entry : list)
                keys.push_back(collation.key(entry));
            std::stable_sort(
                order.begin(), order.end(), [&](quint32 a, quint32 b) { return KeyLess(keys[a], keys[b]); });
        }
    }
    TStringArray sorted;
    sorted.reserve(list.size());
    // Each index occurs once in order, so no entry is read after it was moved from.
    for (const quint32 i : order)
        sorted.append(std::move(list[i]));
    list = std::move(sorted);
}
