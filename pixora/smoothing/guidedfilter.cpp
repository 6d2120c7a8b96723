/*
 * Runs a guided filter on whole planes of possibly different sizes. Both entry points crop
 * everything to the common top left region, convert the input and integer guides to float planes
 * of full scale 1.0, let setup fit the filter to them, and then evaluate it with the guide in its
 * original type straight into the output. The filter object carries the fit from setup to the
 * apply, so the two calls must stay in this order on the same object. Float work planes come from
 * one scratch block whose size is fixed up front.
 */
#include "pixora/smoothing/guidedfilter.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#include "pixora/primitives/workmem.h"
#include "pixora/smoothing/TGFilter.h"

namespace {

const char* const kYEmpty = "ERROR - filterGuidedByY - Guide or Input data can not be empty...";
const char* const kRgbTypes = "ERROR - filterGuidedByRGB - Guide data need to use same data type...";
const char* const kRgbInput = "ERROR - filterGuidedByRGB - Input data type is not supported...";

// Scale of a sample type to full scale 1.0, rounded to single precision.
float scaleOf(int type)
{
    if (type == CV_8UC1)
        return 1.f / 255.f;
    if (type == CV_16UC1)
        return 1.f / 65535.f;
    return 1.f;
}

bool isPlane(const cv::Mat& m) { return m.data && !m.empty(); }

// Re-creates out with in's size and type unless it already is so. A new
// output starts with the input outside `region`: only the region is
// filtered, and the rest must not be uninitialised memory.
void prepareOutput(cv::Mat& out, const cv::Mat& in, const cv::Rect& region)
{
    // A fitting output keeps its buffer, and its pixels outside the region keep their old values.
    if (out.dims <= 2 && out.size() == in.size() && out.type() == in.type() && out.data)
        return;
    out.create(in.size(), in.type());
    // The two strips cover the rest without overlap: for a 100x80 input and a 90x70 region, the
    // right strip is 10x80 and the bottom one 90x10.
    if (region.width < in.cols)
        in.colRange(region.width, in.cols).copyTo(out.colRange(region.width, in.cols));
    if (region.height < in.rows)
        in(cv::Rect(0, region.height, region.width, in.rows - region.height))
            .copyTo(out(cv::Rect(0, region.height, region.width, in.rows - region.height)));
}

// Float work planes of one size from the caller's kept plane scratch.
class WorkPlanes {
public:
    // One tall plane holds all work planes on top of each other. count must cover the number of
    // next() calls, or next() asks for rows past the end.
    WorkPlanes(cv::Size size, int count)
        : m_planes({prim::ScratchPlanes::PlaneShape{size.height * count, size.width, CV_32FC1}}), m_size(size), m_next(0)
    {
    }

    cv::Mat next()
    {
        // With height 70, the first call returns rows 0-69 and the second rows 70-139.
        const int k = m_next++;
        return m_planes[0].rowRange(m_size.height * k, m_size.height * (k + 1));
    }

private:
    prim::ScratchPlanes m_planes;
    cv::Size m_size;
    int m_next;
};

// The guide in the normalised float scale: float guides are used as they
// are; other types than 8-bit, 16-bit and float give an empty plane.
cv::Mat normalisedGuide(const cv::Mat& g, WorkPlanes& work)
{
    // Shares the caller's samples and takes no work plane, in step with copiesNeeded returning 0.
    if (g.type() == CV_32FC1)
        return g;
    if (g.type() != CV_8UC1 && g.type() != CV_16UC1)
        return cv::Mat();
    // n already has the right size and type, so convertTo writes into the scratch block instead of
    // allocating.
    cv::Mat n = work.next();
    g.convertTo(n, CV_32F, double(scaleOf(g.type())));
    return n;
}

int copiesNeeded(const cv::Mat& g) { return g.type() == CV_32FC1 ? 0 : 1; }

float secondsSince(std::clock_t start)
{
    // clock() counts processor time of the whole process, so work spread over threads adds up and
    // can exceed the elapsed time.
    const std::clock_t now = std::clock();
    return (static_cast<float>(now) - static_cast<float>(start)) / 1000000;
}

void timingLine(const char* what, std::clock_t start)
{
    const float s = secondsSince(start);
    std::cout << what << s << " s." << std::endl;
}

// Three-plane apply in the output's own type.
void applyThree(const TGFilter& f, const std::vector<cv::Mat>& guide, cv::Mat& out)
{
    // The output has the input's type, which filterGuidedByRGB has limited to three, so the last
    // branch means 8-bit.
    if (out.type() == CV_16UC1)
        f.proc16U(guide, out);
    else if (out.type() == CV_32FC1)
        f.gFc3_applyLoop32F(guide, out);
    else
        f.proc(guide, out);
}

} // namespace

