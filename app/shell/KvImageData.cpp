/*
 * Turns caller-owned planes into a source image set, runs the effect chain over chosen views of it
 * and converts the results for display. setup must succeed first, since it fills the source set,
 * m_image and the thumbnail regions that later calls read. Slots note the wanted views in
 * m_requests and the kind of run in m_final; doProc then cuts the preview region and starts the
 * chain. Changed outputs come back through onOutputChanged, which picks a display road and emits
 * updateView. doProcImage goes its own way, composing the full-size result into the caller's
 * planes.
 */
#include "app/shell/KvImageData.h"

#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvTrace.h"
#include "app/shell/ParamHistory.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/greydisplay.h"
#include "engine/TFxCommonData.h"
#include "engine/TfxStack.h"
#include "engine/histogram.h"
#include "pixora/image/TUid.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

QDebug trace(const char* function, int line, const char* text)
{
    QDebug d = qDebug();
    // Only the trace message goes out unquoted; quoting is on again for the values a caller
    // streams after it.
    d.noquote() << QString::fromStdString(KvTrace::traceMsg(function, line, text));
    d.quote();
    return d;
}

#define KV_TRACE(text) trace(__func__, __LINE__, text)

} // namespace

KvImageData::KvImageData(KvImageDataHost* mainWindow, TfxStack* tfxStack, QObject* parent)
    : QObject(parent), m_tfxStack_p(tfxStack), m_grey(false), m_inputShown(false), m_histogram(false), m_final(false), m_commonData_p(nullptr),
      m_planes_p{nullptr, nullptr, nullptr}, m_rowBytes(0), m_width(0), m_height(0), m_applyCount(0),
      m_viewMode(kViewProcessed), m_viewDec(1), m_mainWindow_p(mainWindow), m_history_p(nullptr)
{
    if (tfxStack)
        connect(tfxStack, &TFx::outputChanged, this, &KvImageData::onOutputChanged);
}

KvImageData::~KvImageData()
{
    delete m_history_p;
    m_history_p = nullptr;
    dropSource();
}

// A second call returns at once because the pointer is null by then. The effects are detached
// before the delete, and only when the shared TFx pointer still names this set; one installed
// elsewhere stays.
void KvImageData::dropSource()
{
    if (!m_commonData_p)
        return;
    // Effects must not keep reading a source set that is gone.
    if (TFx::m_commonData_p == m_commonData_p) {
        if (m_tfxStack_p)
            m_tfxStack_p->setCommonData(nullptr);
        TFx::m_commonData_p = nullptr;
    }
    delete m_commonData_p;
    m_commonData_p = nullptr;
    m_composer.reset();
    m_image = QImage();
}

namespace {

// Compares just the pixels of each row, so padding may differ: with a width of 100 and 256 bytes a
// row, 200 bytes count and 56 are ignored. The first differing row ends the scan.
bool samePlanes(unsigned short* const* planes, int rowBytes, int w, int h)
{
    const size_t bytes = 2 * static_cast<size_t>(w);
    for (int y = 0; y < h; ++y) {
        const char* row[3];
        for (int c = 0; c < 3; ++c)
            row[c] = reinterpret_cast<const char*>(planes[c]) + static_cast<size_t>(y) * rowBytes;
        if (std::memcmp(row[0], row[1], bytes) != 0 || std::memcmp(row[0], row[2], bytes) != 0)
            return false;
    }
    return true;
}

// Each row is written by one thread and read from plane 0 alone, so the loop needs no locking. Row
// padding is left untouched.
void copyPlane0(unsigned short* const* planes, int rowBytes, int w, int h)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * rowBytes;
        const char* from = reinterpret_cast<const char*>(planes[0]) + at;
        for (int c = 1; c < 3; ++c)
            std::memcpy(reinterpret_cast<char*>(planes[c]) + at, from, 2 * static_cast<size_t>(w));
    }
}

} // namespace

