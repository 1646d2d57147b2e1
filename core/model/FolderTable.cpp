#include "core/model/FolderTable.h"

#include <algorithm>
#include <vector>

FolderTable::FolderTable()
{
    m_folders[m_folders.append(1)] = { kBase, 0, 0, 0, 0, 0, 0, true };
}

FolderTable::Index FolderTable::add(Index parent, QStringView name, QByteArrayView inexactBytes)
{
    const size_t length = size_t(name.size());
    const size_t at = m_names.append(length);
    std::copy(name.utf16(), name.utf16() + length, &m_names[at]);
    const size_t bytesLength = size_t(inexactBytes.size());
    const size_t bytesAt = m_bytes.append(bytesLength);
    if (bytesLength > 0)
        std::copy(inexactBytes.begin(), inexactBytes.end(), &m_bytes[bytesAt]);
    const Folder& up = m_folders[parent];
    const Index index = Index(m_folders.append(1));
    m_folders[index] = { parent, up.depth + 1, quint32(length), quint32(bytesLength), at, bytesAt,
        up.pathLength + qint64(length) + 1, up.exact && bytesLength == 0 };
    return index;
}

void FolderTable::dropLast()
{
    const Index last = size() - 1;
    Q_ASSERT(last != kBase);
    m_names.truncate(m_folders[last].nameAt);
    m_bytes.truncate(m_folders[last].bytesAt);
    m_folders.truncate(last);
}

void FolderTable::bytes(Index folder, QByteArray& out) const
{
    // Paths with inexact names are rare, so this need not be quick; but trees can be deep, so no recursion.
    std::vector<Index> chain;
    for (Index f = folder; f != kBase; f = parent(f))
        chain.push_back(f);
    out.resize(0);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Folder& f = m_folders[*it];
        if (f.bytesLength > 0)
            out.append(&m_bytes[f.bytesAt], qsizetype(f.bytesLength));
        else
            out.append(name(*it).toUtf8());
        out.append('/');
    }
}

QStringView FolderTable::name(Index folder) const
{
    const Folder& f = m_folders[folder];
    return f.nameLength == 0 ? QStringView() : QStringView(&m_names[f.nameAt], qsizetype(f.nameLength));
}

void FolderTable::path(Index folder, QString& out) const
{
    out.resize(qsizetype(pathLength(folder)));
    char16_t* end = reinterpret_cast<char16_t*>(out.data()) + out.size();
    for (Index f = folder; f != kBase; f = parent(f)) {
        *--end = u'/';
        const QStringView text = name(f);
        end -= text.size();
        std::copy(text.utf16(), text.utf16() + text.size(), end);
    }
}

namespace {

// Order of the texts a + tailA and b + tailB where a and b differ or one of them ends; 2 when
// that does not settle it.
int CompareStart(QStringView a, char16_t tailA, QStringView b, char16_t tailB)
{
    const qsizetype n = std::min(a.size(), b.size());
    const int c = a.first(n).compare(b.first(n));
    if (c != 0)
        return c < 0 ? -1 : 1;
    const char16_t nextA = a.size() > n ? a[n].unicode() : tailA;
    const char16_t nextB = b.size() > n ? b[n].unicode() : tailB;
    if (nextA == 0 || nextB == 0)
        return nextA == nextB ? 2 : (nextA == 0 ? -1 : 1);
    return nextA == nextB ? 2 : (nextA < nextB ? -1 : 1);
}

} // namespace

int FolderTable::compare(Index a, QStringView nameA, Index b, QStringView nameB) const
{
    if (a == b)
        return nameA.compare(nameB);
    // Below the nearest common ancestor the paths part at the first folder of each side, or where
    // one side's file name meets the other's folder.
    constexpr Index kNone = ~Index(0);
    const auto [belowX, belowY] = PartingFolders(*this, a, b, kNone);
    // A file name ends its text (0); a folder's name goes on with "/".
    const QStringView startA = belowX == kNone ? nameA : name(belowX);
    const QStringView startB = belowY == kNone ? nameB : name(belowY);
    const int c = CompareStart(startA, belowX == kNone ? 0 : u'/', startB, belowY == kNone ? 0 : u'/');
    if (c != 2)
        return c;
    // Two folders whose names read the same (undecodable bytes): the whole texts decide.
    QString textA, textB;
    path(a, textA);
    path(b, textB);
    textA.append(nameA);
    textB.append(nameB);
    return QStringView(textA).compare(QStringView(textB));
}
