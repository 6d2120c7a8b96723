#pragma once
// The stand-alone road: a photo file loaded through the image-file library
// "kvImageIO", edited in the main window (or, for --apply, rendered without
// one) and saved back.
#include "app/shell/ApplyRequest.h"

#include <QString>

class KVApp;

namespace standalone {

// The --apply road: the request's files checked, the photo loaded, the
// preset and the sets applied and the result rendered and saved, without a
// window. The library is found by `library` ("kvImageIO": the platform's
// search rules). Returns the process's exit value.
int runApplyRoad(const ApplyRequest& request, char** argv, const QString& library = QStringLiteral("kvImageIO"));

// The window road: the photo at `path` loaded, edited in the window and, on
// OK, saved over. `noDisplay`: the platform was chosen because no display
// exists, so the road ends at once. Returns the process's exit value.
int runWindowRoad(KVApp& app, const QString& path, char** argv, bool noDisplay,
                  const QString& library = QStringLiteral("kvImageIO"));

} // namespace standalone