int KvImageData::setup(int width, int height, unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes,
                       int imageMode)
{
    // composedGrey reads both flags, so they are set afresh before anything below chooses between
    // the grey and the colour road.
    m_grey = isGrayImageMode(imageMode);
    m_neutral = false;
    m_planes_p[0] = reinterpret_cast<unsigned short*>(p0);
    m_planes_p[1] = reinterpret_cast<unsigned short*>(p1);
    m_planes_p[2] = reinterpret_cast<unsigned short*>(p2);
    m_rowBytes = rowBytes;
    m_width = width;
    m_height = height;
    // The 2LL widens the product, so a huge width cannot overflow int before the comparison. A row
    // of 100 pixels needs at least 200 bytes.
    if (!p0 || !p1 || !p2 || width < 1 || height < 1 || rowBytes < 2LL * width || !m_tfxStack_p) {
        KV_TRACE("no picture to set up:") << width << height << rowBytes;
        dropSource();
        return -1;
    }

    const ICCInfo icc = m_mainWindow_p ? m_mainWindow_p->getICCInfo() : ICCInfo{nullptr, 0, nullptr, 0};
    // Both profiles go in before the source is built, because the set-up and the display
    // conversions below work through m_cms. Without a host they are null.
    m_cms.setQImageICC(icc.displayIcc_p, icc.displayIccSize);
    m_cms.setPImageICC(icc.srcIcc_p, icc.srcIccSize);
    // The display shows the levels the save will write: both roads round
    // 8-bit results to the nearest level.
    const bool eight = imageMode == kImageModeGray8 || imageMode == kImageModeColor8 || imageMode == kImageModeFile8;
    m_cms.setPictureBits(eight ? 8 : 16);

    KV_TRACE("Before creating CommonData");
    dropSource();
    m_commonData_p = new TFxCommonData(this);
    m_tfxStack_p->setCommonData(m_commonData_p);
    KV_TRACE("Before setup CommonData");
    // The source is built from a copy: the caller's planes keep the input,
    // which the render gives back wherever no effect changed anything.
    bool built = false;
    // A colour document whose three planes agree is composed as a grey one:
    // the working space's round trip would tint it by a few levels, which
    // colour sliders then pick up.
    m_neutral = !m_grey && samePlanes(m_planes_p, m_rowBytes, m_width, m_height);
    // The grey road reads plane 0 only. If keep returns null, built stays false and the call ends
    // as a failed set-up.
    if (composedGrey()) {
        built = m_composer.loadGrey(m_planes_p[0], m_rowBytes, m_width, m_height,
                                    *sourceSet()->m_cims[TIm::FULLIMAGE]);
    } else if (unsigned short** kept = m_composer.keep(m_planes_p, m_rowBytes, m_width, m_height)) {
        built = m_commonData_p->setup(kept, 0, m_width, m_height, &m_cms);
    }
    KV_TRACE("After setup CommonData");
    if (!built) {
        KV_TRACE("source set not built");
        dropSource();
        return -1;
    }
    TIm* src = sourceSet();
    // The picture as its own profile shows it, not after the working
    // space's round trip: the original view and the full-size preview
    // start from it.
    m_inputShown = composedGrey() ? m_cms.convertGreyPicture(m_planes_p[0], m_rowBytes, m_width, m_height, m_image)
                                  : m_cms.convertPicture(m_planes_p, m_rowBytes, m_width, m_height, m_image);
    // Cached display data belongs to the previous picture; resetting the id makes shownQuickly
    // convert its source again.
    m_sourceShownId = -1;
    for (ReducedView& v : m_reduced)
        v.clear();
    m_previewQuick = false;
    m_thumbQuick = false;
    // Without a usable profile conversion, m_image comes from the source set. m_inputShown then
    // stays false, which turns off the full-size and reduced picture roads.
    if (!m_inputShown)
        toDisplay(src->m_cims[TIm::FULLIMAGE], m_image);

    m_presetThumbRoi = presetThumbRegion(width, height);
    src->updateCIms(TIm::PRESETTHUMB, m_presetThumbRoi);

    // A new history for each picture keeps undo from bringing back records made on the previous
    // one.
    delete m_history_p;
    m_history_p = new ParamHistory(m_mainWindow_p);

    m_previewRoi = TRoi();
    m_loupeRoi = TRoi();

    m_thumbRoi = thumbRegion(width, height);
    // Both thumbnail regions are cut here, so withPictures finds pixels for them from the first
    // request on.
    src->updateCIms(TIm::THUMBNAIL, m_thumbRoi);

    m_requests.clear();
    m_histogram = false;
    return 0;
}

