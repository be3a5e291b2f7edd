/*
 * Tests the RGBE image reader: header parsing into width, height and optional header information,
 * the conversion of one shared-exponent texel to three floats, flat and run-length pixel data, and
 * the size limit on the pixel buffer. MemoryFile turns a byte string into a FILE*, so every reader
 * call reads from memory. ReadHeader and ReadPixels capture standard error around each call,
 * because the reader returns -1 and reports the reason there. Malformed input is checked against
 * its exact message, while cut-off input is only checked for the "RGBE read error: " prefix.
 */
#include "scene/RgbeReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ImageFiles.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::RgbeHeaderBytes;
using qemtest::RgbeRleScanline;

namespace {

// A FILE* over a copy of `bytes`, closed with the object.
class MemoryFile {
public:
    // fmemopen reads straight from m_bytes' buffer, so the string must live as long as the stream.
    // The destructor's fclose runs before the member string is destroyed.
    explicit MemoryFile(std::string bytes) : m_bytes(std::move(bytes)) {
        // fmemopen cannot make an empty stream: an empty file is one.
        m_file = m_bytes.empty() ? std::tmpfile() : fmemopen(&m_bytes[0], m_bytes.size(), "rb");
    }
    ~MemoryFile() { std::fclose(m_file); }
    FILE* get() const { return m_file; }

private:
    std::string m_bytes;
    FILE* m_file;
};

struct HeaderRun {
    int result;
    // -1 marks width and height the reader never wrote.
    int32_t width = -1, height = -1;
    RGBEHeaderInfo info;
    std::string stderrText;
};

HeaderRun ReadHeader(const std::string& text) {
    MemoryFile f(text);
    HeaderRun run;
    testing::internal::CaptureStderr();
    run.result = RGBEReadHeader(f.get(), &run.width, &run.height, &run.info);
    run.stderrText = testing::internal::GetCapturedStderr();
    return run;
}

// Each channel is mantissa * 2^(e - 136). For example, 128 with e = 128 gives 128 * 2^-8 = 0.5,
// and 1 with e = 137 gives 2. An exponent byte of 0 gives 0 in every channel whatever the
// mantissas, and e = 255 gives 128 * 2^119 = 2^126.
TEST(RgbeReader, ToFloatIsMantissaTimesTwoToTheExponentLess136) {
    struct Case {
        uint8_t r, g, b, e;
        float expected[3];
    } cases[] = {
        {128, 64, 0, 128, {0.5f, 0.25f, 0.0f}},
        {1, 2, 3, 137, {2.0f, 4.0f, 6.0f}},
        {255, 255, 255, 0, {0.0f, 0.0f, 0.0f}},
        {200, 1, 255, 1, {200.0f * 0x1p-135f, 0x1p-135f, 255.0f * 0x1p-135f}},
        {255, 128, 1, 255, {255.0f * 0x1p119f, 0x1p126f, 0x1p119f}},
    };
    for (const Case& c : cases) {
        float rgb[3] = {-1, -1, -1};
        RGBEToFloat(c.r, c.g, c.b, c.e, rgb);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], c.expected[i]) << int(c.e) << " channel " << i;
    }
}

