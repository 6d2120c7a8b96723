#pragma once
// The HSL effect's adjustment as a per-pixel rule: the chroma change meant
// for one pixel's own colour. Where that colour lies within noise of its
// neighbourhood's mean, the change is the one meant for the mean (pulled
// there gradually), as the effect's own half-resolution work calms the
// colours its range weights and gates read: in pale colours the noise swings
// the hue across a range's ramp, which a strong slider turns into speckle.
#include "pixora/effects/SelectiveColorFilter.h"
#include "pixora/image/TColourRule.h"

#include <cstdint>
#include <memory>
#include <vector>

class THslColourRule : public TColourRule {
public:
    using Params = SelectiveColorFilter::SelectiveColorParameters;
    using Overall = SelectiveColorFilter::OverallParameters;

    // filter: with its eight range tables built.
    THslColourRule(std::shared_ptr<const SelectiveColorFilter> filter, const Params& lum, const Params& sat,
                   const Params& hue, const Overall& overall);

    void chromaChange(int n, const uint16_t* Y, const uint16_t* Dr, const uint16_t* Db, const uint16_t* meanDr,
                      const uint16_t* meanDb, int* dRed, int* dBlue) const override;

private:
    std::shared_ptr<const SelectiveColorFilter> m_filter;
    Params m_lum, m_sat, m_hue;
    Overall m_overall;
    // Per hue code: whether some slider reaches a pixel of that hue.
    std::vector<uint8_t> m_reach;
};
