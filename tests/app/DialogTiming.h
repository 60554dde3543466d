#pragma once

#include "download/TransferTask.h"

namespace haulmark::test {

// The transfer's waits, short for tests.
inline TransferTiming QuickDialogTiming()
{
    TransferTiming timing;
    timing.queryDelaysMs = {0, 20, 20, 20};
    timing.retryDelaysMs = {50, 50};
    return timing;
}

}  // namespace haulmark::test
