#pragma once

// Sizes allocated: a file the walk meets under several names (hard links, links followed to it) takes
// its blocks once, so it counts once in every total, as du counts it.

#include "core/model/FolderTable.h"

#include <QStringView>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ordering {

class SharedFiles
{
public:
    // One name of a file that may have others; true when the walk met the file before. named: the
    // rows will ask carries() of this name, so it is remembered (a hash of it, by its folder).
    bool add(quint64 device, quint64 inode, FolderTable::Index folder, QStringView name, bool named);

    bool empty() const { return m_names.empty(); }

    // Asked of every row in table order: whether the row carries its file's blocks, which the first row
    // of a shared file does and the later ones do not. A file with one name always carries its own.
    bool carries(FolderTable::Index folder, QStringView name);

private:
    struct FileId
    {
        quint64 device;
        quint64 inode;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash
    {
        size_t operator()(const FileId& id) const { return std::hash<quint64>()(id.inode * 31 + id.device); }
    };
    // A name by its folder and a 64-bit hash: two names in one folder would have to meet in 64 bits.
    struct NameKey
    {
        FolderTable::Index folder;
        size_t hash;
        bool operator==(const NameKey&) const = default;
    };
    struct NameKeyHash
    {
        size_t operator()(const NameKey& key) const { return key.hash ^ (size_t(key.folder) * 0x9E3779B97F4A7C15u); }
    };
    static NameKey keyOf(FolderTable::Index folder, QStringView name)
    {
        return { folder, std::hash<std::u16string_view>()(std::u16string_view(name.utf16(), size_t(name.size()))) };
    }

    std::unordered_map<FileId, quint32, FileIdHash> m_files; // each file's place in m_shown
    std::unordered_map<NameKey, quint32, NameKeyHash> m_names;
    std::vector<bool> m_shown; // a row of the file was handed on
};

} // namespace ordering
