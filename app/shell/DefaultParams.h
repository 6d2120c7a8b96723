#pragma once
#include "app/exchange/piParam.h"

#include <cstring>

// The record a window starts from when no editor handed one over (the
// stand-alone roads, the host's run mode 4): every float slot 0, group flags
// 0..2 of both effects on and 3..5 off.
inline piParam defaultParams()
{
    piParam p;
    std::memset(&p, 0, sizeof p);
    for (int row = 0; row < 2; ++row)
        for (int g = 0; g < 3; ++g)
            p.ip[row][g] = 1;
    return p;
}
