// CVmTerrain end to end: qem runs scripts whose OnInit loads grid files the
// test writes, reads the textures back through the GL functions and prints
// the GL state the draws leave.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Builds a cols by rows grid file whose header includes a NODATA value of -9999, with every cell
// set to the same value.
std::string Flat(int cols, int rows, const std::string& value) {
    std::string text = "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0.0\nyllcorner 0.0\ncellsize 30\nNODATA_value -9999\n";
    // A cell at the end of a row takes a newline and the others a space; with cols 4, cells 3, 7,
    // 11 and 15 end the lines.
    for (int i = 0; i < cols * rows; ++i) text += value + (i % cols == cols - 1 ? "\n" : " ");
    return text;
}

// A script's OnInit printing "label value" lines between BEGIN and DONE;
// file names are relative to the script's folder.
struct Transcript {
    // BEGIN is printed first so RunQem can cut away whatever the program writes before the script
    // starts.
    Transcript() {
        s.Print("BEGIN\n");
        s.Global("SETLOCALDIR");
    }
    void Show(const std::string& label, const Opnd& value) {
        s.Print((label + " ").c_str());
        s.Record(value);
    }
    // The first texel of a texture object, read back as bytes.
    Opnd FirstTexel(const Opnd& texture, int format, const char* layout) {
        // The texture is made active first so that GLGETTEXIMAGE reads from this texture object at
        // level 0.
        s.Global("SETACTIVETEXTURE", {texture});
        const Opnd bytes = s.Global("GLGETTEXIMAGE", {VInt(GL_TEXTURE_2D), VInt(0), VInt(format),
                                                      VInt(GL_UNSIGNED_BYTE), VInt(1024), VInt(1024)});
        // The byte layout takes just the leading bytes, one per channel, which is the first texel.
        return s.Global("UNPACKVECTOR", {VStr(layout), bytes});
    }
    MethodScript s{"ONINIT"};
};

// Runs the script until the until text appears in the output and returns what follows BEGIN.
std::string RunQem(const ScratchFolder& scratch, Transcript& t, const std::string& until, const std::string& name) {
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, t.s, name, until));
}

// The value printed after "label " on a line of its own.
std::string Value(const std::string& transcript, const std::string& label) {
    const size_t at = transcript.find(label + " ");
    // Only the first occurrence of the label is checked; if it sits mid-line, "?" is returned even
    // when a later line starts with the label.
    if (at == std::string::npos || (at > 0 && transcript[at - 1] != '\n')) return "?";
    const size_t from = at + label.size() + 1;
    // A last line without a newline yields the rest of the transcript.
    return transcript.substr(from, transcript.find('\n', from) - from);
}

}  // namespace

