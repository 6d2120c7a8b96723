#include "engine/histogram.h"

#include "engine/trace.h"

#include "pixora/image/TPImage.h"
#include "pixora/image/resampling.h"
#include "pixora/masks/MHist.h"
#include "pixora/masks/THistDraw.h"

#include <vector>

QImage getHistogram(TPImage& im, int width, int height)
{
    if (width < 1 || height < 1) {
        FX_TRACE("no picture size") << width << height;
        return QImage();
    }
    THistDraw draw;
    draw.setHistSize(width, height);
    cv::Mat picture;
    draw.getHistMat(picture, im);
    QImage out(picture.cols, picture.rows, QImage::Format_RGB32);
    TPImage::RGBC3ToQImage(picture, out.bits(), picture.cols, picture.rows, out.bytesPerLine());
    return out;
}

bool getCMHistogram(TPImage& im, std::string& text)
{
    // An image computed at full resolution has no half luma: its own luma
    // halved to the colour planes' size stands in, so the three planes agree.
    cv::Mat halfY;
    if (!im.m_halfY.empty()) {
        halfY = im.m_halfY.clone();
    } else if (!im.m_Y.empty()) {
        halfY.create(im.m_Dr.size(), im.m_Y.type());
        downSize2X(im.m_Y, halfY, 2);
    }
    const std::vector<cv::Mat> planes{halfY, im.m_Dr.clone(), im.m_Db.clone()};
    MHist hist;
    hist.compute(planes);
    hist.save(text);
    return true;
}
