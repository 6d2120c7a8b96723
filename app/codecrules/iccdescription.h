#pragma once
#include <cstddef>
#include <string>

namespace iccdescription {

// The profile's own description (ICC 'desc' tag, v2 text or v4 localised
// text) with anything unprintable as '?', empty when it has none that reads
// as text.
std::string of(const unsigned char* icc, size_t size);

// The description (or "unnamed") in double quotes and the size, as messages
// name a profile: "sRGB IEC61966-2.1" (3144 bytes).
std::string named(const unsigned char* icc, size_t size);

// Why bytes read whole as a profile cannot be the whole profile: fewer than
// its header's size field, or no header at all; empty when neither. Every
// reader refuses such a profile alike.
std::string sizeProblem(const unsigned char* icc, size_t size);

} // namespace iccdescription