// This and the three methods below give fixed answers; being virtual, they can be replaced in a
// subclass.
bool KvImageData::doPreProc()
{
    return true;
}

bool KvImageData::needsPostProcess()
{
    return false;
}

void KvImageData::doPostProcess(unsigned char*, int, int, int)
{
}

bool KvImageData::isPlanarProcessingMode()
{
    return false;
}

// --- Helpers ----------------------------------------------------------------

TRoi KvImageData::thumbRegion(int w, int h)
{
    // The smaller ratio counts, so a picture of at least 324 x 243 does not shrink below that
    // size: 6000 x 4000 gives min(18, 16) = 16 and a region of 375 x 250. Smaller pictures keep a
    // divisor of 1.
    const int d = std::min(32, std::max(1, std::min(w / 324, h / 243)));
    return TRoi(w / d, h / d, 0, 0, d);
}

TRoi KvImageData::presetThumbRegion(int w, int h)
{
    // Here the larger ratio counts, with its fraction cut off: 6000 x 4000 gives 10 and 600 x 400,
    // while 1000 x 700 gives 1 and stays at full size.
    const int d = std::min(32, std::max(1, static_cast<int>(std::max(w / 600.0, h / 600.0))));
    return TRoi(w / d, h / d, 0, 0, d);
}

bool KvImageData::busy() const
{
    // The stack is held in a QPointer, so one that was destroyed reads as null and counts as idle.
    return m_tfxStack_p && m_tfxStack_p->isBusy();
}

TIm* KvImageData::sourceSet() const
{
    return m_commonData_p ? m_commonData_p->m_im_p : nullptr;
}

const TPImage* KvImageData::sourceImage(TIm::CImId cid) const
{
    const TIm* src = sourceSet();
    return src ? src->m_cims[cid] : nullptr;
}

const TPImage* KvImageData::outputImage(TIm::CImId cid) const
{
    return m_tfxStack_p ? m_tfxStack_p->outImagePtr()->m_cims[cid] : nullptr;
}

TRoi KvImageData::viewRoi() const
{
    // Only the size is divided; the origin stays in full-size pixels. A view of 1000 x 600 at
    // (200, 100) with a divisor of 2 becomes 500 x 300, still at (200, 100).
    const int d = std::max(1, m_viewDec);
    return TRoi(m_viewRect.width() / d, m_viewRect.height() / d, m_viewRect.x(), m_viewRect.y(), d);
}

QRect KvImageData::roiRect(const TRoi& roi)
{
    // Position and size are in different scales when the decimation is above 1, so a receiver
    // needs dec to relate them.
    return QRect(roi.x, roi.y, roi.w, roi.h);
}

QSet<TIm::CImId> KvImageData::withPictures(const QSet<TIm::CImId>& ids) const
{
    const TIm* src = sourceSet();
    QSet<TIm::CImId> kept;
    for (TIm::CImId c : ids) {
        // Without a source set nothing passes, and the result is empty.
        if (src && !src->bEmpty(c))
            kept.insert(c);
    }
    if (kept.size() != ids.size())
        KV_TRACE("views without a region left out:") << ids.size() - kept.size();
    return kept;
}

void KvImageData::applyRegion(TIm::CImId cid, const TRoi& roi)
{
    TIm* src = sourceSet();
    if (!src)
        return;
    // Nothing is queued: the source image stays as it was, and the caller has to ask again after
    // the run.
    if (busy()) {
        KV_TRACE("busy: region kept for now") << static_cast<int>(cid);
        return;
    }
    src->updateCIms(cid, roi);
}

const QImage& KvImageData::toDisplay(const TPImage* im, QImage& kept, const TPImage* src)
{
    // An image shared with a receiver is not detached. Letting go of it leaves the receiver's
    // pixels alone and spares a deep copy of pixels that are about to be overwritten.
    if (!kept.isDetached())
        kept = QImage();
    // A missing image or a failed conversion ends as a null QImage, which callers test for.
    if (!im || !(composedGrey() ? greydisplay::toDisplay(m_cms, *im, src, m_greyRows, kept) : m_cms.convert(*im, kept)))
        kept = QImage();
    return kept;
}

