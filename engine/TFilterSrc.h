#pragma once
// The graph's picture input: turns a picture into the luma, chroma and mask
// images of its three owning output ports.
#include "engine/TFilter.h"

class TFilterSrc : public TFilter {
    Q_OBJECT
public:
    TFilterSrc(const QString& key, QObject* parent);
    QString proc() override { return QString(); }

public slots:
    bool setImage(const QImage& qim);
    // Reads no file: kept for scripts that name a picture.
    bool setImage(const QString& fileName);
};
