// The tokenizer family of the CAD VRML and ASF readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "meshes/formats/ModelTokens.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// The tokens of the text, with a mark for a -1 result.
std::vector<std::string> Tokens(const std::string& text) {
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    const ModelQuoteScope quotes;
    std::vector<std::string> out;
    char token[kModelTokenSize];
    for (int i = 0; i < 20; ++i) {
        const int32_t r = ModelNextToken(file, token);
        out.push_back(std::string(token) + (r == -1 ? "|end" : ""));
        if (r == -1) break;
    }
    std::fclose(file);
    return out;
}

TEST(ModelTokens, DelimitersQuotesAndEnds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Tokens("1.0,2.0 "), (V{"1.0", "2.0", "|end"}));  // the comma ending a token is lost
    EXPECT_EQ(Tokens("a , [b] { "), (V{"a", ",", "[", "b", "{", "|end"}));
    EXPECT_EQ(Tokens("url \"part 1.wrl\" x"), (V{"url", "part", "1.wrl", "x|end"}));
    EXPECT_EQ(Tokens("ab\"c\"d \"\" e "), (V{"abc", "d", "e", "|end"}));  // an empty quoted part gives nothing
    // Line feeds skipped before a token: the sixth ends the reading.
    EXPECT_EQ(Tokens("a\n\n\n\n\n\n\nb"), (V{"a", "\n|end"}));
    EXPECT_EQ(Tokens("a\n\n\n\n\n\nb"), (V{"a", "b|end"}));
    EXPECT_EQ(Tokens("a \xff b"), (V{"a", "\n", "b|end"}));
    EXPECT_EQ(Tokens(std::string(300, 'x') + " "), (V{std::string(255, 'x'), std::string(45, 'x'), "|end"}));
}

TEST(ModelTokens, AnUnbalancedQuoteStaysInItsFile) {
    Tokens("\"open");
    EXPECT_EQ(Tokens("\"a\" b "), (std::vector<std::string>{"a", "b", "|end"}));
}

TEST(ModelTokens, SkipToAndReadWord) {
    const std::string text = "NAME = \"Box 01\" ;\nFILE =  x.msh\nskip\n\n\n\n\n\n\nNAME";
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    char token[kModelTokenSize];
    ASSERT_EQ(ModelSkipTo(file, token, "=", nullptr, nullptr), 0);
    ModelReadWord(file, token);
    EXPECT_STREQ(token, "Box 01");  // blanks kept inside quotes
    ASSERT_EQ(ModelSkipTo(file, token, "NAME", "=", nullptr), 0);
    EXPECT_STREQ(token, "=");
    ModelReadWord(file, token);
    EXPECT_STREQ(token, "");  // a second blank right at the start
    EXPECT_EQ(ModelSkipTo(file, token, "NAME", nullptr, nullptr), -1);  // six line feeds end the search
    ModelReadWord(file, token);
    EXPECT_STREQ(token, "NAME");
    ModelReadWord(file, token);
    EXPECT_STREQ(token, "\n");  // at the end of the file
    std::fclose(file);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
