// Wide text into the engine's code page: one byte per character, cut to the
// buffer, always terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/TextEncoding.h"

namespace {
namespace QEM_UNITY_ID {

TEST(WideToAnsi, OneBytePerCharacterCutToTheBuffer) {
    struct Case {
        std::u16string text;
        size_t size;
        std::string expected;
    } cases[] = {
        {u"http://a/", 64, "http://a/"},
        {u"caf\u00E9 \u20AC", 64, "caf\xE9 \x80"},
        {u"\u4E2D\U0001F600!", 64, "?" "?!"},  // not in the code page; a pair is one character
        {std::u16string(1, u'\xD800') + u"x", 64, "?x"},  // a lone half
        {u"abcdef", 4, "abc"},
        {u"abcdef", 1, ""},
        {u"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(WideToAnsi(c.text.c_str(), out, c.size), 1);
        EXPECT_EQ(std::string(out), c.expected);
        if (c.size < sizeof out) {
            EXPECT_EQ(out[c.size], 'Z') << c.expected;  // nothing past the buffer
        }
    }
    char untouched = 'Z';
    EXPECT_EQ(WideToAnsi(u"abc", &untouched, 0), 1);
    EXPECT_EQ(untouched, 'Z');
}

}  // namespace QEM_UNITY_ID
}  // namespace
