#include "app/shell/KvResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initWindowResources()
{
    Q_INIT_RESOURCE(window);
}

void KvResources::init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initWindowResources();
}
