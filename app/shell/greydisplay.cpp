#include "app/shell/greydisplay.h"

#include "engine/TCMS.h"
#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/primitives/threads.h"

#include <algorithm>

namespace greydisplay {

bool toDisplay(TCMS& cms, const TPImage& im, const TPImage* source, std::vector<uint16_t>& samples, QImage& qim)
{
    cv::Mat luma;
    try {
        luma = TCMS::fullLuma(im);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    const int w = luma.cols, h = luma.rows;
    if (w < 1 || h < 1)
        return false;
    const cv::Mat* base =
        source && source != &im && source->m_Y.size() == luma.size() && source->m_halfY.empty() ? &source->m_Y : nullptr;
    // A reduced view is shown to the nearest level even where the save
    // takes levels down (the host's 8-bit road): its samples are means.
    const int half = cms.roundsDown() && im.m_dec > 1 ? 64 : 0;
    samples.resize(static_cast<size_t>(w) * h);
#pragma omp parallel for schedule(static) if (prim::worthThreads(4LL * w * h))
    for (int y = 0; y < h; ++y) {
        const uint16_t* l = luma.ptr<uint16_t>(y);
        const uint16_t* s = base ? base->ptr<uint16_t>(y) : nullptr;
        uint16_t* out = samples.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int v = s ? s[x] / 2 + (int(l[x]) - int(s[x])) / 2 : (l[x] + 1) / 2;
            out[x] = static_cast<uint16_t>(std::min(32767, std::max(0, v + half)));
        }
    }
    return cms.convertGreyPicture(samples.data(), 0, w, h, qim);
}

} // namespace greydisplay
