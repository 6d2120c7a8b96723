#include "app/view/controlsResources.h"

#include <QFile>

static void registerControls()
{
    Q_INIT_RESOURCE(controls);
    // The colour-picker picture is the canvas's, shared with the mask panel.
    Q_INIT_RESOURCE(view);
}

void initControlsResources()
{
    static const bool done = (registerControls(), true);
    (void)done;
}

QString readStyleSheet(const QString& path)
{
    initControlsResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}