TEST(RgbeReader, HeaderGivesSizeAndInformation) {
    // The program type stops at the first space ("RADIANCE"). GAMMA and EXPOSURE each set their
    // valid bit, and the unknown COMMENT line is skipped. After the blank line, "-Y 2 +X 3" gives
    // height 2 and width 3.
    HeaderRun run = ReadHeader("#?RADIANCE extra\nGAMMA=2.2\nEXPOSURE=0.5\nCOMMENT\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.width, 3);
    EXPECT_EQ(run.height, 2);
    EXPECT_EQ(run.info.valid, kRGBEValidProgramType | kRGBEValidGamma | kRGBEValidExposure);
    EXPECT_STREQ(run.info.programtype, "RADIANCE");
    EXPECT_FLOAT_EQ(run.info.gamma, 2.2f);
    EXPECT_FLOAT_EQ(run.info.exposure, 0.5f);
    EXPECT_EQ(run.stderrText, "");

    run = ReadHeader("#?AVERYLONGPROGRAMNAME\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");
    EXPECT_EQ(run.result, 0);
    // The program type keeps at most 15 characters.
    EXPECT_STREQ(run.info.programtype, "AVERYLONGPROGRA");  // 15 characters

    // Without information the header still reads.
    MemoryFile f(RgbeHeaderBytes(4, 5));
    int32_t w = 0, h = 0;
    // The information pointer may be null; width and height are still read.
    EXPECT_EQ(RGBEReadHeader(f.get(), &w, &h, nullptr), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 5);
}

TEST(RgbeReader, HeaderErrorsGoToStandardError) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty line before FORMAT", "#?RADIANCE\n\nFORMAT=32-bit_rle_rgbe\n",
         "RGBE bad file format: no FORMAT specifier found\n"},
        {"other format", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n", "RGBE bad file format: no FORMAT specifier found\n"},
        {"no blank line", "FORMAT=32-bit_rle_rgbe\n-Y 1 +X 1\n",
         "RGBE bad file format: missing blank line after FORMAT specifier\n"},
        {"size line", "FORMAT=32-bit_rle_rgbe\n\n+X 1 -Y 1\n",
         "RGBE bad file format: missing image size specifier\n"},
    };
    // A blank line before FORMAT ends the header without one, which gives the same message as a
    // different format. The size line must have -Y before +X.
    for (const Case& c : cases) {
        const HeaderRun run = ReadHeader(c.text);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.stderrText, c.message) << c.name;
    }
    // An empty file, or a header that stops before its size line, gives a read error.
    for (const char* cut : {"", "#?RADIANCE\n", "FORMAT=32-bit_rle_rgbe\n", "FORMAT=32-bit_rle_rgbe\n\n"}) {
        const HeaderRun run = ReadHeader(cut);
        EXPECT_EQ(run.result, -1) << cut;
        EXPECT_EQ(run.stderrText.rfind("RGBE read error: ", 0), 0u) << run.stderrText;
    }
}

struct PixelRun {
    int result;
    std::vector<float> data;
    std::string stderrText;
};

PixelRun ReadPixels(const std::string& bytes, int32_t width, int32_t height) {
    MemoryFile f(bytes);
    PixelRun run;
    // The buffer is prefilled with -1, so texels the reader never wrote stand out.
    run.data.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, -1.0f);
    testing::internal::CaptureStderr();
    run.result = RGBEReadPixelsRLE(f.get(), run.data.data(), width, height);
    run.stderrText = testing::internal::GetCapturedStderr();
    return run;
}

TEST(RgbeReader, FlatFileIsReadWhole) {
    // 3 x 2 (below 8 wide: always flat) and 8 x 1 whose first bytes are not 2, 2.
    const std::string texels("\x80\x40\x00\x80" "\x01\x02\x03\x89" "\x00\x00\x00\x00" "\xFF\x00\x00\x81"
                             "\x02\x03\x00\x88" "\x04\x00\x00\x82",
                             24);
    // Texel 3 is (255, 0, 0) with exponent 0x81 = 129, so its red is 255 * 2^-7. Texel 5 is (4, 0,
    // 0) with exponent 130, so its red is 4 * 2^-6.
    PixelRun run = ReadPixels(texels, 3, 2);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.data, (std::vector<float>{0.5f, 0.25f, 0, 2, 4, 6, 0, 0, 0, 255 * 0x1p-7f, 0, 0, 2, 3, 0,
                                            4 * 0x1p-6f, 0, 0}));

    std::string wide;
    // Each texel starts 2, 1 and not 2, 2, so this 8-wide line is read flat. Mantissa 2 with
    // exponent 136 gives 2.
    for (int i = 0; i < 8; ++i) wide += std::string("\x02\x01\x00\x88", 4);
    run = ReadPixels(wide, 8, 1);
    ASSERT_EQ(run.result, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(run.data[static_cast<size_t>(i) * 3], 2.0f);

    // One byte short of the 24 the texels need gives a read error.
    run = ReadPixels(texels.substr(0, 23), 3, 2);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.stderrText.rfind("RGBE read error: ", 0), 0u);
}