bool KvImageData::fullSizeRect(const TPImage* im, QRect& rect) const
{
    // The containment test below guards the pointer arithmetic in shownQuickly, which reads
    // m_image at this rectangle without further checks.
    if (!m_inputShown || !im || im->m_dec != 1 || im->m_Y.empty() || m_image.isNull())
        return false;
    rect = QRect(im->m_roiX, im->m_roiY, im->m_Y.cols, im->m_Y.rows);
    return m_image.rect().contains(rect);
}

ReducedView* KvImageData::reducedFor(const TPImage* src)
{
    const TIm* set = sourceSet();
    if (!m_inputShown || composedGrey() || !src || !set || src->m_dec < 2)
        return nullptr;
    const TIm::CImId views[3] = {TIm::PREVIEWROI, TIm::THUMBNAIL, TIm::PRESETTHUMB};
    for (int k = 0; k < 3; ++k) {
        // The view is found by pointer identity, and its place in the list selects its slot in
        // m_reduced, so the two orders must agree. The loupe is not listed and gets null.
        if (set->m_cims[views[k]] != src)
            continue;
        // Input rows are asked of the composer, since the planes themselves may already hold the
        // result of an earlier doProcImage.
        const ReducedView::InputRow input = [this](int c, int y) {
            return m_composer.inputRow(m_planes_p, m_rowBytes, c, y);
        };
        return m_reduced[k].prepare(input, m_width, m_height, *src, m_cms) ? &m_reduced[k] : nullptr;
    }
    return nullptr;
}

const ReducedView* KvImageData::presetThumbBase()
{
    return reducedFor(sourceImage(TIm::PRESETTHUMB));
}

const QImage& KvImageData::shownReduced(const TPImage* out, const TPImage* src, ReducedView& base, QImage& kept,
                                        bool exact)
{
    if (!kept.isDetached())
        kept = QImage();
    // A failed exact composition falls through to the quick form below.
    if (exact && base.composeExactly(*out, *src, m_cms, kept))
        return kept;
    // Where the sizes disagree the plain conversion stands.
    const QImage& image = toDisplay(out, kept);
    // The reference returned by toDisplay is kept itself, so addChange edits the very pixels that
    // are returned.
    if (!image.isNull())
        base.addChange(kept);
    return kept;
}

const QImage& KvImageData::shownInput(const TPImage* src, QImage& kept)
{
    QRect rect;
    if (const ReducedView* base = reducedFor(src)) {
        // QImage assignment shares pixels instead of copying them; the isDetached tests stop a
        // later conversion from writing into the base's picture.
        kept = base->picture();
        return kept;
    }
    if (!fullSizeRect(src, rect))
        return toDisplay(src, kept);
    kept = m_image.copy(rect);
    return kept;
}

// Tries the roads in a fixed order: grey composition, reduced view, then full size. The exact and
// quick full-size forms combine output and source pixel by pixel, so their sizes must agree;
// otherwise the output is converted as it is.
const QImage& KvImageData::shownOutput(const TPImage* out, const TPImage* src, QImage& kept, bool exact)
{
    QRect rect;
    if (composedGrey())
        return toDisplay(out, kept, src);
    if (ReducedView* base = out && out->m_dec > 1 ? reducedFor(src) : nullptr)
        return shownReduced(out, src, *base, kept, exact);
    if (!fullSizeRect(src, rect) || !out || out->m_dec != 1 || out->m_Y.size() != src->m_Y.size())
        return toDisplay(out, kept);
    return exact ? shownExactly(out, src, rect, kept) : shownQuickly(out, src, rect, kept);
}

