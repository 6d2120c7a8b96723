#pragma once
#include <QMetaType>
#include <QString>

// What a preset grid shows of one preset besides its thumbnail.
struct KVPresetInfo {
    int index = -1;
    QString name;
    int rating = 0;
};

Q_DECLARE_METATYPE(KVPresetInfo)
