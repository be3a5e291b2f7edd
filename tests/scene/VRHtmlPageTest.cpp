// Text pages: the page file's blocks, the text files' lines, the effects'
// motions and what Draw puts where. Files are written by the tests; the
// window shows (-8, -6) to (8, 6) at 20 pixels a unit.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/VRHtmlPage.h"
#include "support/ImageFiles.h"
#include "support/TextSceneFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Fixture that writes the glyph atlas, a white picture and a two-line text into the test folder
// before each test; LinePlaces reads back where Draw put a block's lines.
class HtmlPage : public TextSceneFixture {
protected:
    HtmlPage() : TextSceneFixture(-8, 8, -6, 6) {}
    void SetUp() override {
        TextSceneFixture::SetUp();
        // When the base SetUp left prepared false, no GL state is set and no file is written.
        if (!prepared) return;
        // The Draw test's background check, 0.5 × 0.7 × 255 over black, relies on this
        // source-alpha blend.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // as the scene sets it
        // Glyphs fully opaque, pictures plain white.
        Write("ascii_century2.png", GlyphGridPng(8, 64, [](int) { return 8; }));
        // A 2 x 2 picture with three channels, all twelve bytes at 255.
        Write("white.png", PngBytes(2, 2, 3, std::vector<uint8_t>(12, 255)));
        Write("lines.txt", "a\r\nb");
    }
    // Where Draw put the lines of a block.
    static std::vector<std::vector<float>> LinePlaces(const VRHtmlPage& page, int block) {
        std::vector<std::vector<float>> out;
        // Block indices here are zero-based, while LoadText takes them from 1: LoadText(…, 1)
        // fills lines[0] and LoadText(…, 2) fills lines[1].
        for (const auto& line : page.lines[block])
            out.push_back({line->position[0], line->position[1], line->position[2]});
        return out;
    }
};

}  // namespace

TEST(HtmlPageLines, LineEndsOfEveryKind) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r\n", {"a", "b"}},
        {"a\r", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {""}},
        {"a\xFF" "b", {"a"}},
        {"a\r\n\xFF", {"a"}},
    };
    // CR, LF and CR LF each end a line, and a final line end adds no empty line. Empty text gives
    // one empty line, and a 0xFF byte stops the split, keeping only the lines before it.
    for (const auto& c : cases) EXPECT_EQ(VRHtmlPage::SplitLines(c.text), c.lines) << c.text;
}

TEST_F(HtmlPage, BlocksComeInAnyOrderAndExtraEntriesAreIgnored) {
    // Text before the first BEGIN_ is skipped. The image block lists four pictures and the text
    // block three files, but only three and two are kept.
    Write("page.txt",
          "junk BEGIN_IMAGE VR_IMAGEFFECT_3D white.png 1 2 4 6 white.png 0 0 2 2 white.png 0 0 2 2 "
          "white.png 9 9 9 9 END_IMAGE\n"
          "BEGIN_TEXT VR_TEXTEFFECT_KITCH lines.txt 1 2 lines.txt 3 4 lines.txt 5 6 END_TEXT\n"
          "BEGIN_BACK WHATEVER white.png 0 0 10 6 END_BACK\n");
    VRHtmlPage page("page.txt");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(page.textCount, 2);
    EXPECT_EQ(page.pictureCount, 3);
    EXPECT_EQ(page.textEffect, kTextEffectKitch);
    EXPECT_EQ(page.backgroundEffect, kBackEffectSoberDx);
    EXPECT_EQ(page.pictureEffect, kImageEffect3D);
    EXPECT_EQ(page.lineCounts[0], 2);
    EXPECT_EQ(page.lineCounts[1], 2);
    EXPECT_EQ(page.blocks[1].baseX, 3);
    EXPECT_EQ(page.blocks[1].y, 4);
    // The last two numbers of a picture entry are its full width and height: "4 6" gives half
    // sizes 2 and 3.
    EXPECT_EQ(page.placed[0].halfWidth, 2);
    EXPECT_EQ(page.placed[0].halfHeight, 3);
    EXPECT_EQ(page.placed[2].baseX, 0);
    EXPECT_EQ(page.back.z, -0.5f);
    EXPECT_NE(page.background.Get(), nullptr);
    EXPECT_NE(page.pictures[2].Get(), nullptr);

    // An image block with no entries keeps no picture; the unknown effect names give the SoberSx
    // text and 2D picture effects.
    Write("words.txt", "BEGIN_TEXT ANY lines.txt 0 0 END_TEXT BEGIN_IMAGE ANY END_IMAGE");
    VRHtmlPage other("words.txt");
    EXPECT_EQ(other.textEffect, kTextEffectSoberSx);
    EXPECT_EQ(other.pictureEffect, kImageEffect2D);
    EXPECT_EQ(other.pictureCount, 0);
}

