#pragma once
// One queued brush-mask command; owns its parameter record.
#include "pixora/masks/TMaskParam.h"

struct TMaskCmd {
    TMaskCmd(int code, TMaskParam* param) : m_code(code), m_param_p(param) {}
    ~TMaskCmd() { delete m_param_p; }
    TMaskCmd(const TMaskCmd&) = delete;
    TMaskCmd& operator=(const TMaskCmd&) = delete;

    int m_code;             // TDrawMask::MASK_CMD
    TMaskParam* m_param_p;  // null for codes without parameters
};
