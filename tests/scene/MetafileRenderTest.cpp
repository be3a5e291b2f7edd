// The metafile renderer's drawing, called in this process: what the
// converters write of a file's text and fonts stays text, the SVG keeps no
// reference to anything but its own elements and the converters' bitmaps,
// and the records the converters would take quadratic time over are capped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetafileRender.h"
#include "scene/MetafilePlugin.h"
#include "support/ImageFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The file's texels that are lit (light grey to white: text is drawn
// white, smoothed), of a picture of 64 x 64.
size_t LitTexels(const std::string& file, int32_t kind) {
    std::vector<uint8_t> out(64 * 64 * 3);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_TRUE(DrawMetafile(data, file.size(), kind, 100, 100, 64, 64, out.data()));
    size_t lit = 0;
    for (size_t i = 0; i < out.size(); i += 3) lit += out[i] >= 128 && out[i + 1] >= 128 && out[i + 2] >= 128;
    return lit;
}

// META_CREATEFONTINDIRECT of the height and face, selected, then white text
// (META_TEXTOUT) over no background.
std::string WmfText(const std::string& text) {
    std::vector<uint16_t> font = {static_cast<uint16_t>(-20), 0, 0, 0, 400, 0, 0, 0, 0};
    std::string face = "DejaVu Sans";
    face.resize(32, '\0');
    for (size_t i = 0; i < face.size(); i += 2)
        font.push_back(static_cast<uint16_t>(static_cast<uint8_t>(face[i]) | static_cast<uint8_t>(face[i + 1]) << 8));
    std::vector<uint16_t> out = {static_cast<uint16_t>(text.size())};
    std::string padded = text + (text.size() % 2 ? std::string(1, '\0') : "");
    for (size_t i = 0; i < padded.size(); i += 2)
        out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(padded[i]) | static_cast<uint8_t>(padded[i + 1]) << 8));
    out.push_back(50);  // y
    out.push_back(5);   // x
    return WmfRecord(0x02FB, font) + WmfRecord(0x012D, {0}) + WmfRecord(0x0209, {0xFFFF, 0x00FF}) +  // text colour
           WmfRecord(0x0102, {1}) + WmfRecord(0x0521, out);                                            // transparent
}

}  // namespace

// Text that closes the converter's text element and draws a white
// rectangle over the whole picture is drawn as a line of characters.
TEST(MetafileRender, TextWithMarkupIsDrawnAsText) {
    const std::string cover = "<rect width='100' height='100' fill='#FFFFFF'/>";
    const struct {
        const char* name;
        std::string file;
        int32_t kind;
    } cases[] = {
        {"EMF", EmfBytes(0, 0, 100, 100,
                         EmfFont(-10, u"DejaVu Sans") +
                             EmfText(0, 10, u"]]></text><rect width='100' height='100' fill='#FFFFFF'/><text><![CDATA[")),
         QEM_METAFILE_ENHANCED},
        {"EMF face name", EmfBytes(0, 0, 100, 100, EmfFont(-10, u"x\"/>" + std::u16string(u"<rect width='100'/>")) +
                                                      EmfText(0, 10, u"a")),
         QEM_METAFILE_ENHANCED},
        {"WMF", WmfBytes(0, 0, 100, 100, 96, WmfText("</text>" + cover + "<text>&amp;")), QEM_METAFILE_PLACEABLE},
    };
    for (const auto& c : cases) {
        EXPECT_LT(LitTexels(c.file, c.kind), 64u * 64 / 2) << c.name;
    }
    // The same characters as plain text are drawn too.
    EXPECT_GT(LitTexels(EmfBytes(0, 0, 100, 100, EmfFont(-40, u"DejaVu Sans") + EmfText(10, 60, u"<&>")),
                          QEM_METAFILE_ENHANCED),
              0u);
    EXPECT_GT(LitTexels(WmfBytes(0, 0, 100, 100, 96, WmfText("<&>")), QEM_METAFILE_PLACEABLE), 0u);
}

TEST(MetafileRender, SvgKeepsOnlyItsOwnReferencesAndTheConvertersBitmaps) {
    const std::string open = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>";
    const struct {
        std::string element;
        bool kept;  // the whole element as written
        std::string left;  // what is left of it otherwise ("" for nothing)
    } cases[] = {
        {"<image xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg\"/>", true, ""},
        {"<image xlink:href=\"data:image/jpg;base64,/9j/4AAQ\"/>", true, ""},
        // A GIF under the PNG's type, a picture of another type, files.
        {"<image xlink:href=\"data:image/png;base64,R0lGODlhAQABAAAAACw=\"/>", false, ""},
        {"<image xlink:href=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\"/>", false, ""},
        {"<image href=\"file:///etc/passwd\"/>", false, ""},
        {"<image xlink:href=\"http://127.0.0.1/x.png\"/>", false, ""},
        {"<use xlink:href=\"#shape\"/>", true, ""},
        {"<use xlink:href=\"other.svg#shape\"/>", false, "<use/>"},
        {"<rect fill=\"url(#pattern)\"/>", true, ""},
        {"<rect style=\"fill:url( 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=')\" width=\"1\"/>", false,
         "<rect width=\"1\"/>"},
        {"<style>@import url(x.css);</style>", false, ""},
        {"<foreignObject><div/></foreignObject>", false, ""},
        {"<g><script>alert(1)</script><rect/></g>", false, "<g><rect/></g>"},
        {"<text><![CDATA[a < b & c]]></text>", true, ""},
    };
    for (const auto& c : cases) {
        std::string svg = open + c.element + "</svg>";
        ASSERT_TRUE(MakeSvgSafe(svg, false)) << c.element;
        const std::string body = svg.substr(svg.find('>') + 1, svg.rfind("</svg>") - svg.find('>') - 1);
        EXPECT_EQ(body, c.kept ? c.element : c.left) << c.element;
    }
    for (const char* notSvg : {"<html><body/></html>", "<svg><g></svg>", "", "text"}) {
        std::string svg = notSvg;
        EXPECT_FALSE(MakeSvgSafe(svg, false)) << notSvg;
    }
}

// Saved states past the cap are dropped: 200,000 of them before a filled
// rectangle take no longer than the rectangle alone, which is still drawn.
TEST(MetafileRender, SavedStatesAreCapped) {
    std::string saves;
    for (int i = 0; i < 200000; ++i) saves += WmfRecord(0x001E, {});  // META_SAVEDC
    const std::string wmf = WmfBytes(0, 0, 100, 100, 96, saves + WmfFilledRectangle(0xFFFFFF, 0, 0, 100, 100));
    EXPECT_EQ(LitTexels(wmf, QEM_METAFILE_PLACEABLE), 64u * 64);
    std::string emfSaves;
    for (int i = 0; i < 200000; ++i) emfSaves += EmfRecord(33, {});  // EMR_SAVEDC
    const std::string emf = EmfBytes(0, 0, 100, 100, emfSaves + EmfFilledRectangle(0xFFFFFF, 0, 0, 100, 100));
    EXPECT_EQ(LitTexels(emf, QEM_METAFILE_ENHANCED), 64u * 64);
}

}  // namespace QEM_UNITY_ID
}  // namespace