TEST_F(HtmlPage, EffectsMoveThePartsWithTime) {
    VRHtmlPage page;
    page.LoadText("lines.txt", 1);
    page.SetTextPosition(1, 1, 0);
    page.SetPicture("white.png", 1, 2, 6, 4, 1);
    page.SetPicture("white.png", 3, 4, 2, 8, 2);
    page.SetBackground("white.png", 0, 0, 10, 6);
    struct Case {
        uint8_t text, back, picture;
        int32_t t;
        float even, odd, textZ;
        std::vector<float> back3, picture1, picture2;
    } const cases[] = {
        {kTextEffectNone, kBackEffectSoberSx, kImageEffect2D, 1000, 1, 1, 0, {0, 0, -0.5f}, {1, 4, 0}, {2, 4, 4}},
        {kTextEffectKitch, kBackEffectSoberDx, kImageEffect3D, 1000, -1, 3, 0, {3, 0, -0.5f}, {-2, 2, 2}, {3, 0, 0}},
        {kTextEffectSoberSx, kBackEffectSwapDx, kImageEffect2D, 500, -5, -5, 0, {1.5f, 0, -3}, {1, 3, 0}, {2.5f, 4, 2}},
        {kTextEffectSoberDx, kBackEffectSwapSx, kImageEffect2D, 500, 2, 2, 0, {-1.5f, 0, -3}, {1, 3, 0}, {2.5f, 4, 2}},
        {kTextEffectSwap, kBackEffectSwapSxUp, kImageEffect2D, 500, 1, 1, 6, {-1.5f, 2.5f, -3}, {1, 3, 0},
         {2.5f, 4, 2}},
    };
    for (const Case& c : cases) {
        VRHtmlPage& p = page;
        p.textEffect = c.text;
        p.backgroundEffect = c.back;
        p.pictureEffect = c.picture;
        // Placements and the block's z are reset on every pass, so each case starts from the same
        // layout rather than from the last Compose.
        p.back = VRHtmlPlacement{0, 0, -0.5f, 0, 0, -0.5f, 5, 3};
        p.placed[0] = VRHtmlPlacement{1, 2, 0, 1, 2, 0, 3, 2};
        p.placed[1] = VRHtmlPlacement{3, 4, 0, 3, 4, 0, 1, 4};
        p.blocks[0].z = 0;
        p.Compose(c.t);
        const VRHtmlTextBlock& b = p.blocks[0];
        // The block's base x is 1, from SetTextPosition. Kitch at t = 1000 puts even lines at 1 -
        // 2 = -1 and odd lines at 1 + 2 = 3; Swap at t = 500 lifts the text to z 6.
        EXPECT_FLOAT_EQ(b.evenX, c.even) << int(c.text);
        EXPECT_FLOAT_EQ(b.oddX, c.odd) << int(c.text);
        EXPECT_FLOAT_EQ(b.z, c.textZ) << int(c.text);
        EXPECT_EQ((std::vector<float>{p.back.x, p.back.y, p.back.z}), c.back3) << int(c.back);
        EXPECT_EQ((std::vector<float>{p.placed[0].x, p.placed[0].y, p.placed[0].z}), c.picture1) << int(c.picture);
        EXPECT_EQ((std::vector<float>{p.placed[1].x, p.placed[1].y, p.placed[1].z}), c.picture2) << int(c.picture);
    }
}

TEST_F(HtmlPage, DrawPutsLinesTopDownOverTheTiledBackground) {
    Write("page.txt", "BEGIN_TEXT VR_TEXTEFFECT_NONE lines.txt 0 0 END_TEXT BEGIN_BACK X white.png 0 0 10 6 END_BACK");
    VRHtmlPage page("page.txt");
    // Before Compose every line is at the block's x.
    ClearWindow(0, 0, 0);
    // Two lines from a block at y 0 land at y 2 and then y 1, one unit apart going down.
    page.Draw();
    EXPECT_EQ(LinePlaces(page, 0), (std::vector<std::vector<float>>{{0, 2, 0}, {0, 1, 0}}));
    // The glyph cells at (0, 2) and (0, 1) are white; the background around
    // them is half the texels' colour at alpha 0.7 over black.
    EXPECT_EQ(At(0.5f, 2.5f), (RgbPixel{255, 255, 255}));
    EXPECT_EQ(At(0.5f, 1.5f), (RgbPixel{255, 255, 255}));
    const RgbPixel shaded = At(-3, -2);
    EXPECT_NEAR(shaded.r, 0.5 * 0.7 * 255, 2);
    EXPECT_EQ(At(4.5f, 2.5f), shaded);
    // The 10 x 6 background spans -5 to 5 and -3 to 3, so (-5.5, 0) and (0, 3.5) stay black.
    EXPECT_EQ(At(-5.5f, 0), (RgbPixel{0, 0, 0}));
    EXPECT_EQ(At(0, 3.5f), (RgbPixel{0, 0, 0}));
    // Draw leaves blending off even though the background was blended.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    page.textEffect = kTextEffectKitch;
    page.Compose(1000);
    page.Draw();
    EXPECT_EQ(LinePlaces(page, 0), (std::vector<std::vector<float>>{{-2, 2, 0}, {2, 1, 0}}));
}

TEST_F(HtmlPage, MissingFilesAreReportedAndLargeTextsReadWhole) {
    // Both the constructor and LoadText report the missing file, with different messages. The
    // failed load leaves block 0 without lines.
    VRHtmlPage page("missing.txt");
    EXPECT_FALSE(page.LoadText("missing.txt", 1));
    // The error channel puts a blank between the message and its (empty) detail.
    EXPECT_EQ(errors,
              (std::vector<std::string>{"VRHtmlPage : File non trovato ", "VRHtmlPage : File non trovato. "}));
    EXPECT_TRUE(page.lines[0].empty());

    std::string big;
    for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + "\r\n";
    Write("big.txt", big);
    ASSERT_TRUE(page.LoadText("big.txt", 2));
    EXPECT_EQ(page.lineCounts[1], 2000);
    EXPECT_EQ(page.lines[1].back()->text, "line 1999");
    // With the block at y 0, the first of 2000 lines is placed at y -1000.
    EXPECT_EQ(page.lines[1][0]->position[1], -1000);
}

}  // namespace QEM_UNITY_ID
}  // namespace
