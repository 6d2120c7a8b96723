#pragma once
// The bridge between the main window and the effect engine: builds the
// source image set from the caller's planes, keeps the view regions of the
// component images the window shows, turns the window's requests into runs
// of the chain (the current effect alone while a slider moves, the whole
// chain once it is released) and every changed output into a display image
// sent through updateView. It also renders the full-size result back into
// the caller's planes, renders preset thumbnails and owns the parameter
// history. GUI thread only; the chain's busy flag is the only guard.
//
// View strings: "PREVIEWROI" (component image 4), "THUMBNAIL" and
// "HISTOGRAM" (3), "LOUPEROI" (6); "beforeImage" / "afterImage" for the
// unprocessed and processed preview. "MASKROI" asks for nothing extra.
#include "app/exchange/piParam.h"
#include "app/shell/ReducedView.h"
#include "engine/TCMS.h"
#include "engine/TIm.h"
#include "engine/TOutputComposer.h"
#include "engine/TRoi.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <vector>

class KvImageDataHost;
class ParamHistory;
class TFxCommonData;
class TfxStack;

class KvImageData : public QObject {
    Q_OBJECT
public:
    KvImageData(KvImageDataHost* mainWindow, TfxStack* tfxStack, QObject* parent = nullptr);
    ~KvImageData() override;

    // Binds the caller's three 16-bit planes (row bytes apart; the render
    // writes its result into them) and builds the engine state. -1, with a
    // trace line, when they cannot form a picture (no plane, size below 1,
    // rows shorter than the width); the bridge then renders nothing. In the
    // gray image modes (ShellCodes.h) plane 0 alone carries the picture.
    int setup(int width, int height, unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes,
              int imageMode);

    virtual bool doPreProc();
    virtual bool needsPostProcess();
    virtual void doPostProcess(unsigned char* data, int a, int b, int c);
    virtual bool isPlanarProcessingMode();

    // Full-size render through the whole chain into the caller's planes
    // (picture space): the input plus what the effects changed, so pixels
    // no effect touched come back as they were. -1 and the planes untouched
    // when the run was refused, cancelled or failed or gave no image; else
    // 0. A non-final render counts itself in applyDone.
    int doProcImage(bool final);
    // The histogram picture of the navigator thumbnail (w x h).
    QImage getHistViewImage(int w, int h);
    // The loupe image for the rectangle, or for a 324 x 243 region centred
    // in the view when the rectangle is null.
    QImage getLoupeViewImage(const QRect& rect);
    // The preset thumbnail for a record; the effects' parameters are put
    // back afterwards. Null while the chain is busy.
    QImage procPresetThumbView(piParam params);

    // The whole picture for the navigator (within 324 x 243) and for the
    // preset thumbnails (within 600 x 600), decimation 1..32.
    static TRoi thumbRegion(int w, int h);
    static TRoi presetThumbRegion(int w, int h);

    // Read access for the window and tests.
    const TRoi& previewRoi() const { return m_previewRoi; }
    const TRoi& presetThumbRoi() const { return m_presetThumbRoi; }
    const TRoi& loupeRoi() const { return m_loupeRoi; }
    const TRoi& thumbRoi() const { return m_thumbRoi; }
    const QRect& viewRect() const { return m_viewRect; }
    int viewDec() const { return m_viewDec; }
    int viewMode() const { return m_viewMode; }
    const QSet<TIm::CImId>& requests() const { return m_requests; }
    bool histogramMode() const { return m_histogram; }
    bool isFinal() const { return m_final; }
    // Grey documents, and colour ones whose three planes are equal, are
    // composed from plane 0.
    bool composedGrey() const { return m_grey || m_neutral; }
    ParamHistory* history() const { return m_history_p; }
    TFxCommonData* commonData() const { return m_commonData_p; }
    // The colour management the display images are made with (its profile
    // bytes belong to the window).
    const TCMS& cms() const { return m_cms; }
    // The base of the preset thumbnails' reduced display (see ReducedView),
    // made here on first use; null where they take the plain conversion
    // (grey pictures, no faithful picture display, no thumbnail region).
    const ReducedView* presetThumbBase();

