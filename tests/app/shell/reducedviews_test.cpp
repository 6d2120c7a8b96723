// The reduced views show the picture's tones: the fit-size preview (before
// and after a run at defaults), the navigator thumbnail and a preset
// thumbnail of an 8-bit photograph, against the picture reduced by block
// means, for a colour picture, a grey one saved as RGB and a grey document.
#include "app/shell/KvImageData.h"

#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/ShellCodes.h"
#include "bridgesupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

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

// Smooth colour fields over the whole 8-bit range (no grain: any way of
// reducing them gives the same tones within a fraction of a level).
struct Photo {
    int w = 1280, h = 800;
    std::vector<uint8_t> rgb;
    explicit Photo(bool grey) : rgb(static_cast<size_t>(w) * h * 3)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double c[3] = {0.5 + 0.49 * std::sin(x / 97.0 + y / 151.0), 0.5 + 0.49 * std::sin(x / 163.0 - y / 83.0 + 1),
                               0.5 + 0.49 * std::sin((x + y) / 121.0 + 2)};
                if (grey)
                    c[0] = c[1] = c[2] = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
                for (int k = 0; k < 3; ++k)
                    rgb[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(std::lround(c[k] * 255));
            }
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

} // namespace

TEST(ReducedViews, ShowThePicturesTones)
{
    struct Case {
        const char* name;
        bool grey;
        int mode;
        double meanBound, p999Bound;
    };
    // Colour views come from the working space's 8-bit display bytes: no
    // drift, but saturated colours near the picture's gamut edge may stand
    // several levels off (a level of 8-bit ProPhoto is that wide there).
    // Grey ones come from the picture itself, within the mean's rounding.
    const Case cases[] = {
        {"colour", false, kImageModeFile8, 0.4, 255},
        {"grey as RGB", true, kImageModeFile8, 0.1, 0.75},
        {"grey document", true, kImageModeGray8, 0.1, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Photo photo(c.grey);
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
        bridge.onParamChanged({QStringLiteral("THUMBNAIL")});
        for (int i = 0; i < 200 && (after.isNull() || thumb.isNull()); ++i)
            pump(20);
        const QImage preset = bridge.procPresetThumbView(host.getParamsFromTfxStack());
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(after.isNull());
        ASSERT_FALSE(thumb.isNull());
        ASSERT_FALSE(preset.isNull());

        const struct {
            const char* view;
            const QImage& image;
            int dec;
        } views[] = {{"fit, original", before, fit},
                     {"fit, processed", after, fit},
                     {"navigator", thumb, bridge.thumbRoi().dec},
                     {"preset", preset, bridge.presetThumbRoi().dec}};
        for (const auto& v : views) {
            SCOPED_TRACE(v.view);
            ASSERT_GT(v.dec, 1);
            const Error e = against(photo, v.image, v.dec);
            std::printf("%-14s %-15s mean %+.3f  90%% %.2f  99.9%% %.2f  worst %.2f\n", c.name, v.view, e.mean, e.p90,
                        e.p999, e.worst);
            EXPECT_LE(std::fabs(e.mean), c.meanBound);
            EXPECT_LE(e.p999, c.p999Bound);
        }
    }
}
