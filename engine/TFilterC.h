#pragma once
// A further abstract kind for chroma filters; nothing constructs one.
#include "engine/TFilter.h"

class TFilterC : public TFilter {
    Q_OBJECT
public:
    TFilterC(const QString& key, QObject* parent) : TFilter(key, parent) {}
};
