#pragma once
// The command front of an effect's brush-mask engine: every slot forwards
// to the engine when one is attached and does nothing otherwise.
#include "engine/TParam.h"

#include <QImage>
#include <QPoint>

class TDrawMask;
class TRoi;

class TParamDrawMask : public TParam {
    Q_OBJECT
public:
    TParamDrawMask(QObject* parent, const QString& key, const QString& name, const QString& desc,
                   const QString& type, TDrawMask* drawMask);

    // The mask of a view region scaled by the opacity, as 8-bit indexed
    // picture without colour table; null without an engine.
    QImage getMask(const TRoi& roi, float opacity);
    // Gives this parameter's mask engine the mask that `from` shows now, for
    // the same picture (see TDrawMask::copyShownMask). `from` is only read.
    // False when either side has no engine or `from` has no mask yet.
    bool copyMaskFrom(const TParamDrawMask& from);
    // True while commands wait for the effect's next pass.
    bool hasQueuedCommands() const;

public slots:
    void setValue(unsigned char maskValue);
    void invert();
    void undo();
    void redo();
    void snapshot();
    void setMaskBlendValue(uchar maskVal = 0);
    void setColorPicker(QPoint sP);
    void setBlendMode(int mode);
    void setMaskBlendMode(int mode = 0);
    void drawGradientMask(QPoint sP, QPoint eP, int type);
    void drawVignetteMask(QPoint sP, float size, float feather, float roundness);
    void drawStart();
    void drawADot(QPoint pos, unsigned char maskValue, int radius);
    void drawADot(QPoint pos, unsigned char maskValue, int radius, int inRadius, float flow, bool bColorSensEnabled,
                  bool bColorPickerEnabled);
    void drawEnd();
    void drawSuperMask(QPoint centerPos, float size, float hardness, float featherSize, float colorAware = 1.0f,
                       bool bInverted = false);
    void postFilter(float featherRadius, float featherEps, float featherContrast, float featherStrength);
    void applyButtonClicked(bool bApply = false);
    void reset() override;
    int brushStep(uint size, uint sizeIn);
    int numPresets() const override { return 0; }
    void applyPreset(int) override {}
    bool bDefault() const override { return true; }

signals:
    void drawChanged();

private:
    TDrawMask* m_drawMask_p;
};
