#pragma once

// How much memory the ordered rows may hold before sorted runs go to a scratch file.

#include "core/model/TableRequest.h"

// The memory a table's rows may take when the request names none: a quarter of the machine's, at
// most 1 GiB.
qint64 DefaultMemoryBudget();

// The request's budget, or the default.
inline qint64 MemoryBudgetOf(const TableRequest& request)
{
    return request.memoryBudget > 0 ? request.memoryBudget : DefaultMemoryBudget();
}
