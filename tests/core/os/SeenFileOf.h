#pragma once

// What a walk would have seen of a file, for a read after it.

#include "core/os/FileDigest.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <sys/stat.h>

// link: the walk reached the file through a link of that name, which stat() follows too.
inline SeenFile SeenFileOf(const QByteArray& path, bool link = false)
{
    struct stat st;
    EXPECT_EQ(::stat(path.constData(), &st), 0) << path.constData();
    SeenFile seen;
    seen.size = qint64(st.st_size);
    seen.modified = qint64(st.st_mtim.tv_sec);
    seen.identified = true;
    seen.regular = S_ISREG(st.st_mode);
    seen.link = link;
    seen.device = quint64(st.st_dev);
    seen.inode = quint64(st.st_ino);
    return seen;
}