    // The whole picture as the display shows it: handed to the views by
    // the window, and the bound that view rectangles are clipped to.
    QImage m_image;

public slots:
    // 0 clear, 1 add the window's record, 2 undo, 3 redo; always reports
    // the history's status.
    void historyRequest(int cmd);
    void setInRectDec(QRect& rect, int dec, int id = 0);
    void onParamChanged(const QStringList& viewsToUpd);
    void onParamChanging(int currTfx, const QStringList& viewsToUpd);
    void onViewChanged(const QString& previewMode);
    void onMaskChanged();
    void onMaskChanging(int currTfx);
    void onViewModeChanged(int mode);
    void updateViewNoCompute(int mode);

signals:
    void updateView(QRect& rect, int dec, const QImage& im, const QString& previewMode);
    void updateView(const QImage& im, const QString& previewMode);
    void historyStatusChange(int histStatus);
    void applyDone(int numOfApplied);

private slots:
    void onOutputChanged(int cid);
    void doProc();

private:
    // Releases the source set (after a failed set-up nothing renders).
    void dropSource();
    bool busy() const;
    TIm* sourceSet() const;
    const TPImage* outputImage(TIm::CImId cid) const;
    const TPImage* sourceImage(TIm::CImId cid) const;
    TRoi viewRoi() const;
    static QRect roiRect(const TRoi& roi);
    // Applies a region to a component image of the source set, unless a run
    // is under way: the run may still be reading that image.
    void applyRegion(TIm::CImId cid, const TRoi& roi);
    // The requested views whose source region holds pixels: a view that
    // was never given a region would fail the whole run.
    QSet<TIm::CImId> withPictures(const QSet<TIm::CImId>& ids) const;
    void buildRequests(const QStringList& viewsToUpd);
    // Converts into a kept display image; a copy still held by a receiver
    // is left alone. Grey pictures show what OK writes for im over src (the
    // source image of the same view, when given).
    const QImage& toDisplay(const TPImage* im, QImage& kept, const TPImage* src = nullptr);
    // Full-size view regions (decimation 1) show the picture faithfully:
    // the original view is the picture itself (from m_image), the processed
    // one what OK writes for those pixels (the picture plus the effects'
    // change), each through the picture's profile to the display. Other
    // regions are converted as they are.
    bool fullSizeRect(const TPImage* im, QRect& rect) const;
    const QImage& shownInput(const TPImage* src, QImage& kept);
    // exact false: the picture plus the display conversions' difference
    // (for slider moves: unchanged pixels exact, changed ones within a few
    // levels) instead of the output's own composition.
    const QImage& shownOutput(const TPImage* out, const TPImage* src, QImage& kept, bool exact = true);
    const QImage& shownExactly(const TPImage* out, const TPImage* src, const QRect& rect, QImage& kept);
    const QImage& shownQuickly(const TPImage* out, const TPImage* src, const QRect& rect, QImage& kept);
    // Reduced colour views (decimation above 1) of the preview, the
    // navigator and the preset thumbnail show the picture's block means
    // plus the effects' change (see ReducedView; exact: composed as OK
    // composes); null for other views and grey pictures.
    ReducedView* reducedFor(const TPImage* src);
    const QImage& shownReduced(const TPImage* out, const TPImage* src, ReducedView& base, QImage& kept, bool exact);
    // The one of two kept images that no receiver holds.
    static QImage& unheld(QImage (&pair)[2]);
    void emitPreview(bool processed, const char* mode);

    QPointer<TfxStack> m_tfxStack_p;
    TCMS m_cms;
    TOutputComposer m_composer;
    bool m_grey;
    bool m_neutral = false;
    // m_image holds the input as its profile shows it (colour pictures
    // with a usable transform), not the source after the round trip.
    bool m_inputShown;
    // A full-size view region's result in host samples, before display.
    std::vector<uint16_t> m_region[3];
    // A grey view's host samples, before display.
    std::vector<uint16_t> m_greyRows;
    // The source's full-size view region as the display conversion makes
    // it, for the quick composition (kept while the region stays).
    QImage m_sourceShown;
    int m_sourceShownId = -1;
    QRect m_sourceShownRect;
    // The reduced views' bases: preview, navigator, preset thumbnail.
    ReducedView m_reduced[3];
    // The preview (navigator) on show came from the quick composition.
    bool m_previewQuick = false;
    bool m_thumbQuick = false;
    QSet<TIm::CImId> m_requests;
    bool m_histogram;
    bool m_final;
    TFxCommonData* m_commonData_p;
    unsigned short* m_planes_p[3];
    int m_rowBytes;
    int m_width;
    int m_height;
    int m_applyCount;
    int m_viewMode;
    QRect m_viewRect;
    int m_viewDec;
    TRoi m_previewRoi;
    TRoi m_presetThumbRoi;
    TRoi m_loupeRoi;
    TRoi m_thumbRoi;
    KvImageDataHost* m_mainWindow_p;
    ParamHistory* m_history_p;

    // Display images kept between conversions (fresh memory is slow). The
    // views hold the last image until the next arrives, so two take turns.
    QImage m_previewImages[2];
    QImage m_loupeImages[2];
    QImage m_thumbImages[2];
};