TEST(RgbeReader, RunLengthScanlines) {
    // 128 texels: red is one literal of 128 bytes (count byte 128), green a
    // run of 127 and a run of 1, blue and exponent runs.
    const int32_t width = 128;
    // The line starts 2, 2 followed by the width 0x0080 = 128 as high and low bytes. A count above
    // 128 is a run of count - 128 copies of the next byte: 0xFF is 127 copies and 0x81 is 1 copy.
    std::string line("\x02\x02\x00\x80", 4);
    line += '\x80';
    for (int i = 0; i < width; ++i) line += static_cast<char>(i);
    line += "\xFF\x10\x81\x20";
    line += "\xFF\x30\x81\x30";
    line += "\xFF\x88\x81\x89";
    PixelRun run = ReadPixels(line, width, 1);
    ASSERT_EQ(run.result, 0) << run.stderrText;
    // Texel 5 is (5, 0x10, 0x30) with exponent 0x88 = 136, so it reads as 5, 16, 48. Texel 127 is
    // (127, 0x20, 0x30) with exponent 137, which doubles it to 254, 64, 96.
    EXPECT_EQ(run.data[0], 0.0f);
    EXPECT_EQ(run.data[3 * 5], 5.0f);
    EXPECT_EQ(run.data[3 * 5 + 1], 16.0f);
    EXPECT_EQ(run.data[3 * 5 + 2], 48.0f);
    EXPECT_EQ(run.data[3 * 127], 254.0f);
    EXPECT_EQ(run.data[3 * 127 + 1], 64.0f);
    EXPECT_EQ(run.data[3 * 127 + 2], 96.0f);

    // Two scanlines written by the test's encoder.
    std::vector<uint8_t> texels;
    // 20 texels with exponent 136, so each float equals its mantissa. Green changes from 9 to 200
    // at texel 7, inside the first line.
    for (int i = 0; i < 2 * 10; ++i) texels.insert(texels.end(), {uint8_t(i), uint8_t(i < 7 ? 9 : 200), 1, 136});
    const std::string two = RgbeRleScanline({texels.begin(), texels.begin() + 40}) +
                            RgbeRleScanline({texels.begin() + 40, texels.end()});
    run = ReadPixels(two, 10, 2);
    ASSERT_EQ(run.result, 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(run.data[static_cast<size_t>(i) * 3], float(i)) << i;
        EXPECT_EQ(run.data[static_cast<size_t>(i) * 3 + 1], i < 7 ? 9.0f : 200.0f) << i;
    }
}

TEST(RgbeReader, RunLengthErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"wrong scanline width", std::string("\x02\x02\x00\x09", 4), "RGBE bad file format: wrong scanline width\n"},
        {"count of 0", std::string("\x02\x02\x00\x08\x00\x01", 6), "RGBE bad file format: bad scanline data\n"},
        {"literal past the channel", std::string("\x02\x02\x00\x08\x09", 5) + std::string(9, 'x'),
         "RGBE bad file format: bad scanline data\n"},
        {"run past the channel", std::string("\x02\x02\x00\x08\x89\x01", 6), "RGBE bad file format: bad scanline data\n"},
    };
    // For an 8-wide image: the line's own width (9) must match the requested one, a count of 0 is
    // rejected, and a literal or run of 9 overflows the 8-byte channel.
    for (const Case& c : cases) {
        const PixelRun run = ReadPixels(c.bytes, 8, 1);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.stderrText, c.message) << c.name;
    }
    // A run of 8 fills red, then a literal of 4 finds no bytes left, which gives a read error.
    const PixelRun cut = ReadPixels(std::string("\x02\x02\x00\x08\x88\x01\x84", 7), 8, 1);
    EXPECT_EQ(cut.result, -1);
    EXPECT_EQ(cut.stderrText.rfind("RGBE read error: ", 0), 0u);
}

TEST(RgbeReader, BufferSizeIsBoundedBeforeAllocation) {
    // Widths or heights of 0 or below, 8192 x 8192, and the largest int32 in both dimensions are
    // all refused before any allocation, with the same message each time.
    for (auto [w, h] : {std::pair{0, 1}, {1, -1}, {1 << 13, 1 << 13}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RGBEAllocatePixels(w, h, 1), nullptr) << w << " x " << h;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "RGBE error: unable to allocate buffer space\n");
    }
    // 3 x 2 x 6 texels of three floats each. The last float is 0, so the buffer comes back zeroed,
    // and it is released with std::free.
    float* data = RGBEAllocatePixels(3, 2, 6);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[3 * 2 * 6 * 3 - 1], 0.0f);
    std::free(data);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
