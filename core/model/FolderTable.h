#pragma once

// The folders of a walk, each as its parent and its own name: a folder costs the same whatever its
// depth, and a path is built only where it is needed.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>

// An array that grows without moving what it holds: another thread may read the elements added
// before it was handed their indexes while this one adds more.
template<typename T> class StableArray
{
public:
    size_t size() const { return m_size; }
    T& operator[](size_t i) { return at(i); }
    const T& operator[](size_t i) const { return const_cast<StableArray*>(this)->at(i); }

    // Room for count elements side by side at the end; returns the index of the first.
    size_t append(size_t count)
    {
        size_t index = m_size;
        auto [block, offset] = locate(index);
        while (offset + count > blockSize(block)) {
            ++block;
            offset = 0;
            index = blockStart(block);
        }
        if (!m_blocks[block])
            m_blocks[block] = std::unique_ptr<T[]>(new T[blockSize(block)]);
        m_size = index + count;
        return index;
    }
    // Forgets the elements from index on; their room is used again.
    void truncate(size_t index) { m_size = index; }

private:
    static constexpr unsigned kFirstBits = 10;
    static size_t blockSize(size_t block) { return size_t(1) << (block + kFirstBits); }
    static size_t blockStart(size_t block) { return ((size_t(1) << block) - 1) << kFirstBits; }
    static std::pair<size_t, size_t> locate(size_t i)
    {
        const size_t block = size_t(std::bit_width((i >> kFirstBits) + 1)) - 1;
        return { block, i - blockStart(block) };
    }
    T& at(size_t i)
    {
        const auto [block, offset] = locate(i);
        return m_blocks[block][offset];
    }

    std::array<std::unique_ptr<T[]>, 48> m_blocks;
    size_t m_size = 0;
};

// Where two folders' paths part: the folder of each just below their nearest common ancestor, or
// kNone on the side that is that ancestor itself. tree gives depth(i) and parent(i).
template<typename Index, typename Tree>
std::pair<Index, Index> PartingFolders(const Tree& tree, Index a, Index b, Index kNone)
{
    Index belowA = kNone, belowB = kNone;
    while (tree.depth(a) > tree.depth(b)) {
        belowA = a;
        a = tree.parent(a);
    }
    while (tree.depth(b) > tree.depth(a)) {
        belowB = b;
        b = tree.parent(b);
    }
    while (a != b) {
        belowA = a;
        a = tree.parent(a);
        belowB = b;
        b = tree.parent(b);
    }
    return { belowA, belowB };
}

// Adding a folder never moves another, so a second thread may read the folders it was told about
// while the walk adds more; dropping is for folders nobody was told about.
class FolderTable
{
public:
    using Index = quint32;
    static constexpr Index kBase = 0; // the walk's base: an empty relative path

    FolderTable();

    // A subfolder of parent; names never hold "/". inexactBytes: the name's bytes when they are not
    // valid UTF-8 (so name shows U+FFFD); empty when name's UTF-8 is exact.
    Index add(Index parent, QStringView name, QByteArrayView inexactBytes = {});
    // Forgets the folder added last.
    void dropLast();
    Index size() const { return Index(m_folders.size()); }

    Index parent(Index folder) const { return m_folders[folder].parent; }
    quint32 depth(Index folder) const { return m_folders[folder].depth; }
    QStringView name(Index folder) const;
    // The relative path's length, its closing "/" included; 0 for the base.
    qint64 pathLength(Index folder) const { return m_folders[folder].pathLength; }

    // The relative path, each name followed by "/", into out (its room is reused).
    void path(Index folder, QString& out) const;

    // No name on the folder's path holds bytes that are not valid UTF-8: the path's UTF-8 is exact.
    bool exact(Index folder) const { return m_folders[folder].exact; }
    // The relative path's exact bytes as the file system has them, each name followed by "/".
    void bytes(Index folder, QByteArray& out) const;

    // The code-unit order of a's path followed by nameA against b's path followed by nameB.
    int compare(Index a, QStringView nameA, Index b, QStringView nameB) const;

private:
    struct Folder
    {
        Index parent;
        quint32 depth;
        quint32 nameLength;
        quint32 bytesLength; // 0: the name's UTF-8 is exact
        size_t nameAt;
        size_t bytesAt;
        qint64 pathLength;
        bool exact;
    };
    StableArray<Folder> m_folders;
    StableArray<char16_t> m_names;
    StableArray<char> m_bytes; // the names that are not valid UTF-8, as they are
};
