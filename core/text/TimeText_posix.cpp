/*
 * Looks up the UTC offset through localtime_r, refusing moments that time_t cannot hold and
 * leaving offset untouched then.
 */
#include "core/text/TimeText.h"

#include <ctime>

bool LocalUtcOffset(qint64 secondsSinceEpoch, int& offset)
{
    const time_t t = time_t(secondsSinceEpoch);
    struct tm local;
    if (qint64(t) != secondsSinceEpoch || !localtime_r(&t, &local))
        return false;
    offset = int(local.tm_gmtoff);
    return true;
}
