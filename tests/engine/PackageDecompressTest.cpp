/*
 * Checks PackageDecompress, which expands a stream of literals, matches and an end marker into a
 * byte buffer, against streams built step by step with PackageStreamWriter. Expand runs one stream
 * and turns a refusal into the text "<refused>". Along the way it checks that a refused call
 * leaves the buffer empty and that a successful one sizes it to the returned count. A table of
 * cases covers each step kind and each way a stream can be cut short or point outside the output.
 * Another test pins the offsets where a match's length changes, and a last one round-trips
 * PackageCompress output through both the buffer and the callback.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/PackageDecompress.h"
#include "support/PackageMaker.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The expansion of a stream into at most `limit` bytes; "<refused>" when
// refused.
std::string Expand(const Bytes& stream, size_t limit = 1 << 16) {
    // Three 0xEE bytes are already in the buffer, so the checks below fail if the decoder appends
    // to it or leaves old bytes behind on refusal.
    Bytes out(3, 0xEE);  // replaced, not appended to
    const int64_t n = PackageDecompress(stream.data(), stream.size(), out, limit);
    // A negative count means the stream was refused; the buffer must then be empty, not holding a
    // partial expansion.
    if (n < 0) {
        EXPECT_TRUE(out.empty());
        return "<refused>";
    }
    // On success the returned count must match the buffer size exactly.
    EXPECT_EQ(out.size(), static_cast<size_t>(n));
    return std::string(out.begin(), out.end());
}

// The first character goes through First and each later one through Literal; an empty string would
// write its terminating zero as the first byte.
PackageStreamWriter Start(const char* literals) {
    PackageStreamWriter w;
    w.First(static_cast<uint8_t>(literals[0]));
    for (const char* p = literals + 1; *p; ++p) w.Literal(static_cast<uint8_t>(*p));
    return w;
}

// One table row: a label printed on failure, the encoded stream, the output limit passed to the
// decoder and the expected expansion or "<refused>".
struct StreamCase {
    const char* name;
    Bytes stream;
    size_t limit;
    std::string expected;
};

}  // namespace

// The rows trace each step. Short(2 << 1 | 1) after "ab" copies 3 bytes from 2 back, giving
// "ababa". Match(3, 4, 2) after "abcd" copies from 4 back, and a length code of 2 at an offset
// under 128 yields 4 bytes, giving "abcdabcd".
TEST(PackageDecompress, EachStepAsTheReaderSeesIt) {
    const std::string refused = "<refused>";
    const StreamCase cases[] = {
        {"first byte, then the end", Start("a").End().Stream(), 16, "a"},
        {"0: literals", Start("abc").End().Stream(), 16, "abc"},
        {"110: length 3", Start("ab").Short(2 << 1 | 1).End().Stream(), 16, "ababa"},
        {"110: length 2", Start("ab").Short(1 << 1).End().Stream(), 16, "abbb"},
        {"111: a byte from 3 back", Start("abc").Nibble(3).End().Stream(), 16, "abca"},
        {"111: offset 0 writes 0", Start("abc").Nibble(0).End().Stream(), 16, std::string("abc\0", 4)},
        {"10 after a literal: g - 3", Start("abcd").Match(3, 4, 2).End().Stream(), 16, "abcdabcd"},
        {"10 after a match: g - 2", Start("abcd").Short(4 << 1).Match(2, 3, 2).End().Stream(), 16, "abcdabdabd"},
        {"10 with g = 2 after a literal repeats the last offset",
         Start("abcd").Match(3, 4, 2).Literal('x').Repeat(3).End().Stream(), 16, "abcdabcdxbcd"},
        {"the 111 step also ends a run of matches",
         Start("abcd").Short(4 << 1).Nibble(1).Repeat(2).End().Stream(), 16, "abcdabbda"},
        {"overlapping copy repeats what it writes", Start("ab").Match(3, 1, 4).End().Stream(), 16, "abbbbbbb"},
        {"bytes after the end marker are ignored", Start("a").End().Literal('z').Stream(), 16, "a"},
        {"output may reach the limit exactly", Start("ab").Match(3, 1, 4).End().Stream(), 8, "abbbbbbb"},

        {"empty source", Bytes{}, 16, refused},
        {"no room even for the first byte", Start("a").End().Stream(), 0, refused},
        {"cut before the end marker", Start("ab").Stream(), 16, refused},
        {"cut inside a gamma number", Start("a").Bit(1).Bit(0).Bit(1).Stream(), 16, refused},
        {"cut before a match's offset byte", Start("a").Bit(1).Bit(0).Gamma(3).Stream(), 16, refused},
        {"cut inside a 111 offset", Start("a").Bit(1).Bit(1).Bit(1).Bit(0).Stream(), 16, refused},
        {"110 offset before the start", Start("ab").Short(3 << 1).End().Stream(), 16, refused},
        {"10 offset before the start", Start("ab").Match(3, 3, 2).End().Stream(), 16, refused},
        {"10 offset 0", Start("ab").Match(3, 0, 2).End().Stream(), 16, refused},
        {"111 offset before the start", Start("a").Nibble(2).End().Stream(), 16, refused},
        {"repeat before any offset", Start("ab").Repeat(2).End().Stream(), 16, refused},
        {"copy past the stated size", Start("ab").Match(3, 1, 4).End().Stream(), 7, refused},
        {"literal past the stated size", Start("abc").End().Stream(), 2, refused},
        {"111 past the stated size", Start("ab").Nibble(1).End().Stream(), 2, refused},
        {"length that lies about its size", Start("ab").Match(3, 1, uint64_t(1) << 40).End().Stream(), 100, refused},
        {"offset that lies about its size", Start("ab").Match(uint64_t(1) << 40, 1, 2).End().Stream(), 100, refused},
    };
    // The row's name is streamed into the failure message so a failing row can be told apart.
    for (const StreamCase& c : cases) EXPECT_EQ(Expand(c.stream, c.limit), c.expected) << c.name;
}

// The table gives the copied length for a length code of 2 on each side of 128, 1280 and 32000: 4
// below 128, 2 up to 1279, 3 up to 31999 and 4 from 32000.
TEST(PackageDecompress, LengthStepsAtOffsets128And1280And32000) {
    // 33000 distinct-looking bytes, then one match per case.
    std::mt19937 random(7);
    // 33000 letters from a fixed seed, so the largest offset, 32999, still lands inside the
    // prefix.
    std::string prefix(33000, '\0');
    for (char& c : prefix) c = static_cast<char>('a' + random() % 26);
    struct {
        uint32_t offset;
        size_t length;  // for a length code of 2
    } const steps[] = {{127, 4}, {128, 2}, {1279, 2}, {1280, 3}, {31999, 3}, {32000, 4}, {32999, 4}};
    for (const auto& s : steps) {
        PackageStreamWriter w = Start(prefix.c_str());
        // The first argument carries the offset's high bits plus 3 and the second its low byte;
        // for 1280 that is 5 + 3 = 8 and byte 0.
        w.Match((s.offset >> 8) + 3, static_cast<uint8_t>(s.offset & 0xFF), 2).End();
        const std::string out = Expand(w.Stream(), 40000);
        ASSERT_EQ(out.size(), prefix.size() + s.length) << "offset " << s.offset;
        // The appended bytes must be the s.length bytes starting s.offset back from the end of the
        // prefix.
        EXPECT_EQ(out.substr(prefix.size()), prefix.substr(prefix.size() - s.offset, s.length)) << "offset " << s.offset;
    }
}

TEST(PackageDecompress, TheTestEncoderRoundTrips) {
    std::mt19937 random(11);
    // Four inputs: random bytes, repetitive words, short runs of three byte values, and a block
    // repeated 40000 bytes later in a zero-filled buffer.
    Bytes noise(5000), text, runs;
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    for (int i = 0; i < 3000; ++i) {
        const std::string word = "word" + std::to_string(random() % 40) + (i % 7 ? " " : "\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    for (int i = 0; i < 200; ++i) runs.insert(runs.end(), random() % 300 + 1, static_cast<uint8_t>(random() % 3));
    Bytes far(70000, 0);
    // The first 1000 bytes are copied to 40000 onward, so matching them needs an offset of 40000,
    // past the 32000 step.
    for (size_t i = 0; i < 1000; ++i) far[i] = far[i + 40000] = static_cast<uint8_t>(random());
    for (const Bytes* data : {&noise, &text, &runs, &far}) {
        const Bytes stream = PackageCompress(*data);
        Bytes out, fed;
        // The limit is exactly the input size, and the callback collects every chunk the decoder
        // hands out so they can be compared with the buffer.
        ASSERT_EQ(PackageDecompress(stream.data(), stream.size(), out, data->size(),
                                    [&fed](const uint8_t* p, size_t n) { fed.insert(fed.end(), p, p + n); }),
                  static_cast<int64_t>(data->size()));
        EXPECT_EQ(out, *data);
        EXPECT_EQ(fed, *data);
    }
    // The word text, drawn from only 40 words, must shrink to under a third of its size.
    EXPECT_LT(PackageCompress(text).size(), text.size() / 3);
}

}  // namespace QEM_UNITY_ID
}  // namespace
