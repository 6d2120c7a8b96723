#pragma once
#include "app/exchange/piParam.h"

#include <QString>

class MyMainWindow;
class QXmlStreamWriter;
class TFx;

// One preset: its parameter record first (the window copies it into its
// current record when the preset is applied), then what else its file holds.
class PresetItem {
public:
    PresetItem();
    explicit PresetItem(const piParam& params, const QString& name = QString());

    piParam m_params;
    QString m_name;
    int m_rating;
    // "ColorHist" attribute of the preset file; empty when absent.
    QString m_colorHist;

    // Writes one effect's "Parameters" element: the slot parameters scaled
    // by 1000 and the group flags of row tfxId; colour effects add their
    // colour histogram and palette from the window.
    void writeTfxParameters(QXmlStreamWriter& writer, TFx* tfx, int tfxId, MyMainWindow* window) const;
};