void filterGuidedByY(cv::Mat& out, const cv::Mat& in, const cv::Mat& guide, int r, float eps, TGFilter* filter,
                     int passes)
{
    if (!isPlane(guide) || !isPlane(in))
        throw kYEmpty;
    // Planes may differ in size; only the part that both cover is filtered.
    const cv::Rect region(0, 0, std::min(guide.cols, in.cols), std::min(guide.rows, in.rows));
    prepareOutput(out, in, region);
    // Without a lent filter, a local one is made and released on return or on a throw.
    std::unique_ptr<TGFilter> own(filter ? nullptr : new TGFilter);
    TGFilter& f = filter ? *filter : *own;

    const cv::Mat guideView = guide(region), inView = in(region);
    cv::Mat outView = out(region);
    // One plane for the input P, plus one for the guide unless it is already float.
    WorkPlanes work(region.size(), 1 + copiesNeeded(guide));
    const std::vector<cv::Mat> norm = {normalisedGuide(guideView, work)};
    const std::vector<cv::Mat> view = {guideView};
    const double scale = scaleOf(in.type());
    cv::Mat P = work.next();
    // P is a separate float copy, so the input has been read before any output is written.
    inView.convertTo(P, CV_32F, scale);

    if (passes == 1) {
        std::clock_t t = std::clock();
        f.setup(norm, P, r, eps);
        timingLine("filterGuidedByY - guided filtering estimate - ", t);
        t = std::clock();
        f.proc(view, outView);
        timingLine("filterGuidedByY - guided filtering proc - ", t);
        return;
    }
    // The guide stays the same for each pass, while P is replaced by the result just written. With
    // passes at 0 or below nothing runs, and the output stays as prepareOutput left it.
    for (int k = 0; k < passes; ++k) {
        f.setup(norm, P, r, eps);
        f.proc(view, outView);
        // The input's scale also fits here because the output has the input's type.
        outView.convertTo(P, CV_32F, scale);
    }
}

void filterGuidedByRGB(cv::Mat& out, const cv::Mat& in, const cv::Mat& guide0, const cv::Mat& guide1,
                       const cv::Mat& guide2, int r, float eps, TGFilter* filter, int passes)
{
    if (guide0.type() != guide1.type() || guide0.type() != guide2.type())
        throw kRgbTypes;
    if (in.type() != CV_8UC1 && in.type() != CV_16UC1 && in.type() != CV_32FC1)
        throw kRgbInput;
    std::unique_ptr<TGFilter> own(filter ? nullptr : new TGFilter);
    TGFilter& f = filter ? *filter : *own;
    // The smallest width and height of the four planes bound the region, so no view reaches
    // outside its plane.
    const int w = std::min({guide0.cols, guide1.cols, guide2.cols, in.cols});
    const int h = std::min({guide0.rows, guide1.rows, guide2.rows, in.rows});
    const cv::Rect region(0, 0, std::max(w, 0), std::max(h, 0));
    prepareOutput(out, in, region);
    // Comes after prepareOutput, so the output has the input's size and type even when there is
    // nothing to filter.
    if (region.empty())
        return;

    const std::vector<cv::Mat> view = {guide0(region), guide1(region), guide2(region)};
    cv::Mat outView = out(region);
    const cv::Mat inView = in(region);
    // Up to four planes: P and three converted guides. Float guides need only P.
    WorkPlanes work(region.size(), 1 + 3 * copiesNeeded(guide0));
    std::vector<cv::Mat> norm;
    for (const cv::Mat& g : view)
        norm.push_back(normalisedGuide(g, work));
    const double scale = scaleOf(in.type());
    cv::Mat P = work.next();

    for (int k = 0; k < passes; ++k) {
        inView.convertTo(P, CV_32F, scale);
        std::clock_t t = std::clock();
        f.setup(norm, P, r, eps);
        timingLine("filterGuidedByRGB - guided filtering estimate - ", t);
        t = std::clock();
        applyThree(f, view, outView);
        timingLine("filterGuidedByRGB - guided filtering proc - ", t);
    }
}