TEST(TerrainScriptProgram, TexturesLightingAndDraws) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const struct {
        const char* file;
        std::string text;
    } grids[] = {
        {"h100.asc", Flat(4, 4, "100")},
        {"h300.asc", Flat(4, 4, "300")},
        {"h700.asc", Flat(4, 4, "700")},
        {"nodata.asc", Flat(4, 4, "-9999")},
        {"plain.asc", "ncols 4\nnrows 4\ncellsize 30\n1 2 3 4\n"},
    };
    for (const auto& g : grids) WriteFile(scratch.Make(g.file), g.text);

    Transcript t;
    // Each grid is loaded into this one terrain in turn, and each load's height texture is read
    // back.
    const Opnd terrain = t.s.New("CVMTERRAIN", {VStr("one"), VStr("two"), VStr("three")});
    Opnd height = None();
    for (const auto& g : grids) {
        t.s.Call(terrain, "LOADASC", {VStr(g.file)});
        height = t.s.Call(terrain, "GETTEXTUREHEIGHT", {});
        // The expected first texels are green for 100, a mix for 300, white for 700 and for
        // all-NODATA cells, and black for the grid with too few values.
        t.Show(g.file, t.FirstTexel(height, GL_RGB, "BBB"));
    }
    // By now height is the texture from the last grid loaded, plain.asc.
    for (const char* member : {"WIDTH", "HEIGHT", "COMPONENTS", "DEPTH"}) t.Show(std::string("height ") + member,
                                                                                 t.s.Call(height, member, {}));

    // The grid is reloaded before lighting so the lighting and shadow calls run on 300-unit flat
    // ground.
    t.s.Call(terrain, "LOADASC", {VStr("h300.asc")});
    t.s.Call(terrain, "SETRES", {VReal(0)});
    for (const auto& light : {std::vector<float>{0, 0, 2}, std::vector<float>{1, 2, 2}}) {
        const Opnd v = t.s.Local(VFloats(light));
        // The argument at index 1 is written back into v, so the printed light is normalised: [1,
        // 2, 2] has length 3 and becomes [0.333333, 0.666667, 0.666667].
        t.s.Call(terrain, "COMPUTELIGHTING", {v}, 1, v);
        t.Show("light", v);
    }
    const Opnd shadow = t.s.Call(terrain, "GETTEXTURESHADOW", {});
    for (const char* member : {"WIDTH", "HEIGHT", "COMPONENTS", "DEPTH"}) t.Show(std::string("shadow ") + member,
                                                                                 t.s.Call(shadow, member, {}));
    // A missing image name only warns; the next print shows the script carrying on.
    t.s.Call(terrain, "GETTEXTURESHADOW", {VStr("none.png")});
    t.s.Print("missing image\n");

    // Lighting is switched on before the draw, and the expected False afterwards shows the draw
    // leaves it off.
    t.s.Global("GLENABLE", {VInt(GL_LIGHTING)});
    t.s.Call(terrain, "DRAW", {height});
    t.Show("lighting", t.s.Global("GLGET", {VInt(GL_LIGHTING)}));
    t.Show("culling", t.s.Global("GLGET", {VInt(GL_CULL_FACE)}));
    t.Show("alignment", t.s.Global("GLGET", {VInt(GL_UNPACK_ALIGNMENT)}));
    // The identity is loaded before the second draw, so the expected modelview of 0.0003, 0.001
    // and 0.0003 on the diagonal is what that draw leaves.
    t.s.Global("GLLOADIDENTITY");
    t.s.Global("GLENABLE", {VInt(GL_DEPTH_TEST)});
    t.s.Call(terrain, "DRAW", {VInt(5)});
    t.Show("depth", t.s.Global("GLGET", {VInt(GL_DEPTH_TEST)}));
    t.Show("texturing", t.s.Global("GLGET", {VInt(GL_TEXTURE_2D)}));
    t.Show("modelview", t.s.Global("GLGET", {VInt(GL_MODELVIEW_MATRIX)}));

    // Everything out of order on a fresh terrain.
    const Opnd fresh = t.s.New("CVMTERRAIN");
    // A terrain with no grid loaded must take these calls without stopping the script; its shadow
    // texture's first texel is expected to be all zeros.
    t.s.Call(fresh, "DRAW", {height, height, VInt(0), VInt(0)});
    t.s.Call(fresh, "DRAW", {VInt(0)});
    t.s.Call(fresh, "COMPUTELIGHTING", {VReal(0), VReal(0), VReal(1)});
    t.s.Call(fresh, "SETRES", {VReal(1)});
    t.s.Call(fresh, "COMPUTELIGHTING", {VReal(1), VReal(0), VReal(0)});
    t.Show("fresh", t.FirstTexel(t.s.Call(fresh, "GETTEXTURESHADOW", {}), GL_RGBA, "BBBB"));
    t.s.Call(fresh, "GETTEXTUREHEIGHT", {VInt(7)});
    t.s.Print("DONE\n");

    const std::string out = RunQem(scratch, t, "DONE\n", "terrain");
    EXPECT_EQ(Value(out, "h100.asc"), "[ 0 , 191 , 0 ]") << out;
    EXPECT_EQ(Value(out, "h300.asc"), "[ 76 , 127 , 0 ]");
    EXPECT_EQ(Value(out, "h700.asc"), "[ 255 , 255 , 255 ]");
    EXPECT_EQ(Value(out, "nodata.asc"), "[ 255 , 255 , 255 ]");
    EXPECT_EQ(Value(out, "plain.asc"), "[ 0 , 0 , 0 ]");
    EXPECT_EQ(Value(out, "height WIDTH"), "1024");
    EXPECT_EQ(Value(out, "height HEIGHT"), "1024");
    EXPECT_EQ(Value(out, "height COMPONENTS"), "3");
    EXPECT_EQ(Value(out, "height DEPTH"), "1");
    EXPECT_NE(out.find("light [ 0 , 0 , 1 ]\nlight [ 0.333333 , 0.666667 , 0.666667 ]\n"), std::string::npos) << out;
    EXPECT_EQ(Value(out, "shadow WIDTH"), "1024");
    EXPECT_EQ(Value(out, "shadow HEIGHT"), "1024");
    EXPECT_EQ(Value(out, "shadow COMPONENTS"), "4");
    EXPECT_EQ(Value(out, "shadow DEPTH"), "1");
    EXPECT_NE(out.find("VRTextureManager : Texture not found: none.png"), std::string::npos) << out;
    EXPECT_NE(out.find("missing image\n"), std::string::npos);
    EXPECT_EQ(Value(out, "lighting"), "False");
    EXPECT_EQ(Value(out, "culling"), "False");
    EXPECT_EQ(Value(out, "alignment"), "1");
    EXPECT_EQ(Value(out, "depth"), "False");
    EXPECT_EQ(Value(out, "texturing"), "False");
    EXPECT_EQ(Value(out, "modelview"), "[ 0.0003 , 0 , 0 , 0 , 0 , 0.001 , 0 , 0 , 0 , 0 , 0.0003 , 0 , 0 , 0 , 0 , 1 ]");
    EXPECT_EQ(Value(out, "fresh"), "[ 0 , 0 , 0 , 0 ]");
}

// Bad files stop the script with the message.
TEST(TerrainScriptProgram, MissingAndInvalidFilesStopTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // A negative column count makes this grid invalid while the file itself exists.
    WriteFile(scratch.Make("bad.asc"), "ncols -5\nnrows 2\ncellsize 30\nNODATA_value -9999\n1 2\n");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"none.asc", "VRTerrain: File not foud: none.asc"},
        {"bad.asc", "VRTerrain: Invalid grid file: bad.asc"},
    };
    // Each case runs as its own script and waits for its message instead of DONE, because the
    // failed load ends OnInit.
    for (const auto& c : cases) {
        Transcript t;
        const Opnd terrain = t.s.New("CVMTERRAIN");
        t.s.Call(terrain, "LOADASC", {VStr(c.file)});
        t.s.Print("went on\n");
        const std::string out = RunQem(scratch, t, c.message, c.file);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The absence of "went on" shows the script stopped at the failed LOADASC.
        EXPECT_EQ(out.find("went on"), std::string::npos) << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
