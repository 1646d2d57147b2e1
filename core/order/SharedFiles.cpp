/*
 * Counts a file with several names once: add() ties names to a device and inode, then carries()
 * gives the size to the first name asked.
 */
#include "core/order/SharedFiles.h"

namespace ordering {

bool SharedFiles::add(quint64 device, quint64 inode, FolderTable::Index folder, QStringView name, bool named)
{
    const auto [file, first] = m_files.try_emplace(FileId { device, inode }, quint32(m_shown.size()));
    if (first)
        m_shown.push_back(false);
    if (named)
        m_names.emplace(keyOf(folder, name), file->second);
    return !first;
}

bool SharedFiles::carries(FolderTable::Index folder, QStringView name)
{
    const auto named = m_names.find(keyOf(folder, name));
    // A name that was not remembered keeps its own size.
    if (named == m_names.end())
        return true;
    const bool before = m_shown[named->second];
    m_shown[named->second] = true;
    return !before;
}

} // namespace ordering
