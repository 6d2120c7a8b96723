#pragma once

// Registers the window's resources (style sheets, artwork, spinner). The
// core library is static, so nothing registers them unless asked; every
// user of a ":/..." path of the window calls this first. Cheap to repeat.
class KvResources {
public:
    static void init();
};
