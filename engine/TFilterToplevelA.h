#pragma once
// A picture-in, picture-out graph: a source, a "TFDrawMask" child that draws
// the mask, and a sink combining the source's luma and chroma with that mask.
#include "engine/TFilter.h"

#include <QImage>

class TFilterSrc;
class TFilterSink;

class TFilterToplevelA : public TFilter {
    Q_OBJECT
public:
    TFilterToplevelA(const QString& key, QObject* parent);

    TFilterSink* sink() const { return m_sink_p; }

public slots:
    QString proc() override;
    bool setImage(QImage qim);
    void getImage();
    TFilter* toplevelFilterPtr();

private:
    TFilterSrc* m_src_p;
    TFilterSink* m_sink_p;
};
