// The reduced views show the picture's tones: the fit-size preview (before
// and after a run at defaults), the navigator thumbnail and a preset
// thumbnail of an 8-bit photograph, against the picture reduced by block
// means, for a colour picture, a grey one saved as RGB and a grey document.
#include "app/shell/KvImageData.h"

#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/ShellCodes.h"
#include "engine/TParamFloat.h"
#include "bridgesupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

class PlainHost : public KvImageDataHost {
public:
    explicit PlainHost(TfxStack* stack) : m_stack(stack) {}
    ICCInfo getICCInfo() override { return {nullptr, 0, nullptr, 0}; }
    piParam getParamsFromTfxStack() override { return KvParamSlots::readStack(m_stack); }
    void setParamsForTFxs(piParam params) override { KvParamSlots::writeStack(m_stack, params); }
    void applyParams(piParam) override {}
    piParam currentParams() const override { return piParam(); }

private:
    TfxStack* m_stack;
};

// An 8-bit picture: smooth colour fields over the whole range (no grain:
// any way of reducing them gives the same tones within a fraction of a
// level), the same in grey, or a chart of saturated patches near the sRGB
// gamut's edge beside a grainy photograph-like band.
struct Photo {
    enum Kind { Smooth, Grey, Saturated };
    int w = 1280, h = 800;
    std::vector<uint8_t> rgb;
    explicit Photo(Kind kind) : rgb(static_cast<size_t>(w) * h * 3)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double c[3] = {0.5 + 0.49 * std::sin(x / 97.0 + y / 151.0), 0.5 + 0.49 * std::sin(x / 163.0 - y / 83.0 + 1),
                               0.5 + 0.49 * std::sin((x + y) / 121.0 + 2)};
                if (kind == Grey)
                    c[0] = c[1] = c[2] = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
                uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<uint8_t>(std::lround(c[k] * 255));
                if (kind == Saturated)
                    saturated(x, y, px);
            }
    }
    // Patches of 40 x 40: pure and near-pure hues at four levels, above a
    // band of the smooth fields with grain.
    static void saturated(int x, int y, uint8_t* px)
    {
        static const uint8_t hues[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 128, 0}, {0, 255, 255},
                                          {255, 0, 255}, {255, 255, 0}, {255, 24, 8},  {16, 240, 40}, {20, 40, 250},
                                          {250, 90, 10}, {10, 200, 255}, {230, 0, 120}, {120, 255, 0}, {255, 200, 0},
                                          {90, 0, 255}};
        static const double levels[] = {1.0, 0.8, 0.55, 0.3};
        if (y >= 640) {
            const int grain = static_cast<int>((x * 7919u + y * 104729u) % 17u) - 8;
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<uint8_t>(std::min(255, std::max(0, px[k] + grain)));
            return;
        }
        const int patch = (y / 40) * 32 + x / 40;
        const uint8_t* hue = hues[patch % 16];
        const double level = levels[(patch / 16) % 4];
        for (int k = 0; k < 3; ++k)
            px[k] = static_cast<uint8_t>(std::lround(hue[k] * level));
    }
    // The mean of channel k over the dec x dec block at reduced pixel (i, j).
    double block(int i, int j, int dec, int k) const
    {
        double s = 0;
        for (int y = j * dec; y < (j + 1) * dec; ++y)
            for (int x = i * dec; x < (i + 1) * dec; ++x)
                s += rgb[(static_cast<size_t>(y) * w + x) * 3 + k];
        return s / (dec * dec);
    }
};

struct Error {
    double mean = 0;   // signed, shown minus picture
    double p90 = 0;    // 90th percentile of the absolute error
    double p999 = 0;   // 99.9th
    double worst = 0;
};

Error against(const Photo& p, const QImage& shown, int dec)
{
    std::vector<double> errs;
    double sum = 0;
    for (int j = 0; j < shown.height() && (j + 1) * dec <= p.h; ++j)
        for (int i = 0; i < shown.width() && (i + 1) * dec <= p.w; ++i) {
            const QRgb c = shown.pixel(i, j);
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            for (int k = 0; k < 3; ++k) {
                const double e = v[k] - p.block(i, j, dec, k);
                sum += e;
                errs.push_back(std::fabs(e));
            }
        }
    Error r;
    if (errs.empty())
        return r;
    std::sort(errs.begin(), errs.end());
    r.mean = sum / errs.size();
    r.p90 = errs[errs.size() * 9 / 10];
    r.p999 = errs[errs.size() * 999 / 1000];
    r.worst = errs.back();
    return r;
}

struct Bounds {
    double mean, p90, p999, worst;
};

// What a reduced view shows against the picture's block means.
void expectClose(const Photo& photo, const QImage& image, int dec, const std::string& view, const char* name,
                 const Bounds& b)
{
    SCOPED_TRACE(view);
    ASSERT_GT(dec, 1);
    ASSERT_FALSE(image.isNull());
    const Error e = against(photo, image, dec);
    std::printf("%-14s %-26s mean %+.3f  90%% %.2f  99.9%% %.2f  worst %.2f\n", name, view.c_str(), e.mean, e.p90,
                e.p999, e.worst);
    EXPECT_LE(std::fabs(e.mean), b.mean);
    EXPECT_LE(e.p90, b.p90);
    EXPECT_LE(e.p999, b.p999);
    EXPECT_LE(e.worst, b.worst);
}

} // namespace

