#pragma once

// How many threads read folders ahead of the walk: more while the walk waits on a device, fewer once
// the cache answers, where more threads only contend for the cores.

#include <algorithm>
#include <chrono>
#include <functional>

// What one period of the walk showed.
struct ReadingSample
{
    bool walkWaited = false; // the walk needed a folder the readers had not finished
    bool deviceRead = false; // blocks came from a device meanwhile
};

// The readers to run next, from least to most: doubled while the walk waits on reads, halved back
// when nothing came from a device. A walk that waits on warm folders is short of cores, not requests.
constexpr int NextReaderCount(int current, int least, int most, ReadingSample sample)
{
    if (sample.deviceRead && sample.walkWaited)
        return std::max(least, std::min(most, current * 2));
    if (!sample.deviceRead)
        return std::max(least, std::min(most, current / 2));
    return std::max(least, std::min(most, current));
}

// How often the readers are counted again, and what tells of a device's reads.
struct ReaderPacing
{
    std::chrono::microseconds period { 25'000 }; // long enough to see reads, short enough to grow early
    std::function<bool()> deviceRead; // since the last ask; empty: blocks the process read
};
