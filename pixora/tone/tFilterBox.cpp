/*
 * Blurs an image plane by plane with repeated box means, trading resolution for speed when the
 * radius is large. The entry point checks the types, picks the shrink factor and the reduced
 * radius, and filterPlane then does the work for one plane after another. A stop from progress
 * ends the run at once.
 */
#include "pixora/tone/tFilterBox.h"

#include "pixora/primitives/boxfilter.h"

#include <opencv2/imgproc.hpp>

namespace {

// One plane: shrink, box passes, enlarge, store. False when progress says stop.
bool filterPlane(const TImage& in, TImage& out, int plane, int k, int r, int passes, TProgress* progress)
{
    const int width = in.m_size.width, height = in.m_size.height;
    cv::Mat cur = in.toMat(plane);
    if (k > 1) {
        cv::Mat small;
        cv::resize(cur, small, cv::Size(width / k, height / k), 0.0, 0.0, cv::INTER_LINEAR);
        cur = small;
    }
    for (int p = 0; p < passes; ++p) {
        cv::Mat padded;
        cv::copyMakeBorder(cur, padded, r, r, r, r, cv::BORDER_REFLECT_101);
        // A new matrix each pass: the input planes are never written.
        cv::Mat next(cur.rows, cur.cols, cur.type());
        // The view leaves out the border, but its r extra pixels on each side stay in memory
        // around it for the box to reach.
        prim::boxMean(padded(cv::Rect(r, r, cur.cols, cur.rows)), next, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(r, r));
        cur = next;
        if (progress && !progress->prog())
            return false;
    }
    if (k > 1) {
        cv::Mat full;
        cv::resize(cur, full, cv::Size(width, height), 0.0, 0.0, cv::INTER_LINEAR);
        cur = full;
    }
    // Stored only after the last pass, so a stop leaves this plane of out untouched.
    out.fromMat(cur, plane);
    return true;
}

} // namespace

bool tFilterBox(const TImage* in_p, TImage* out_p, int radius, int passes, TProgress* progress)
{
    if (in_p->type() != out_p->type())
        throw "tFilterBox - in_p->type() != out_p->type()";
    if (radius < 1 || passes < 1) {
        out_p->copyFrom(*in_p);
        return progress ? progress->prog() : true;
    }
    const int nPlanes = in_p->type() == TImage::Y ? 1 : in_p->type() == TImage::C ? 2 : 0;
    if (nPlanes == 0)
        throw "tFilterBox - type not supported";
    // Radius 53 keeps k = 1 and r = 53; radius 54 gives k = 2 and r = 27; radius 130 gives k = 3
    // and r = 43.
    const int k = static_cast<int>(static_cast<float>(radius) / 54.0f) + 1;
    const int r = radius / k;
    // The matrix library would throw past callers that catch texts.
    if (in_p->m_size.width / k < 1 || in_p->m_size.height / k < 1)
        throw "ERROR - tFilterBox - image smaller than the scale factor";
    for (int plane = 0; plane < nPlanes; ++plane)
        if (!filterPlane(*in_p, *out_p, plane, k, r, passes, progress))
            return false;
    return progress ? progress->prog() : true;
}
