#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Parameters of the two effects of the stack, as one plain record passed by
// value. The same bytes travel in the exchange record, presets, the history
// and the host's scripting parameters, so the layout is fixed.
struct piParam {
    double fp[2][30];   // float slots: [effect position][slot]
    int32_t ip[2][6];   // group flags: [effect position][group], 1 enabled
};

static_assert(std::is_standard_layout<piParam>::value, "piParam must stay a plain record");
static_assert(sizeof(piParam) == 528, "piParam is 528 bytes");
static_assert(offsetof(piParam, ip) == 480, "group flags follow the 60 float slots");