// Opened, every reduced view is the picture's block means to the rounding
// (a level at most). After an edit it is composed as OK composes: within
// a level or two of the block means of what OK writes, but for sharp
// saturated edges, where the engine's reduced luma change is the mixed
// pixels' (tens of levels, at a few edge pixels in a thousand). The quick
// form (the preview while a slider moves, preset thumbnails) is looser.
TEST(ReducedViews, ShowThePicturesTones)
{
    struct Case {
        const char* name;
        Photo::Kind kind;
        int mode;
        Bounds small, strong, quick;
    };
    const Bounds exact{0.1, 0.75, 0.75, 1};
    const Bounds grey{0.1, 1, 1, 1.5};
    const Case cases[] = {
        {"colour", Photo::Smooth, kImageModeFile8, {0.1, 1, 1.5, 2}, {0.1, 1, 2.5, 9}, {0.6, 4, 25, 35}},
        {"saturated", Photo::Saturated, kImageModeFile8, {0.2, 1.5, 12, 35}, {0.5, 2.5, 45, 65}, {1.5, 8, 110, 215}},
        {"grey as RGB", Photo::Grey, kImageModeFile8, grey, grey, grey},
        {"grey document", Photo::Grey, kImageModeGray8, grey, grey, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Photo photo(c.kind);
        std::vector<uint16_t> planes[3];
        for (int k = 0; k < 3; ++k) {
            planes[k].resize(static_cast<size_t>(photo.w) * photo.h);
            for (size_t i = 0; i < planes[k].size(); ++i)
                planes[k][i] = static_cast<uint16_t>(photo.rgb[i * 3 + k] << 7);
        }
        std::unique_ptr<TfxStack> stack = makeHslStack(1);
        ASSERT_TRUE(stack);
        PlainHost host(stack.get());
        KvImageData bridge(&host, stack.get());
        QImage before, after, thumb;
        QObject::connect(&bridge, QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                         [&](QRect&, int, const QImage& im, const QString& mode) {
                             (mode == QLatin1String("beforeImage") ? before : after) = im.copy();
                         });
        QObject::connect(&bridge, QOverload<const QImage&, const QString&>::of(&KvImageData::updateView),
                         [&](const QImage& im, const QString& mode) {
                             if (mode == QLatin1String("THUMBNAIL"))
                                 thumb = im.copy();
                         });
        unsigned char* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = reinterpret_cast<unsigned char*>(planes[k].data());
        ASSERT_EQ(bridge.setup(photo.w, photo.h, p[0], p[1], p[2], 2 * photo.w, c.mode), 0);

        const int fit = 4;
        QRect whole(0, 0, photo.w, photo.h);
        bridge.setInRectDec(whole, fit);
        bridge.onViewChanged(QStringLiteral("beforeImage"));
        auto render = [&] {
            after = thumb = QImage();
            bridge.onParamChanged({QStringLiteral("THUMBNAIL")});
            for (int i = 0; i < 200 && (after.isNull() || thumb.isNull()); ++i)
                pump(20);
            return bridge.procPresetThumbView(host.getParamsFromTfxStack());
        };
        const QImage preset = render();
        const int thumbDec = bridge.thumbRoi().dec, presetDec = bridge.presetThumbRoi().dec;
        expectClose(photo, before, fit, "fit, original", c.name, exact);
        expectClose(photo, after, fit, "fit, processed", c.name, exact);
        expectClose(photo, thumb, thumbDec, "navigator", c.name, exact);
        expectClose(photo, preset, presetDec, "preset", c.name, exact);

        TParamFloat* lum = hslSlider(stack->tfxPtr(0), "SelectiveLumOverall");
        ASSERT_TRUE(lum);
        for (const float value : {0.05f, 0.5f}) {
            const bool last = value == 0.5f;
            lum->setValue(value);
            // While the slider moves, the quick form.
            after = QImage();
            bridge.onParamChanging(0, {});
            for (int i = 0; i < 200 && after.isNull(); ++i)
                pump(20);
            const QImage moving = after;
            const QImage editedPreset = render();
            // The render writes into the planes: the last one as OK does.
            ASSERT_EQ(bridge.doProcImage(last), 0);
            Photo written = photo;
            for (size_t i = 0; i < planes[0].size(); ++i)
                for (int k = 0; k < 3; ++k)
                    written.rgb[i * 3 + k] =
                        static_cast<uint8_t>(std::min(255, (planes[c.mode == kImageModeGray8 ? 0 : k][i] + 64) >> 7));
            ASSERT_NE(written.rgb, photo.rgb);
            const Bounds& b = last ? c.strong : c.small;
            const std::string edit = last ? ", edited 0.5" : ", edited 0.05";
            expectClose(written, after, fit, "fit" + edit, c.name, b);
            if (!last)
                expectClose(written, moving, fit, "fit, moving" + edit, c.name, c.quick);
            expectClose(written, thumb, thumbDec, "navigator" + edit, c.name, b);
            expectClose(written, editedPreset, presetDec, "preset" + edit, c.name, c.quick);
        }
    }
}
