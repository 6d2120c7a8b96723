#pragma once
// The graph's picture output: converts its luma, chroma and mask inputs into
// a 32-bit picture when they changed.
#include "engine/TFilter.h"

#include <QImage>

class TFilterSink : public TFilter {
    Q_OBJECT
public:
    TFilterSink(const QString& key, QObject* parent);

    // The last converted picture; null before the first conversion.
    QImage image() const { return m_image; }

public slots:
    QString proc() override;
    void getImage() {}

private:
    QImage m_image;
};
