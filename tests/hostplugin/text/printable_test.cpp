#include <gtest/gtest.h>

#include "hostplugin/text/printable.h"

// What a message shows of a text from a file: readable text as it is,
// every byte that could break the line or drive a terminal as \xNN.
TEST(Printable, EscapesControlsAndWhatIsNoUtf8)
{
    const struct Case {
        std::string text, shown;
    } cases[] = {
        {"kc00 f 0.5", "kc00 f 0.5"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\n\r\t\x1b[2J\x7f", "\\x0A\\x0D\\x09\\x1B[2J\\x7F"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
        {"\xc2\xa0", "\xc2\xa0"},                            // first character after the C1 controls
        {"\xc2\x85\xc2\x9b", "\\xC2\\x85\\xC2\\x9B"},         // C1 controls, written as UTF-8
        {"\xc3", "\\xC3"},                                    // cut at the end
        {"\xc3(", "\\xC3("},                                  // cut by another character
        {"\xc0\xaf\xe0\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF"}, // overlong forms
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},         // beyond U+10FFFF
        {"\\x41", "\\x41"},                                   // already escaped text stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}
