/*
 * Supplies the defaulted constructor out of line; there is no state to initialise.
 */
#include "pixora/smoothing/TUtilities.h"

TUtilities::TUtilities() = default;