const QImage& KvImageData::shownExactly(const TPImage* out, const TPImage* src, const QRect& rect, QImage& kept)
{
    // What OK writes for these pixels, shown as the picture's profile shows it.
    if (!kept.isDetached())
        kept = QImage();
    unsigned short* region[3];
    if (!m_composer.composeRegion(*out, *src, m_cms, m_planes_p, m_rowBytes, m_region))
        return toDisplay(out, kept);
    // The pointers are taken after composeRegion, because filling the vectors can move their
    // storage.
    for (int c = 0; c < 3; ++c)
        region[c] = reinterpret_cast<unsigned short*>(m_region[c].data());
    if (!m_cms.convertPicture(region, 0, rect.width(), rect.height(), kept))
        return toDisplay(out, kept);
    return kept;
}

const QImage& KvImageData::shownQuickly(const TPImage* out, const TPImage* src, const QRect& rect, QImage& kept)
{
    const QImage& image = toDisplay(out, kept);
    if (image.isNull())
        return image;
    // While the source's id and rectangle stay the same, its conversion is reused and a slider
    // move converts the output alone. The id is cleared first, so a failed conversion leaves no
    // cache entry that looks valid.
    if (m_sourceShownId != src->m_uid->id() || m_sourceShownRect != rect) {
        m_sourceShownId = -1;
        if (!m_cms.convert(*src, m_sourceShown))
            return image;
        m_sourceShownId = src->m_uid->id();
        m_sourceShownRect = rect;
    }
    // The picture plus what the effects changed in the display: pixels no
    // effect touched show the picture itself, changed ones within a few
    // levels of what OK writes.
    const uchar* in = m_image.constBits() + static_cast<size_t>(rect.y()) * m_image.bytesPerLine() + 4 * rect.x();
    // The start address counts 4 bytes a pixel: x = 10 and y = 2 with 400 bytes a line begin at
    // byte 840. A picture level of 100, with the source shown as 98 and the output as 110, comes
    // to about 112.
    ReducedView::addChangeRows(in, m_image.bytesPerLine(), m_sourceShown.constBits(), m_sourceShown.bytesPerLine(),
                               kept.bits(), kept.bytesPerLine(), rect.width(), rect.height());
    return kept;
}

QImage& KvImageData::unheld(QImage (&pair)[2])
{
    // Null or detached means no receiver shares the pixels. If both are held, the first is
    // returned, and the display functions drop their hold on it before writing.
    auto free = [](const QImage& im) { return im.isNull() || im.isDetached(); };
    return free(pair[0]) || !free(pair[1]) ? pair[0] : pair[1];
}

// Starts no run; it converts the images already present and labels them with the region stored for
// the last processed preview.
void KvImageData::emitPreview(bool processed, const char* mode)
{
    TIm* src = sourceSet();
    const TPImage* source = src ? src->m_cims[TIm::PREVIEWROI] : nullptr;
    QImage& kept = unheld(m_previewImages);
    const QImage& image =
        processed ? shownOutput(outputImage(TIm::PREVIEWROI), source, kept) : shownInput(source, kept);
    QRect rect = roiRect(m_previewRoi);
    emit updateView(rect, m_previewRoi.dec, image, QString::fromLatin1(mode));
}

void KvImageData::buildRequests(const QStringList& viewsToUpd)
{
    KV_TRACE("Views To Update:") << viewsToUpd;
    m_requests = {TIm::PREVIEWROI};
    m_histogram = false;
    if (viewsToUpd.contains(QStringLiteral("LOUPEROI")))
        m_requests.insert(TIm::LOUPEROI);
    if (viewsToUpd.contains(QStringLiteral("THUMBNAIL")))
        m_requests.insert(TIm::THUMBNAIL);
    // The histogram is drawn from the thumbnail output, so that view must be computed too. If both
    // are asked for, onOutputChanged sends the histogram and no thumbnail.
    if (viewsToUpd.contains(QStringLiteral("HISTOGRAM"))) {
        m_histogram = true;
        m_requests.insert(TIm::THUMBNAIL);
    }
}

// --- Requests ---------------------------------------------------------------

void KvImageData::onParamChanging(int currTfx, const QStringList& viewsToUpd)
{
    buildRequests(viewsToUpd);
    if (m_tfxStack_p)
        m_tfxStack_p->setCurrentTfx(currTfx);
    m_final = false;
    // A move that arrives during a run starts nothing and is not queued; a later move or the
    // release asks again.
    if (!busy())
        doProc();
}

