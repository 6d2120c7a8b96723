/*
 * Builds failure messages and keeps them in a locked, process-wide set, so that a plain const
 * char* can be thrown and read after the strings it was built from are gone.
 */
#include "app/kvimageio/failuretext.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

namespace {

std::mutex g_textMutex;
// Never destroyed: a text may be caught after static destructors ran.
auto& g_texts = *new std::set<std::string>;

} // namespace

const char* lastingText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    // Set nodes do not move and none is erased, so the pointer stays good.
    return g_texts.insert(text).first->c_str();
}

const char* ioFailure(const char* what, int err)
{
    if (err == 0)
        return failureText(what, "input/output error");
    std::string detail = std::strerror(err);
    if (err == ENOSPC || err == EDQUOT)
        detail += " (disk full?)";
    return failureText(what, detail);
}

const char* failureText(const char* what, const std::string& detail)
{
    return lastingText(detail.empty() ? std::string(what) : std::string(what) + ": " + detail);
}
