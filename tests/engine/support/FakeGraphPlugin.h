#pragma once
// A filter plug-in for whole graphs built by scripts: the picture source
// "TFilterSrc", the sink "TFilterSink" and "InvertLUT", a four-band
// look-up-table filter that inverts luma and both chroma planes, which
// inverts a picture's red, green and blue.
#include "engine/TFilterPluginIF.h"

#include <QObject>

class FakeGraphPlugin : public QObject, public TFilterPluginIF {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TFilterPluginIF_iid)
    Q_INTERFACES(TFilterPluginIF)
public:
    QStringList filters() override;
    TFilter* create(const QString& type, const QString& accKey, QObject* parent) override;
};