void KvImageData::onParamChanged(const QStringList& viewsToUpd)
{
    buildRequests(viewsToUpd);
    m_final = true;
    if (m_tfxStack_p)
        m_tfxStack_p->cancelProc();
    // The short delay returns control to the event loop so the cancelled run can wind down; if it
    // is still busy by then, doProc keeps retrying.
    QTimer::singleShot(10, this, &KvImageData::doProc);
}

void KvImageData::onMaskChanging(int currTfx)
{
    if (!m_tfxStack_p)
        return;
    m_tfxStack_p->setCurrentTfx(currTfx);
    m_requests = {TIm::PREVIEWROI};
    // Runs the current effect on the preview region as last cut; a refused run is not tried again
    // here.
    m_tfxStack_p->procCurrentTFx(withPictures(m_requests));
}

void KvImageData::onMaskChanged()
{
    onViewChanged(QStringLiteral("afterImage"));
}

void KvImageData::doProc()
{
    if (!m_tfxStack_p)
        return;
    // A refused request keeps the preview region as it is: the running work
    // may still be reading it.
    if (busy()) {
        // setup empties m_requests, so a timer left over from the previous picture stops polling
        // here.
        if (m_requests.contains(TIm::PREVIEWROI))
            QTimer::singleShot(100, this, &KvImageData::doProc);
        return;
    }
    // Applied also when the region is unchanged: an unprocessed view may
    // have cut another region into the source since (a no-op otherwise).
    if (m_requests.contains(TIm::PREVIEWROI)) {
        m_previewRoi = viewRoi();
        applyRegion(TIm::PREVIEWROI, m_previewRoi);
    }
    const QSet<TIm::CImId> ids = withPictures(m_requests);
    // A final request runs the chain through procOutput, a moving slider just the current effect.
    const bool done = m_final ? m_tfxStack_p->procOutput(ids) : m_tfxStack_p->procCurrentTFx(ids);
    // A refusal because the chain is busy is retried. A run that failed or was cancelled leaves it
    // idle and is not, which avoids an endless loop.
    if (!done && busy() && m_requests.contains(TIm::PREVIEWROI))
        QTimer::singleShot(100, this, &KvImageData::doProc);
    // A final run that found the preview up to date still owes its exact form.
    if (done && m_final && m_previewQuick && ids.contains(TIm::PREVIEWROI))
        onOutputChanged(TIm::PREVIEWROI);
    // The histogram has no quick form, so it owes no second pass.
    if (done && m_final && m_thumbQuick && ids.contains(TIm::THUMBNAIL) && !m_histogram)
        onOutputChanged(TIm::THUMBNAIL);
}

void KvImageData::onViewChanged(const QString& previewMode)
{
    KV_TRACE("preview mode") << previewMode;
    const TRoi roi = viewRoi();
    if (previewMode == QLatin1String("beforeImage")) {
        // The running work may still read the source's preview image: cut
        // the new region once it is done rather than show a stale one.
        if (busy()) {
            // The repeated call reads viewRoi again, so the view as it stands then is what gets
            // cut. With this object as context, the timer dies with it.
            QTimer::singleShot(100, this, [this] { onViewChanged(QStringLiteral("beforeImage")); });
            return;
        }
        applyRegion(TIm::PREVIEWROI, roi);
        TIm* src = sourceSet();
        const QImage& image = shownInput(src ? src->m_cims[TIm::PREVIEWROI] : nullptr, unheld(m_previewImages));
        QRect rect = roiRect(roi);
        emit updateView(rect, roi.dec, image, previewMode);
    } else if (previewMode == QLatin1String("afterImage")) {
        m_requests = {TIm::PREVIEWROI};
        m_final = true;
        if (m_tfxStack_p)
            m_tfxStack_p->cancelProc();
        QTimer::singleShot(10, this, &KvImageData::doProc);
    }
}

