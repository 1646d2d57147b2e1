#pragma once

// The kernel's own file systems: what they hold describes the running system, and their links lead
// into processes' descriptors and back into the tree, so a walk from elsewhere does not follow them;
// their files have no content to certify, and reading some (the kernel log) takes it from others.

#include <linux/magic.h>
#include <optional>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unordered_map>

inline bool IsKernelFileSystemType(unsigned long type)
{
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case NSFS_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
        return true;
    default:
        return false;
    }
}

// Asked once per device: links are few, but a folder of them would otherwise cost a call each.
class KernelFileSystems
{
public:
    // Whether device is known to be a kernel file system; nothing while it was never asked.
    std::optional<bool> known(dev_t device) const
    {
        const auto found = m_known.find(device);
        return found == m_known.end() ? std::nullopt : std::optional<bool>(found->second);
    }

    // Asks fd, which lies on device, once per device.
    bool contains(int fd, dev_t device)
    {
        if (const std::optional<bool> kernel = known(device))
            return *kernel;
        struct statfs fs;
        const bool kernel = ::fstatfs(fd, &fs) == 0 && IsKernelFileSystemType(static_cast<unsigned long>(fs.f_type));
        m_known.emplace(device, kernel);
        return kernel;
    }

private:
    std::unordered_map<dev_t, bool> m_known;
};
