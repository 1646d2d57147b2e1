#pragma once

// Folder permissions that stop the test process itself, also when the tests run as root.

#include <sys/fsuid.h>
#include <unistd.h>

// Runs job on the calling thread with the file-system rights of nobody when running as root (the
// file-system ids are per thread, and root's overriding capabilities go with them), as it is
// otherwise. False, without running job, when root cannot give its rights up.
template<typename Job> bool AsNobody(Job job)
{
    if (::geteuid() != 0) {
        job();
        return true;
    }
    constexpr uid_t kNobody = 65534;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    // An invalid id changes nothing and returns the one in force.
    const bool dropped = ::setfsuid(uid_t(-1)) == kNobody && ::setfsgid(gid_t(-1)) == kNobody;
    if (dropped)
        job();
    ::setfsuid(0);
    ::setfsgid(0);
    return dropped;
}