void KvImageData::onViewModeChanged(int mode)
{
    qDebug() << "mode =" << mode << ", m_viewMode =" << m_viewMode;
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    if (mode == kViewProcessed) {
        // If the view has not moved since the last processed preview, its output is shown again
        // without a run.
        if (viewRoi() == m_previewRoi)
            emitPreview(true, "afterImage");
        else
            onViewChanged(QStringLiteral("afterImage"));
    } else if (mode == kViewOriginal) {
        emitPreview(false, "beforeImage");
    } else {
        onViewChanged(QStringLiteral("beforeImage"));
    }
}

// Unlike onViewModeChanged, this neither records the mode nor starts a run, and modes other than
// these two emit nothing.
void KvImageData::updateViewNoCompute(int mode)
{
    if (mode == kViewProcessed) {
        emitPreview(true, "afterImage");
    } else if (mode == kViewOriginal) {
        emitPreview(false, "beforeImage");
    }
}

void KvImageData::onOutputChanged(int cid)
{
    KV_TRACE("CImId") << cid;
    switch (cid) {
    case TIm::PREVIEWROI: {
        // While a slider moves the quick composition keeps up; the final
        // run shows the result exactly.
        const QImage& image = shownOutput(outputImage(TIm::PREVIEWROI), sourceImage(TIm::PREVIEWROI),
                                          unheld(m_previewImages), m_final);
        // Noted before the null check, so doProc knows which form was last attempted.
        m_previewQuick = !m_final;
        if (image.isNull()) {
            qDebug() << "KvImageData::onOutputChanged, Error: output image is null!";
            return;
        }
        QRect rect = roiRect(m_previewRoi);
        emit updateView(rect, m_previewRoi.dec, image, QStringLiteral("PREVIEWROI"));
        break;
    }
    case TIm::LOUPEROI:
        // The loupe takes the default exact form even while a slider moves.
        emit updateView(shownOutput(outputImage(TIm::LOUPEROI), sourceImage(TIm::LOUPEROI), unheld(m_loupeImages)),
                        QStringLiteral("LOUPEROI"));
        break;
    case TIm::THUMBNAIL:
        if (m_histogram) {
            const TPImage* im = outputImage(TIm::THUMBNAIL);
            // The cast is needed because getHistogram takes a non-const reference. An empty output
            // gives a null image.
            const QImage hist = im && !im->m_Y.empty() ? getHistogram(const_cast<TPImage&>(*im), 256, 192) : QImage();
            emit updateView(hist, QStringLiteral("HISTOGRAM"));
        } else {
            // Quick while a slider moves, as the preview.
            emit updateView(
                shownOutput(outputImage(TIm::THUMBNAIL), sourceImage(TIm::THUMBNAIL), unheld(m_thumbImages), m_final),
                QStringLiteral("THUMBNAIL"));
            m_thumbQuick = !m_final;
        }
        break;
    default:
        break;
    }
}

// --- Renders ----------------------------------------------------------------

int KvImageData::doProcImage(bool final)
{
    if (!m_tfxStack_p || !sourceSet())
        return -1;
    // The memory is released before the run, so a final render that fails also leaves m_image
    // null. fullSizeRect then refuses, and setInRectDec clips rectangles to nothing.
    if (final) {
        // The window closes after the final render: the full-size display
        // picture and the rows kept for quick view cuts make room for it.
        m_image = QImage();
        for (ReducedView& v : m_reduced)
            v.clear();
        sourceSet()->dropKeptRows();
    }
    // A cancelled or failed run leaves a stale or partial output behind.
    if (!m_tfxStack_p->procOutput({TIm::FULLIMAGE})) {
        KV_TRACE("full-size render did not finish");
        return -1;
    }
    const TPImage* out = outputImage(TIm::FULLIMAGE);
    if (!out || out->m_Y.cols < 1 || out->m_Y.rows < 1)
        return -1;
    // Until this point the caller's planes are unchanged, so the earlier returns leave the input
    // in place.
    const bool written = composedGrey()
        ? m_composer.composeGrey(*out, m_planes_p[0], m_rowBytes)
        : m_composer.compose(*out, *sourceSet()->m_cims[TIm::FULLIMAGE], m_cms, m_planes_p, m_rowBytes);
    if (!written)
        return -1;
    // The grey composition wrote plane 0 only. A colour document with equal planes needs the
    // result in all three, while a grey document is carried by plane 0 alone.
    if (m_neutral)
        copyPlane0(m_planes_p, m_rowBytes, m_width, m_height);
    if (!final) {
        ++m_applyCount;
        emit applyDone(m_applyCount);
    }
    return 0;
}

