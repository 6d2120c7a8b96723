#pragma once
#include <string>

// A refusal of the exchange's segment layer, thrown by CKVIPC: the code
// (-1006 cannot create, -1000 cannot size, -1004 not ready; the run lock's
// own codes on the creator's side) and why, for the text the user sees.
struct SegmentError {
    int code;
    std::string why;
};
