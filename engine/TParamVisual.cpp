/*
 * Passes its arguments to the base and adds no state.
 */
#include "engine/TParamVisual.h"

TParamVisual::TParamVisual(QObject* parent, const QString& key, const QString& name, const QString& desc,
                           const QString& type)
    : TParam(parent, key, name, desc, type)
{
}
