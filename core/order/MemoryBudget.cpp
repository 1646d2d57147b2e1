/*
 * Derives the default row budget from the machine's physical memory.
 */
#include "core/order/MemoryBudget.h"

#include "core/os/ScratchFile.h"

#include <algorithm>

qint64 DefaultMemoryBudget()
{
    const quint64 quarter = PhysicalMemory() / 4;
    constexpr quint64 kLargest = 1ull << 30;
    // 2 GiB gives 512 MiB; a quarter of zero gets the cap.
    return qint64(quarter == 0 ? kLargest : std::min(quarter, kLargest));
}