QImage KvImageData::getHistViewImage(int w, int h)
{
    applyRegion(TIm::THUMBNAIL, m_thumbRoi);
    if (m_tfxStack_p)
        m_tfxStack_p->procOutput({TIm::THUMBNAIL});
    // From here on thumbnail changes are reported as histograms, until setup or buildRequests sets
    // the flag anew.
    m_histogram = true;
    const TPImage* im = outputImage(TIm::THUMBNAIL);
    if (!im || im->m_Y.empty())
        return QImage();
    return getHistogram(const_cast<TPImage&>(*im), w, h);
}

QImage KvImageData::getLoupeViewImage(const QRect& rect)
{
    if (!rect.isNull()) {
        m_loupeRoi = TRoi(rect.width(), rect.height(), rect.x(), rect.y(), 1);
    } else {
        // Centres the loupe in the view: for 1000 x 600 at (100, 50), x = 100 + 338 = 438 and y =
        // 50 + 178 = 228, with halves cut off.
        int x = m_viewRect.x() + (m_viewRect.width() - 324) / 2;
        int y = m_viewRect.y() + (m_viewRect.height() - 243) / 2;
        int w = 324;
        int h = 243;
        if (x < 0) {
            w = m_image.width();
            x = 0;
        }
        if (y < 0) {
            h = m_image.height();
            y = 0;
        }
        m_loupeRoi = TRoi(w, h, x, y, 1);
    }
    applyRegion(TIm::LOUPEROI, m_loupeRoi);
    if (m_tfxStack_p)
        m_tfxStack_p->procOutput({TIm::LOUPEROI});
    // A local image keeps the result apart from the pair that the view updates take turns with.
    QImage image;
    return shownOutput(outputImage(TIm::LOUPEROI), sourceImage(TIm::LOUPEROI), image);
}

QImage KvImageData::procPresetThumbView(piParam params)
{
    KV_TRACE("Start");
    if (!m_tfxStack_p || busy() || !m_mainWindow_p)
        return QImage();
    // The early return above comes before any parameter is touched. From here to the restoring
    // call there must be no other way out, or the effects would keep the preset's values.
    const piParam saved = m_mainWindow_p->getParamsFromTfxStack();
    m_mainWindow_p->setParamsForTFxs(params);
    m_tfxStack_p->procOutput({TIm::PRESETTHUMB});
    QImage image;
    // As the parallel workers make it: the quick form, no composition.
    const TPImage* out = outputImage(TIm::PRESETTHUMB);
    // A small picture can have a preset region at decimation 1, such as 1000 x 700, and then takes
    // the plain conversion.
    if (out && out->m_dec > 1)
        shownOutput(out, sourceImage(TIm::PRESETTHUMB), image, false);
    else
        toDisplay(out, image, sourceImage(TIm::PRESETTHUMB));
    m_mainWindow_p->setParamsForTFxs(saved);
    return image;
}

// --- History and view rectangle -------------------------------------------

void KvImageData::historyRequest(int cmd)
{
    if (m_history_p) {
        switch (cmd) {
        case 0:
            m_history_p->clearAll();
            break;
        case 1:
            if (m_mainWindow_p)
                m_history_p->add(m_mainWindow_p->currentParams());
            break;
        case 2:
            m_history_p->undo();
            break;
        case 3:
            m_history_p->redo();
            break;
        default:
            break;
        }
    }
    // Unknown commands change nothing but still send the status; with no history it is 0.
    emit historyStatusChange(m_history_p ? m_history_p->status() : 0);
}

void KvImageData::setInRectDec(QRect& rect, int dec, int)
{
    // Only stores the view; viewRoi reads it at the next request. In a 1000 x 800 picture, a 200 x
    // 200 rectangle at (900, 700) is clipped to 100 x 100.
    m_viewRect = rect & m_image.rect();
    // The view region divides by it.
    m_viewDec = std::max(1, dec);
}
