// The GL functions end to end: qem runs scripts whose OnInit calls GL and
// prints "label value" lines of what it reads back in the same callback,
// and scripts that end on a bad parameter.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/DebugInfoWriter.h"
#include "support/EngineFixtures.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackPeer.h"
#include "support/MethodScript.h"
#include "support/PeakMemory.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// A script's OnInit that prints "label value" lines between BEGIN and DONE.
struct Transcript {
    Transcript() { s.Print("BEGIN\n"); }
    void Gl(const std::string& name, const std::vector<Opnd>& args = {}) { s.Global(name, args); }
    Opnd Show(const std::string& label, const std::string& name, const std::vector<Opnd>& args = {}) {
        s.Print((label + " ").c_str());
        const Opnd r = s.Global(name, args);
        s.Record(r);
        return r;
    }
    Opnd Get(const std::string& label, int32_t pname) { return Show(label, "glGet", {VInt(pname)}); }
    // "label length: byte byte ...": the String's length and its first n
    // character codes.
    void ShowBytes(const std::string& label, const std::string& name, const std::vector<Opnd>& args, int n) {
        const Opnd text = s.Global(name, args);
        const Opnd value = s.Local(VInt(0));
        ProgramBuilder& b = s.Builder();
        s.Print((label + " ").c_str());
        b.Emit(OP_LEN, text, None(), value);
        b.Emit(OP_OUTPUT, value);
        s.Print(":");
        for (int i = 0; i < n; ++i) {
            b.Emit(OP_INDEX_READ, text, VInt(i), value);
            b.Emit(OP_ASC, value, None(), value);
            s.Print(" ");
            b.Emit(OP_OUTPUT, value);
        }
        s.Print("\n");
    }
    void ReadPixel(const std::string& label) {
        ShowBytes(label, "glReadPixels", {VInt(0), VInt(0), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE)}, 3);
    }
    // The output between BEGIN and DONE of the script run in qem.
    std::string Run(const ScratchFolder& scratch, const std::string& name) {
        s.Print("DONE\n");
        return AfterBegin(RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n"), "DONE\n");
    }
    MethodScript s{"ONINIT"};
};

// Runs a script that calls name(args) in qem; its error line.
void ExpectStopsWith(const ScratchFolder& scratch, const std::string& name, const std::vector<Opnd>& args,
                     const std::string& message) {
    Transcript t;
    t.Gl(name, args);
    t.s.Print("DONE\n");
    const std::string error = "\nVirtualMachine ERROR (line 0): " + message + "\n";
    const std::string out = RunScript(QEM_PROGRAM, scratch, t.s, name, error);
    EXPECT_EQ(AfterBegin(out, error), "") << out;
}

}  // namespace

TEST(GLFunctionsScriptProgram, ScriptsDrawAndReadBackThroughGL) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    Transcript t;
    // The clear colour, read back as bytes and as floats; a colour mask of
    // four Bools reads them as 0 and masks every channel.
    t.Gl("glClearColor", {VFloats({0.2f, 0.4f, 0.6f})});
    t.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.ShowBytes("bytes", "glReadPixels", {VInt(0), VInt(0), VInt(1), VInt(2), VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE)},
                6);
    t.Show("floats", "glReadPixels", {VInt(0), VInt(0), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_FLOAT)});
    t.Gl("glColorMask", {VBool(true), VBool(true), VBool(true), VBool(true)});
    t.Gl("glClearColor", {VInt(1), VInt(1), VInt(1)});
    t.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.ReadPixel("masked");
    t.Get("clear", GL_COLOR_CLEAR_VALUE);
    t.Gl("glColorMask", {VInt(1), VInt(1), VInt(1), VInt(1)});
    t.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.ReadPixel("written");

    // glGet's kinds.
    t.Gl("glViewport", {VFloats({1, 2, 30, 40.9f})});
    t.Get("viewport", GL_VIEWPORT);
    t.Gl("glEnable", {VInt(GL_DEPTH_TEST)});
    t.Get("depthtest", GL_DEPTH_TEST);
    t.Gl("glLineWidth", {VReal(2.5f)});
    t.Get("linewidth", GL_LINE_WIDTH);
    t.Gl("glPolygonMode", {VInt(GL_FRONT_AND_BACK), VInt(GL_LINE)});
    t.Get("polygonmode", GL_POLYGON_MODE);
    t.Gl("glPolygonMode", {VInt(GL_FRONT_AND_BACK), VInt(GL_FILL)});

    // Matrices, colours and the depth mask.
    t.Gl("glMatrixMode", {VInt(GL_MODELVIEW)});
    std::vector<float> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(static_cast<float>(i));
    t.Gl("glLoadMatrix", {VFloats(twenty)});
    t.Get("loaded", GL_MODELVIEW_MATRIX);
    t.Gl("glLoadIdentity");
    t.Gl("glScale", {VInt(2)});
    t.Gl("glTranslate", {VFloats({1, 2})});
    t.Get("moved", GL_MODELVIEW_MATRIX);
    t.Gl("glColor", {VReal(0.25f), VReal(0.5f), VReal(0.75f)});
    t.Get("color3", GL_CURRENT_COLOR);
    t.Gl("glColor", {VReal(0.25f), VReal(0.5f), VReal(0.75f), VReal(0.125f)});
    t.Get("color4", GL_CURRENT_COLOR);
    for (const Opnd& mask : {VBool(true), VInt(0), VInt(1), VReal(0.5f)}) {
        t.Gl("glDepthMask", {mask});
        t.Get("depthmask", GL_DEPTH_WRITEMASK);
    }

    // glFog by the value's type.
    t.Gl("glFog", {VInt(GL_FOG_MODE), VInt(GL_LINEAR)});
    t.Get("fogmode", GL_FOG_MODE);
    t.Gl("glFog", {VInt(GL_FOG_DENSITY), VReal(0.5f)});
    t.Get("fogdensity", GL_FOG_DENSITY);
    t.Gl("glFog", {VInt(GL_FOG_COLOR), VFloats({0.25f, 0.5f, 0.75f})});
    t.Get("fogcolor", GL_FOG_COLOR);

    // Projection through GLU: the origin with identity matrices, then with
    // an all-zero projection, which GLU cannot project.
    t.Gl("glLoadIdentity");
    t.Gl("glMatrixMode", {VInt(GL_PROJECTION)});
    t.Gl("glLoadIdentity");
    t.Gl("glViewport", {VInt(0), VInt(0), VInt(100), VInt(100)});
    t.Show("project", "gluProject", {VFloats({0, 0, 0})});
    t.Gl("glLoadMatrix", {VFloats(std::vector<float>(16, 0.0f))});
    t.Show("zero", "gluProject", {VInt(0), VInt(0), VInt(0)});
    t.Gl("glLoadIdentity");
    t.Gl("glMatrixMode", {VInt(GL_MODELVIEW)});

    t.Show("textures", "glGenTextures", {VInt(3)});
    t.Show("none", "glGenTextures", {VInt(0)});
    t.Gl("glGetError");
    t.Gl("glEnable", {VInt(0x1234)});
    t.Show("error", "glGetError");
    t.Show("cleared", "glGetError");

    const std::string out = t.Run(scratch, "gl");
    const size_t textures = out.find("textures ");
    ASSERT_NE(textures, std::string::npos) << out;
    int names[3] = {};
    EXPECT_EQ(sscanf(out.c_str() + textures, "textures { %d , %d , %d }", &names[0], &names[1], &names[2]), 3)
        << out;
    EXPECT_TRUE(names[0] > 0 && names[1] > 0 && names[2] > 0) << out;
    const size_t none = out.find("none ");
    ASSERT_NE(none, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, textures),
              "bytes 6: 51 102 153 51 102 153\n"
              "floats [ 0.2 , 0.4 , 0.6 ]\n"
              "masked 3: 51 102 153\n"
              "clear [ 1 , 1 , 1 , 1 ]\n"
              "written 3: 255 255 255\n"
              "viewport [ 1 , 2 , 30 , 40 ]\n"
              "depthtest True\n"
              "linewidth 2.5\n"
              "polygonmode [ 6913 , 6913 ]\n"
              "loaded [ 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8 , 9 , 10 , 11 , 12 , 13 , 14 , 15 , 16 ]\n"
              "moved [ 2 , 0 , 0 , 0 , 0 , 2 , 0 , 0 , 0 , 0 , 2 , 0 , 2 , 4 , 0 , 1 ]\n"
              "color3 [ 0.25 , 0.5 , 0.75 , 1 ]\n"
              "color4 [ 0.25 , 0.5 , 0.75 , 0.125 ]\n"
              "depthmask True\ndepthmask False\ndepthmask True\ndepthmask False\n"
              "fogmode 9729\n"
              "fogdensity 0.5\n"
              "fogcolor [ 0.25 , 0.5 , 0.75 , 0 ]\n"
              "project [ 50 , 50 , 0.5 ]\n"
              "zero [ 0 , 0 , 0 ]\n");
    EXPECT_EQ(out.substr(none), "none {  }\nerror 1280\ncleared 0\n");
}

// Uploads, lists, arrays and framebuffers: each read back in the same
// callback.
TEST(GLFunctionsScriptProgram, ScriptsUploadDrawAndRenderIntoFramebuffers) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    Transcript t;
    MethodScript& s = t.s;
    ProgramBuilder& b = s.Builder();
    // The first name of a generator's Array.
    auto first = [&](const std::string& generator) {
        const Opnd names = s.Global(generator, {VInt(1)});
        const Opnd name = s.Local(VInt(0));
        b.Emit(OP_INDEX_READ, names, VInt(0), name);
        return name;
    };
    auto getTexImage = [&](const std::string& label, int32_t target, int32_t format, int32_t width, int32_t height) {
        t.Show(label, "glGetTexImage",
               {VInt(target), VInt(0), VInt(format), VInt(GL_UNSIGNED_BYTE), VInt(width), VInt(height)});
    };

    // Images: a 2 x 2 RGB String, one texel replaced from a String and two
    // from a byteBuffer whose offset stays; 1D and 3D (from a longer String).
    t.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), first("glGenTextures")});
    t.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGB), VInt(2), VInt(2), VInt(0), VInt(GL_RGB),
                          VInt(GL_UNSIGNED_BYTE), VStr("ABCDEFGHIJKL")});
    getTexImage("image2d", GL_TEXTURE_2D, GL_RGB, 2, 2);
    auto subImage = [&](int32_t x, int32_t y, const Opnd& data) {
        t.Gl("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(x), VInt(y), VInt(1), VInt(1), VInt(GL_RGB),
                                 VInt(GL_UNSIGNED_BYTE), data});
    };
    subImage(1, 0, VStr("xyz"));
    getTexImage("sub", GL_TEXTURE_2D, GL_RGB, 2, 2);
    const Opnd buffer = s.New("BYTEBUFFER", {VInt(5)});
    s.Call(buffer, "SETBUFFER", {VStr("--pqr")});
    s.Call(buffer, "SETOFFSET", {VInt(2)});
    subImage(0, 1, buffer);
    subImage(1, 1, buffer);
    getTexImage("buffer", GL_TEXTURE_2D, GL_RGB, 2, 2);
    t.Gl("glBindTexture", {VInt(GL_TEXTURE_1D), first("glGenTextures")});
    t.Gl("glTexImage1D", {VInt(GL_TEXTURE_1D), VInt(0), VInt(GL_RGBA), VInt(2), VInt(0), VInt(GL_RGBA),
                          VInt(GL_UNSIGNED_BYTE), VStr("abcdefgh")});
    getTexImage("image1d", GL_TEXTURE_1D, GL_RGBA, 2, 1);
    t.Gl("glBindTexture", {VInt(GL_TEXTURE_3D), first("glGenTextures")});
    t.Gl("glTexImage3D", {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGB), VInt(1), VInt(1), VInt(2), VInt(0),
                          VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE), VStr("123456789")});
    getTexImage("image3d", GL_TEXTURE_3D, GL_RGB, 1, 2);

    // Lists called by the bytes of a String and by a Vector: their
    // translations add up in the model-view matrix.
    const Opnd lists = s.Global("glGenLists", {VInt(2)});
    for (int i = 0; i < 2; ++i) {
        t.Gl("glNewList", {s.Plus(lists, i), VInt(GL_COMPILE)});
        t.Gl("glTranslate", {VFloats({i ? 0.0f : 1.0f, i ? 10.0f : 0.0f, 0})});
        t.Gl("glEndList");
    }
    t.Gl("glMatrixMode", {VInt(GL_MODELVIEW)});
    t.Gl("glLoadIdentity");
    t.Gl("glListBase", {s.Plus(lists, -1)});
    t.Gl("glCallLists", {VInt(2), VInt(GL_UNSIGNED_BYTE), VStr("\x01\x02")});
    t.Gl("glListBase", {lists});
    t.Gl("glCallLists", {VInt(3), VInt(GL_FLOAT), VFloats({0, 0, 1})});
    t.Get("lists", GL_MODELVIEW_MATRIX);

    // A quad from a vertex Vector the script then drops, and a triangle of
    // its lower right half by indices.
    for (const int32_t mode : {GL_MODELVIEW, GL_PROJECTION}) {
        t.Gl("glMatrixMode", {VInt(mode)});
        t.Gl("glLoadIdentity");
    }
    for (const int32_t cap : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_FOG})
        t.Gl("glDisable", {VInt(cap)});
    t.Gl("glViewport", {VInt(0), VInt(0), VInt(160), VInt(120)});
    const Opnd quad = s.Local(VFloats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}));
    t.Gl("glVertexPointer", {VInt(3), VInt(GL_FLOAT), VInt(0), quad});
    b.Emit(OP_COPY, VInt(0), None(), quad);
    t.Gl("glEnableClientState", {VInt(GL_VERTEX_ARRAY)});
    t.Gl("glColor", {VInt(1), VInt(0), VInt(0)});
    t.Gl("glDrawArrays", {VInt(GL_QUADS), VInt(0), VInt(4)});
    t.Gl("glColor", {VInt(0), VInt(1), VInt(0)});
    t.Gl("glDrawElements", {VInt(GL_TRIANGLES), VInt(3), VInt(GL_UNSIGNED_INT), VFloats({0, 1, 2})});
    t.Gl("glDisableClientState", {VInt(GL_VERTEX_ARRAY)});
    auto pixel = [&](const std::string& label, int32_t x, int32_t y) {
        t.ShowBytes(label, "glReadPixels", {VInt(x), VInt(y), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE)},
                    3);
    };
    pixel("upperleft", 10, 110);
    pixel("lowerright", 150, 10);

    // A framebuffer object cleared with a renderbuffer, then with a texture.
    t.Gl("glBindFramebufferEXT", {VInt(GL_FRAMEBUFFER_EXT), first("glGenFramebuffersEXT")});
    const Opnd renderbuffer = first("glGenRenderbuffersEXT");
    t.Gl("glBindRenderbufferEXT", {VInt(GL_RENDERBUFFER_EXT), renderbuffer});
    t.Gl("glRenderbufferStorageEXT", {VInt(GL_RENDERBUFFER_EXT), VInt(GL_RGBA8), VInt(4), VInt(4)});
    t.Gl("glFramebufferRenderbufferEXT", {VInt(GL_FRAMEBUFFER_EXT), VInt(GL_COLOR_ATTACHMENT0_EXT),
                                          VInt(GL_RENDERBUFFER_EXT), renderbuffer});
    t.Gl("glDrawBuffers", {VInt(GL_COLOR_ATTACHMENT0_EXT)});
    t.Gl("glClearColor", {VInt(0), VInt(0), VInt(1)});
    t.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    pixel("renderbuffer", 1, 1);
    const Opnd texture = first("glGenTextures");
    t.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), texture});
    t.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(4), VInt(4), VInt(0), VInt(GL_RGBA),
                          VInt(GL_UNSIGNED_BYTE)});
    t.Gl("glFramebufferTexture2DEXT",
         {VInt(GL_FRAMEBUFFER_EXT), VInt(GL_COLOR_ATTACHMENT0_EXT), VInt(GL_TEXTURE_2D), texture, VInt(0)});
    t.Gl("glClearColor", {VInt(1), VInt(1), VInt(0)});
    t.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    pixel("texture", 1, 1);
    t.Gl("glBindFramebufferEXT", {VInt(GL_FRAMEBUFFER_EXT), VInt(0)});

    // Texture coordinates per unit: units by number and by enum.
    t.Gl("glActiveTextureARB", {VInt(0)});
    t.Gl("glTexCoord", {VFloats({0.5f, 0.25f, 0.125f})});
    t.Gl("glMultiTexCoordARB", {VInt(GL_TEXTURE1), VReal(0.75f), VReal(0.5f)});
    t.Gl("glActiveTextureARB", {VInt(1)});
    t.Get("unit1", GL_CURRENT_TEXTURE_COORDS);
    t.Gl("glActiveTextureARB", {VInt(GL_TEXTURE0)});
    t.Get("unit0", GL_CURRENT_TEXTURE_COORDS);

    // The texture matrix of unit 1, loaded at once and scaled by a list; the
    // highest unit a fragment shader samples binds a texture.
    t.Gl("glActiveTextureARB", {VInt(1)});
    t.Gl("glMatrixMode", {VInt(GL_TEXTURE)});
    std::vector<float> sixteen;
    for (int i = 1; i <= 16; ++i) sixteen.push_back(static_cast<float>(i));
    t.Gl("glLoadMatrix", {VFloats(sixteen)});
    t.Get("texturematrix", GL_TEXTURE_MATRIX);
    t.Gl("glNewList", {lists, VInt(GL_COMPILE)});
    t.Gl("glLoadIdentity");
    t.Gl("glScale", {VInt(2)});
    t.Gl("glEndList");
    t.Gl("glCallList", {lists});
    t.Get("listmatrix", GL_TEXTURE_MATRIX);
    t.Gl("glLoadIdentity");
    t.Gl("glMatrixMode", {VInt(GL_MODELVIEW)});
    t.Gl("glActiveTextureARB", {VInt(31)});
    t.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), texture});
    t.Show("unit31", "glGetError");
    t.Gl("glActiveTextureARB", {VInt(0)});

    EXPECT_EQ(t.Run(scratch, "upload"),
              "image2d ABCDEFGHIJKL\n"
              "sub ABCxyzGHIJKL\n"
              "buffer ABCxyzpqrpqr\n"
              "image1d abcdefgh\n"
              "image3d 123456\n"
              "lists [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 3 , 20 , 0 , 1 ]\n"
              "upperleft 3: 255 0 0\n"
              "lowerright 3: 0 255 0\n"
              "renderbuffer 3: 0 0 255\n"
              "texture 3: 255 255 0\n"
              "unit1 [ 0.75 , 0.5 , 0 , 1 ]\n"
              "unit0 [ 0.5 , 0.25 , 0.125 , 1 ]\n"
              "texturematrix [ 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8 , 9 , 10 , 11 , 12 , 13 , 14 , 15 , 16 ]\n"
              "listmatrix [ 2 , 0 , 0 , 0 , 0 , 2 , 0 , 0 , 0 , 0 , 2 , 0 , 0 , 0 , 0 , 1 ]\n"
              "unit31 0\n");
}

TEST(GLFunctionsScriptProgram, BadParametersStopTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    std::vector<float> twenty(20, 1.0f);
    ExpectStopsWith(scratch, "glGet", {VInt(GL_COLOR_WRITEMASK)},
                    "GLGET: The argument '1' is not a valid OpenGL constant.");
    ExpectStopsWith(scratch, "glMultMatrix", {VFloats(twenty)},
                    "GLMULTMATRIX: Param n. 1 must be a vector of 16 components length.");
    ExpectStopsWith(scratch, "glFog", {VInt(GL_FOG_MODE), VStr("x")},
                    "GLFOG: Param n. 2 must be a integer or real or vector");
    ExpectStopsWith(scratch, "glTexSubImage2D",
                    {VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(1), VInt(1), VInt(GL_RGB),
                     VInt(GL_UNSIGNED_BYTE), VStr("ab")},
                    "GLTEXSUBIMAGE2D: ITA: le dimensioni indicate non hanno corrispondenza con la lunghezza della "
                    "scringa contenete i dati.");
    ExpectStopsWith(scratch, "glTexImage3D",
                    {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGB), VInt(1), VInt(1), VInt(2), VInt(0), VInt(GL_RGB),
                     VInt(GL_UNSIGNED_BYTE), VStr("12345")},
                    "GLTEXIMAGE3D: buffer too short for the specified internal texture format!");
    ExpectStopsWith(scratch, "glCallLists", {VInt(3), VInt(GL_UNSIGNED_BYTE), VStr("ab")},
                    "GLCALLLISTS: invalid buffer lenght");
}

namespace {

// A script whose OnInit makes rows of GL calls and prints, for each,
// "label ms M error E" (the milliseconds it took by the script's own
// clock, then glGetError) and what the row shows; "DONE" at the end.
struct CostRows {
    explicit CostRows() { s.Print("BEGIN\n"); }
    ProgramBuilder& b() { return s.Builder(); }
    Opnd Gl(const std::string& name, const std::vector<Opnd>& args = {}) { return s.Global(name, args); }
    // body() `count` times; the counter a local from 0.
    void Repeat(int32_t count, const std::function<void(const Opnd& counter)>& body) {
        const Opnd counter = s.Local(VInt(0));
        const Label top = b().NewLabel();
        b().Bind(top);
        body(counter);
        b().Emit(OP_ADD, counter, VInt(1), counter);
        b().Emit(OP_JUMP_LT, counter, VInt(count), At(top));
    }
    void Row(const std::string& label, const std::function<void()>& calls) {
        const Opnd start = Gl("GetTime");
        calls();
        const Opnd ms = Gl("GetTime");
        b().Emit(OP_SUB, ms, start, ms);
        const Opnd error = Gl("glGetError");
        // On a line of its own: a warning ends none.
        s.Print(("\n" + label + " ms ").c_str());
        b().Emit(OP_OUTPUT, ms);
        s.Print(" error ");
        b().Emit(OP_OUTPUT, error);
        s.Print("\n");
    }
    void Show(const std::string& label, const Opnd& value) {
        s.Print(("\n" + label + " ").c_str());
        s.Record(value);
    }
    // A new texture bound on GL_TEXTURE_2D.
    void BindNewTexture() {
        const Opnd names = Gl("glGenTextures", {VInt(1)});
        const Opnd name = s.Local(VInt(0));
        b().Emit(OP_INDEX_READ, names, VInt(0), name);
        Gl("glBindTexture", {VInt(GL_TEXTURE_2D), name});
    }
    std::vector<uint8_t> File() {
        s.Print("DONE\n");
        return s.File();
    }
    MethodScript s{"ONINIT", 2000};
};

struct RowOutcome {
    int ms = -1;
    int error = -1;
};

// The rows of a CostRows script's output, by label.
std::map<std::string, RowOutcome> RowsOf(const std::string& output) {
    std::map<std::string, RowOutcome> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string label, msWord, errorWord;
        RowOutcome o;
        if (words >> label >> msWord >> o.ms >> errorWord >> o.error && msWord == "ms" && errorWord == "error")
            rows[label] = o;
    }
    return rows;
}

constexpr int32_t kCompile = GL_COMPILE;

// Lists first ... first + depth, the first drawing a red quad over the
// window and each other calling `width` of the one before it by offsets
// from the list base, set outside them to first - 'A' (list k calls
// 'A' + k - 1).
Opnd NestedLists(CostRows& r, int32_t depth, int32_t width) {
    const Opnd first = r.Gl("glGenLists", {VInt(depth + 1)});
    r.Gl("glNewList", {first, VInt(kCompile)});
    r.Gl("glColor", {VInt(1), VInt(0), VInt(0)});
    r.Gl("glBegin", {VInt(GL_QUADS)});
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) r.Gl("glVertex", {VInt(x), VInt(y)});
    r.Gl("glEnd");
    r.Gl("glEndList");
    for (int32_t k = 1; k <= depth; ++k) {
        r.Gl("glNewList", {r.s.Plus(first, k), VInt(kCompile)});
        r.Gl("glCallLists", {VInt(width), VInt(GL_UNSIGNED_BYTE),
                             VStr(std::string(static_cast<size_t>(width), static_cast<char>('A' + k - 1)).c_str())});
        r.Gl("glEndList");
    }
    r.Gl("glListBase", {r.s.Plus(first, -'A')});
    return first;
}

// The refused shapes: each call costs a moment and leaves the GL's error
// for it (a script from the web also gives no storage in a list).
std::vector<uint8_t> RefusedCalls() {
    CostRows r;
    r.Row("genlists", [&] { r.Show("first", r.Gl("glGenLists", {VInt(10000000)})); });
    r.Row("deletelists", [&] { r.Gl("glDeleteLists", {VInt(1), VInt(0x7FFFFFFF)}); });
    const Opnd nested = NestedLists(r, 4, 256);
    r.Row("runs256^3", [&] { r.Gl("glCallList", {r.s.Plus(nested, 3)}); });
    r.Row("runs256^4", [&] { r.Gl("glCallList", {r.s.Plus(nested, 4)}); });
    r.Row("runs256^4inlist", [&] {
        // Compiled, then run from a list compiled and run at once.
        const Opnd list = r.Gl("glGenLists", {VInt(1)});
        r.Gl("glNewList", {list, VInt(kCompile)});
        r.Gl("glCallList", {r.s.Plus(nested, 4)});
        r.Gl("glEndList");
        r.Gl("glNewList", {list, VInt(GL_COMPILE_AND_EXECUTE)});
        r.Gl("glCallLists", {VInt(1), VInt(GL_FLOAT), VFloats({0})});
        r.Gl("glCallList", {list});
        r.Gl("glEndList");
    });
    r.Row("cycle", [&] {
        const Opnd list = r.Gl("glGenLists", {VInt(1)});
        r.Gl("glNewList", {list, VInt(kCompile)});
        r.Gl("glCallList", {list});
        r.Gl("glEndList");
        r.Gl("glCallList", {list});
    });
    // Shapes where what the record follows could part from the GL's state:
    // each costly call is refused at once. Lists C0 ... C4, each of the
    // last four 256 calls of the one before: C4 makes 2^32 runs.
    const Opnd chain = r.Gl("glGenLists", {VInt(5)});
    r.Gl("glNewList", {chain, VInt(kCompile)});
    r.Gl("glTranslate", {VInt(0), VInt(0), VInt(0)});
    r.Gl("glEndList");
    for (int32_t k = 1; k <= 4; ++k) {
        r.Gl("glNewList", {r.s.Plus(chain, k), VInt(kCompile)});
        r.Repeat(256, [&](const Opnd&) { r.Gl("glCallList", {r.s.Plus(chain, k - 1)}); });
        r.Gl("glEndList");
    }
    const Opnd l4 = r.s.Plus(chain, 4), l3 = r.s.Plus(chain, 3), base = r.s.Plus(nested, -'A');
    r.Row("beginmode", [&] {
        // A glBegin the GL refuses opens none: the base set after it holds.
        const Opnd empty = r.Gl("glGenLists", {VInt(1)});
        r.Gl("glListBase", {r.s.Plus(empty, -1)});
        r.Gl("glBegin", {VInt(99)});
        r.Gl("glListBase", {r.s.Plus(l4, -1)});
        r.Gl("glCallLists", {VInt(1), VInt(GL_UNSIGNED_BYTE), VStr("\x01")});
    });
    r.Gl("glListBase", {base});
    r.Row("floatoffset", [&] {
        // 3.0e9 is no list name: the GL would take it for INT_MIN.
        r.Gl("glListBase", {r.s.Plus(l4, INT32_MIN)});
        r.Gl("glCallLists", {VInt(1), VInt(GL_FLOAT), VFloats({3.0e9f})});
    });
    r.Gl("glListBase", {base});
    r.Row("endlistinbegin", [&] {
        // The glEndList is refused inside the glBegin: the list compiled
        // stays so, and each call compiled and run is told at once.
        const Opnd n = r.Gl("glGenLists", {VInt(3)});
        r.Gl("glNewList", {n, VInt(GL_COMPILE_AND_EXECUTE)});
        r.Gl("glBegin", {VInt(GL_POINTS)});
        r.Gl("glEndList");
        r.Gl("glEnd");
        r.Gl("glNewList", {r.s.Plus(n, 1), VInt(kCompile)});
        r.Repeat(256, [&](const Opnd&) { r.Gl("glCallList", {l3}); });
        r.Gl("glEndList");
        r.Gl("glNewList", {r.s.Plus(n, 2), VInt(kCompile)});
        r.Repeat(256, [&](const Opnd&) { r.Gl("glCallList", {r.s.Plus(n, 1)}); });
        r.Gl("glEndList");
        r.Gl("glCallList", {r.s.Plus(n, 2)});
    });
    r.Row("pbuffer", [&] {
        // A list compiled on the p-buffer's context is not the window's.
        const Opnd pbuffer = r.s.New("CVMPBUFFER", {VInt(32), VInt(32)});
        const Opnd list = r.Gl("glGenLists", {VInt(1)});
        r.s.Call(pbuffer, "START", {});
        r.Gl("glNewList", {list, VInt(kCompile)});
        r.s.Call(pbuffer, "STOP", {});
        r.Gl("glCallList", {l4});
        r.s.Call(pbuffer, "START", {});
        r.Gl("glEndList");
        r.s.Call(pbuffer, "STOP", {});
    });
    r.Row("mipmaps", [&] {
        // Each write of one texel makes every level of 4096 x 4096 again.
        r.BindNewTexture();
        r.Gl("glTexParameteri", {VInt(GL_TEXTURE_2D), VInt(GL_GENERATE_MIPMAP), VInt(1)});
        r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(4096), VInt(4096), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
        const Opnd lists = r.Gl("glGenLists", {VInt(2)});
        r.Gl("glNewList", {lists, VInt(kCompile)});
        r.Gl("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(1), VInt(1), VInt(GL_RGBA),
                                 VInt(GL_UNSIGNED_BYTE), VStr("abcd")});
        r.Gl("glEndList");
        r.Gl("glNewList", {r.s.Plus(lists, 1), VInt(kCompile)});
        r.Repeat(4096, [&](const Opnd&) { r.Gl("glCallList", {lists}); });
        r.Gl("glEndList");
        r.Gl("glCallList", {r.s.Plus(lists, 1)});
    });
    r.Row("enginedraw", [&] {
        // The engine's draw of a mesh of some 400,000 vertices, compiled
        // into a list.
        const Opnd factory = r.s.New("CVMPROCEDURALFACTORY");
        r.s.Call(factory, "SETSEGMENTS", {VInt(256)});
        const Opnd sphere = r.s.Call(factory, "CREATESPHERE", {});
        const Opnd lists = r.Gl("glGenLists", {VInt(3)});
        r.Gl("SceneBegin");
        r.Gl("glNewList", {lists, VInt(kCompile)});
        r.s.Call(sphere, "DRAW", {});
        r.Gl("glEndList");
        r.Gl("SceneEnd");
        for (int32_t k = 1; k <= 2; ++k) {
            r.Gl("glNewList", {r.s.Plus(lists, k), VInt(kCompile)});
            r.Repeat(256, [&](const Opnd&) { r.Gl("glCallList", {r.s.Plus(lists, k - 1)}); });
            r.Gl("glEndList");
        }
        r.Gl("glCallList", {r.s.Plus(lists, 2)});
    });
    r.Row("teximage", [&] {
        r.BindNewTexture();
        for (int i = 0; i < 2; ++i)
            r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(16384), VInt(16384), VInt(0),
                                  VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
    });
    r.Row("renderbuffer", [&] {
        const Opnd names = r.Gl("glGenRenderbuffersEXT", {VInt(1)});
        const Opnd name = r.s.Local(VInt(0));
        r.b().Emit(OP_INDEX_READ, names, VInt(0), name);
        r.Gl("glBindRenderbufferEXT", {VInt(GL_RENDERBUFFER), name});
        r.Gl("glRenderbufferStorageEXT", {VInt(GL_RENDERBUFFER), VInt(GL_RGBA8), VInt(16384), VInt(16384)});
    });
    r.Row("copy", [&] {
        r.BindNewTexture();
        r.Gl("glCopyTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(0), VInt(0), VInt(16384),
                                  VInt(16384), VInt(0)});
    });
    r.Row("image3d", [&] {
        // 4 GiB, refused whatever the data.
        const Opnd names = r.Gl("glGenTextures", {VInt(1)});
        const Opnd name = r.s.Local(VInt(0));
        r.b().Emit(OP_INDEX_READ, names, VInt(0), name);
        r.Gl("glBindTexture", {VInt(GL_TEXTURE_3D), name});
        r.Gl("glTexImage3D", {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGBA), VInt(1024), VInt(1024), VInt(1024), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), VStr("x")});
    });
    r.Row("freevertices", [&] { r.Gl("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(1 << 24)}); });
    r.Row("liststorage", [&] {
        r.BindNewTexture();
        const Opnd list = r.Gl("glGenLists", {VInt(1)});
        r.Gl("glNewList", {list, VInt(kCompile)});
        r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(4), VInt(4), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
        r.Gl("glEndList");
    });
    // Last: it holds as many textures as a script may.
    r.Row("gentextures", [&] {
        const Opnd count = r.s.Local(VInt(0));
        r.Repeat(16, [&](const Opnd&) {
            const Opnd names = r.Gl("glGenTextures", {VInt(65536)});
            const Opnd n = r.s.Local(VInt(0));
            r.b().Emit(OP_LEN, names, None(), n);
            r.b().Emit(OP_ADD, count, n, count);
        });
        r.Show("names", count);
    });
    return r.File();
}

// What stays as it was: nested lists and a font's lists draw, lists made
// and deleted, a 4096 x 4096 level with and without data.
std::vector<uint8_t> KeptCalls() {
    CostRows r;
    for (const int32_t mode : {GL_PROJECTION, GL_MODELVIEW}) {
        r.Gl("glMatrixMode", {VInt(mode)});
        r.Gl("glLoadIdentity");
    }
    r.Gl("glViewport", {VInt(0), VInt(0), VInt(160), VInt(120)});
    for (const int32_t cap : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_FOG})
        r.Gl("glDisable", {VInt(cap)});
    const Opnd nested = NestedLists(r, 3, 16);
    r.Gl("glClearColor", {VInt(0), VInt(0), VInt(1)});
    r.Gl("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    r.Row("nesting16^3", [&] { r.Gl("glCallList", {r.s.Plus(nested, 3)}); });
    const Opnd pixel = r.Gl("glReadPixels", {VInt(80), VInt(60), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_FLOAT)});
    r.Show("pixel", pixel);
    // A font: 256 lists, each moving one to the right, called by a string.
    const Opnd font = r.Gl("glGenLists", {VInt(256)});
    r.Repeat(256, [&](const Opnd& i) {
        const Opnd list = r.s.Local(VInt(0));
        r.b().Emit(OP_ADD, font, i, list);
        r.Gl("glNewList", {list, VInt(kCompile)});
        r.Gl("glTranslate", {VInt(1), VInt(0), VInt(0)});
        r.Gl("glEndList");
    });
    r.Row("font", [&] {
        r.Gl("glListBase", {font});
        r.Gl("glCallLists", {VInt(64), VInt(GL_UNSIGNED_BYTE), VStr(std::string(64, 'q').c_str())});
    });
    r.Show("moved", r.Gl("glGet", {VInt(GL_MODELVIEW_MATRIX)}));
    // Labels of the font, the list base set once outside any list: lists
    // that push and pop, or call lists that do, then write through the
    // font (22 glyphs in all); at once, in lists, and compiled and run.
    const Opnd labels = r.Gl("glGenLists", {VInt(8)});
    auto text = [&](const char* chars) {
        r.Gl("glCallLists", {VInt(static_cast<int32_t>(std::strlen(chars))), VInt(GL_UNSIGNED_BYTE), VStr(chars)});
    };
    auto pushed = [&](int32_t bits, const std::function<void()>& calls) {
        r.Gl("glPushAttrib", {VInt(bits)});
        calls();
        r.Gl("glPopAttrib");
    };
    const Opnd colour = r.s.Plus(labels, 4), abc = r.s.Plus(labels, 5), print = r.s.Plus(labels, 6);
    const std::function<void()> bodies[] = {
        [&] {
            pushed(GL_ENABLE_BIT, [&] { r.Gl("glDisable", {VInt(GL_LIGHTING)}); });
            text("hello");
        },
        [&] {
            r.Gl("glCallList", {colour});
            text("hello");
        },
        [&] {
            pushed(GL_ALL_ATTRIB_BITS, [&] { r.Gl("glDisable", {VInt(GL_DEPTH_TEST)}); });
            r.Gl("glCallList", {abc});
            r.Gl("glCallList", {abc});
        },
        [&] {
            r.Gl("glCallList", {print});
            text("ab");
        },
    };
    auto compile = [&](const Opnd& list, int32_t mode, const std::function<void()>& calls) {
        r.Gl("glNewList", {list, VInt(mode)});
        calls();
        r.Gl("glEndList");
    };
    compile(colour, kCompile, [&] { pushed(GL_CURRENT_BIT, [&] { r.Gl("glColor", {VInt(1), VInt(0), VInt(0)}); }); });
    compile(abc, kCompile, [&] { text("abc"); });
    compile(print, kCompile, [&] {
        pushed(GL_LIST_BIT, [&] {
            r.Gl("glListBase", {font});
            text("four");
        });
    });
    for (int32_t k = 0; k < 4; ++k) compile(r.s.Plus(labels, k), kCompile, bodies[k]);
    r.Gl("glListBase", {font});
    r.Gl("glLoadIdentity");
    r.Row("labels", [&] {
        for (int32_t k = 0; k < 4; ++k) r.Gl("glCallList", {r.s.Plus(labels, k)});
    });
    r.Show("labelled", r.Gl("glGet", {VInt(GL_MODELVIEW_MATRIX)}));
    r.Gl("glLoadIdentity");
    r.Row("labelsatonce", [&] {
        for (const auto& body : bodies) body();
    });
    r.Show("labelledatonce", r.Gl("glGet", {VInt(GL_MODELVIEW_MATRIX)}));
    r.Gl("glLoadIdentity");
    r.Row("labelscompiledandrun", [&] {
        compile(r.s.Plus(labels, 7), GL_COMPILE_AND_EXECUTE, [&] {
            for (const auto& body : bodies) body();
        });
        r.Gl("glCallList", {r.s.Plus(labels, 7)});
    });
    r.Show("labelledtwice", r.Gl("glGet", {VInt(GL_MODELVIEW_MATRIX)}));
    r.Gl("glLoadIdentity");
    r.Row("genlists", [&] {
        const Opnd first = r.Gl("glGenLists", {VInt(256)});
        r.Gl("glNewList", {first, VInt(kCompile)});
        r.Gl("glTranslate", {VInt(5), VInt(0), VInt(0)});
        r.Gl("glEndList");
        r.Gl("glDeleteLists", {first, VInt(256)});
        r.Gl("glCallList", {first});
    });
    r.Show("deleted", r.Gl("glGet", {VInt(GL_MODELVIEW_MATRIX)}));
    // 64 MiB of texels.
    const Opnd texels = r.s.Local(VStr("ABCD"));
    r.Repeat(24, [&](const Opnd&) { r.b().Emit(OP_ADD, texels, texels, texels); });
    r.BindNewTexture();
    r.Row("image4096", [&] {
        r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(4096), VInt(4096), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), texels});
    });
    r.Row("empty4096", [&] {
        r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(4096), VInt(4096), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
    });
    return r.File();
}

// A script from the web keeps 1 GiB of levels at most, as the GL keeps
// them: sixteen of 4096 x 4096 RGBA, a seventeenth once one of them is
// emptied; then its timer's first level, on the timer's context of its
// own, counts in the same total ("DONE" after it).
std::vector<uint8_t> WebTotal() {
    CostRows r;
    r.b().SetGlobalCount(1);
    auto level = [&](int32_t side) {
        r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(side), VInt(side), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
    };
    const Opnd names = r.Gl("glGenTextures", {VInt(17)});
    const Opnd name = r.s.Local(VInt(0));
    r.Row("sixteen", [&] {
        r.Repeat(16, [&](const Opnd& i) {
            r.b().Emit(OP_INDEX_READ, names, i, name);
            r.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), name});
            level(4096);
            level(4096);  // given again: counted once
        });
    });
    r.b().Emit(OP_INDEX_READ, names, VInt(16), name);
    r.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), name});
    r.Row("seventeenth", [&] { level(4096); });
    r.Row("emptied", [&] {
        r.b().Emit(OP_INDEX_READ, names, VInt(0), name);
        r.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), name});
        level(0);
        r.b().Emit(OP_INDEX_READ, names, VInt(16), name);
        r.Gl("glBindTexture", {VInt(GL_TEXTURE_2D), name});
        level(4096);
    });
    r.b().Emit(OP_COPY, VInt(1), None(), G(0));
    r.s.Then("ONTIMER");
    // Once, after OnInit.
    const Label done = r.b().NewLabel();
    r.b().Emit(OP_JUMP_NE, G(0), VInt(1), At(done));
    r.b().Emit(OP_COPY, VInt(2), None(), G(0));
    r.BindNewTexture();
    r.Row("timer", [&] { level(4096); });
    r.s.Print("DONE\n");
    r.b().Bind(done);
    return r.s.File();
}

// What the GL copies into one display list is held to 256 MiB, a script
// from the web's in its total: 96 images of 16 MiB, 96 glCallLists of 16
// million offsets, each in one list (refused past 16); a list deleted
// gives its copies back.
std::vector<uint8_t> ListCopies() {
    CostRows r;
    const Opnd texels = r.s.Local(VStr("ABCD"));
    r.Repeat(22, [&](const Opnd&) { r.b().Emit(OP_ADD, texels, texels, texels); });
    const Opnd offsets = r.s.Local(VStr("\x01"));
    r.Repeat(24, [&](const Opnd&) { r.b().Emit(OP_ADD, offsets, offsets, offsets); });
    const Opnd lists = r.Gl("glGenLists", {VInt(3)});
    r.Row("listimages", [&] {
        r.Gl("glNewList", {lists, VInt(kCompile)});
        r.Repeat(96, [&](const Opnd&) {
            r.Gl("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(4096), VInt(1024),
                                     VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), texels});
        });
        r.Gl("glEndList");
    });
    r.Row("listoffsets", [&] {
        r.Gl("glNewList", {r.s.Plus(lists, 1), VInt(kCompile)});
        r.Repeat(96, [&](const Opnd&) { r.Gl("glCallLists", {VInt(1 << 24), VInt(GL_UNSIGNED_BYTE), offsets}); });
        r.Gl("glEndList");
    });
    r.Row("listgone", [&] {
        r.Gl("glDeleteLists", {lists, VInt(2)});
        r.Gl("glNewList", {r.s.Plus(lists, 2), VInt(kCompile)});
        r.Repeat(15, [&](const Opnd&) {
            r.Gl("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(4096), VInt(1024),
                                     VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), texels});
        });
        r.Gl("glEndList");
    });
    return r.File();
}

// Levels a script from its own disk makes as the GL offers them, each
// with glGetError 0; those past 64 MiB refused from the web.
struct LargeLevel {
    const char* label;
    int32_t format;
    int32_t width, height;
    bool webRefused;
};
const LargeLevel kLargeLevels[] = {
    {"luminance32f", GL_LUMINANCE32F_ARB, 4096, 4096, false},
    {"luminance16f", GL_LUMINANCE16F_ARB, 4096, 2048, false},
    {"alpha16f", GL_ALPHA16F_ARB, 4096, 2048, false},
    {"rgb565", GL_RGB565, 4096, 4096, false},
    {"rgba8snorm", GL_RGBA8_SNORM, 4096, 4096, false},
    {"bptc", GL_COMPRESSED_RGBA_BPTC_UNORM, 4096, 4096, false},
    {"rgtc1", GL_COMPRESSED_RED_RGTC1, 4096, 4096, false},
    {"rgba8x8192x4096", GL_RGBA8, 8192, 4096, true},
    {"rgba8x8192", GL_RGBA8, 8192, 8192, true},
    {"rgba16f", GL_RGBA16F, 4096, 4096, true},
    {"rgba32f", GL_RGBA32F, 4096, 4096, true},
    {"rgb12", GL_RGB12, 4096, 4096, true},  // kept as eight bytes a texel
};

std::vector<uint8_t> LargeLevels() {
    CostRows r;
    for (const LargeLevel& l : kLargeLevels)
        r.Row(l.label, [&] {
            r.BindNewTexture();
            r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(l.format), VInt(l.width), VInt(l.height), VInt(0),
                                  VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
            // Each emptied after: the web's total stays far from its bound.
            r.Gl("glTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(l.format), VInt(0), VInt(0), VInt(0),
                                  VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE)});
        });
    for (const int32_t format : {GL_RGBA8, GL_DEPTH_COMPONENT24})
        r.Row(format == GL_RGBA8 ? "renderbufferrgba8" : "renderbufferdepth24", [&] {
            const Opnd names = r.Gl("glGenRenderbuffersEXT", {VInt(1)});
            const Opnd name = r.s.Local(VInt(0));
            r.b().Emit(OP_INDEX_READ, names, VInt(0), name);
            r.Gl("glBindRenderbufferEXT", {VInt(GL_RENDERBUFFER), name});
            r.Gl("glRenderbufferStorageEXT", {VInt(GL_RENDERBUFFER), VInt(format), VInt(8192), VInt(4096)});
            r.Gl("glRenderbufferStorageEXT", {VInt(GL_RENDERBUFFER), VInt(format), VInt(1), VInt(1)});
        });
    // 128 MiB of texels for a 3D level of 512 x 512 x 128.
    const Opnd texels = r.s.Local(VStr("ABCD"));
    r.Repeat(25, [&](const Opnd&) { r.b().Emit(OP_ADD, texels, texels, texels); });
    r.Row("image3d", [&] {
        const Opnd names = r.Gl("glGenTextures", {VInt(1)});
        const Opnd name = r.s.Local(VInt(0));
        r.b().Emit(OP_INDEX_READ, names, VInt(0), name);
        r.Gl("glBindTexture", {VInt(GL_TEXTURE_3D), name});
        r.Gl("glTexImage3D", {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGBA8), VInt(512), VInt(512), VInt(128), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), texels});
        r.Gl("glTexImage3D", {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGBA8), VInt(1), VInt(1), VInt(1), VInt(0),
                              VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), texels});
    });
    r.Row("copy", [&] {
        r.BindNewTexture();
        r.Gl("glCopyTexImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA8), VInt(0), VInt(0), VInt(8192),
                                  VInt(4096), VInt(0)});
    });
    return r.File();
}

}  // namespace

// What a script's GL calls would make the GL do is judged before the GL has
// them: names past a call's or a script's bound, storage past a level's,
// list runs past a call's bound (or that cannot be told), and vertices no
// array holds are refused at once with the GL's error for them, as a local
// script and as one from the web, in a moment each and with little memory
// over a script that makes none (before: 11 to 62 s a call, over 1 GB, or
// never done). Ordinary lists, fonts, deletions and levels work as before.
TEST(GLFunctionsScriptProgram, CallsPastWhatTheGLMayDoAreRefusedBeforeIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    HttpTestServer server;
    struct Run {
        std::string file;
        std::vector<uint8_t> bytes;
        bool web;
        std::string output;
        int64_t peak = -1;
    };
    CostRows idle;
    Run runs[] = {
        {"idle.bin", idle.File(), false, "", -1},
        {"refused.bin", RefusedCalls(), false, "", -1},
        {"refused.bin", RefusedCalls(), true, "", -1},
        {"kept.bin", KeptCalls(), false, "", -1},
        {"total.bin", WebTotal(), true, "", -1},
        {"copies.bin", ListCopies(), false, "", -1},
        {"copies.bin", ListCopies(), true, "", -1},
        {"large.bin", LargeLevels(), false, "", -1},
        {"large.bin", LargeLevels(), true, "", -1},
    };
    for (Run& run : runs) {
        SCOPED_TRACE(run.file + (run.web ? " from the web" : ""));
        const std::string name = (run.web ? "web-" : "") + run.file;
        std::string script = scratch.Make(name);
        const std::string bytes(run.bytes.begin(), run.bytes.end());
        if (run.web) {
            server.Serve("/web/" + run.file, bytes);
            script = server.Url("/web/" + run.file);
        } else {
            WriteFile(script, bytes);
        }
        QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, scratch.Make(name + ".out"),
                       {{"TMPDIR", scratch.Make("tmp/")}});
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(120))) << qem.Output() << qem.Errors();
        run.peak = PeakBytesOf(qem.Pid());
        run.output = AfterBegin(qem.Output(), "DONE\n");
        // SIGTERM ends it at once: no call is under way.
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(30)), 0) << qem.Errors();
        std::cout << run.file << (run.web ? " (web)" : "") << ": peak " << run.peak / (1 << 20) << " MB\n"
                  << run.output;
    }
    const int64_t idlePeak = runs[0].peak;

    for (const Run* run : {&runs[1], &runs[2]}) {
        SCOPED_TRACE(run->web ? "from the web" : "local");
        const std::map<std::string, RowOutcome> rows = RowsOf(run->output);
        const struct {
            const char* label;
            int error;
        } expected[] = {
            {"genlists", GL_INVALID_VALUE},
            {"deletelists", GL_NO_ERROR},
            {"runs256^3", GL_INVALID_VALUE},
            {"runs256^4", GL_INVALID_VALUE},
            {"runs256^4inlist", GL_INVALID_VALUE},
            {"cycle", GL_NO_ERROR},
            {"beginmode", GL_INVALID_ENUM},
            {"floatoffset", GL_INVALID_VALUE},
            {"endlistinbegin", GL_INVALID_OPERATION},
            {"pbuffer", GL_INVALID_VALUE},
            {"mipmaps", GL_INVALID_VALUE},
            {"enginedraw", GL_INVALID_VALUE},
            {"teximage", GL_OUT_OF_MEMORY},
            {"renderbuffer", GL_OUT_OF_MEMORY},
            {"copy", GL_OUT_OF_MEMORY},
            {"image3d", GL_OUT_OF_MEMORY},
            {"freevertices", GL_INVALID_VALUE},
            {"liststorage", run->web ? GL_OUT_OF_MEMORY : GL_NO_ERROR},
            {"gentextures", GL_OUT_OF_MEMORY},
        };
        for (const auto& e : expected) {
            const auto row = rows.find(e.label);
            ASSERT_NE(row, rows.end()) << e.label << "\n" << run->output;
            EXPECT_EQ(row->second.error, e.error) << e.label;
            // Before: 11 to 62 s, or never done.
            EXPECT_LT(row->second.ms, 5000) << e.label;
        }
        EXPECT_NE(run->output.find("first 0\n"), std::string::npos) << run->output;
        // The first call of 65536 is taken; the others would pass what a
        // script holds.
        EXPECT_NE(run->output.find("names 65536\n"), std::string::npos) << run->output;
        // One warning for each function and kind of refusal, naming the
        // function.
        const std::string level = run->web ? "a texture level, a copy into a texture or a renderbuffer of a script "
                                             "from the web takes at most 64 MiB."
                                           : "a texture level, a copy into a texture or a renderbuffer takes at most "
                                             "512 MiB.";
        const std::string work = "the display lists it runs would make more than 16777216 list runs and commands.";
        std::vector<std::string> warned = {
            "GLGENLISTS: the call is refused: one call makes at most 65536 names.",
            "GLCALLLIST: the call is refused: " + work,
            "GLCALLLISTS: the call is refused: " + work,
            "GLCALLLISTS: the call is refused: a list offset is not a number a list name holds.",
            "GLTEXIMAGE2D: the call is refused: " + level,
            "GLRENDERBUFFERSTORAGEEXT: the call is refused: " + level,
            "GLCOPYTEXIMAGE2D: the call is refused: " + level,
            "GLTEXIMAGE3D: the call is refused: " + level,
            "GLDRAWARRAYS: the call is refused: a draw reads at most 262144 vertices that no array holds.",
            "GLGENTEXTURES: the call is refused: a script holds at most 131072 names of each kind",
        };
        if (run->web)
            warned.push_back(
                "GLTEXIMAGE2D: the call is refused: a script from the web gives textures no storage inside a display "
                "list.");
        size_t warnings = 0;
        for (size_t at = run->output.find("the call is refused"); at != std::string::npos;
             at = run->output.find("the call is refused", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, warned.size()) << run->output;
        for (const std::string& w : warned) EXPECT_NE(run->output.find(w), std::string::npos) << w;
        if (kPeakCounted && idlePeak > 0) {
            EXPECT_LT(run->peak - idlePeak, int64_t{256} << 20);
        }
    }

    const std::string& kept = runs[3].output;
    const std::map<std::string, RowOutcome> keptRows = RowsOf(kept);
    for (const char* label : {"nesting16^3", "font", "labels", "labelsatonce", "labelscompiledandrun", "genlists",
                              "image4096", "empty4096"}) {
        const auto row = keptRows.find(label);
        ASSERT_NE(row, keptRows.end()) << label << "\n" << kept;
        EXPECT_EQ(row->second.error, GL_NO_ERROR) << label;
    }
    EXPECT_NE(kept.find("pixel [ 1 , 0 , 0 ]\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("moved [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 64 , 0 , 0 , 1 ]\n"),
              std::string::npos)
        << kept;
    for (const char* moved : {"labelled [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 22 , 0 , 0 , 1 ]\n",
                              "labelledatonce [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 22 , 0 , 0 , 1 ]\n",
                              "labelledtwice [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 44 , 0 , 0 , 1 ]\n"})
        EXPECT_NE(kept.find(moved), std::string::npos) << moved << kept;
    EXPECT_NE(kept.find("deleted [ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"),
              std::string::npos)
        << kept;

    const std::map<std::string, RowOutcome> total = RowsOf(runs[4].output);
    const std::pair<const char*, int> totals[] = {{"sixteen", GL_NO_ERROR},
                                                  {"seventeenth", GL_OUT_OF_MEMORY},
                                                  {"emptied", GL_NO_ERROR},
                                                  {"timer", GL_OUT_OF_MEMORY}};
    for (const auto& [label, error] : totals) {
        const auto row = total.find(label);
        ASSERT_NE(row, total.end()) << label << "\n" << runs[4].output;
        EXPECT_EQ(row->second.error, error) << label;
    }

    for (const Run* run : {&runs[5], &runs[6]}) {
        SCOPED_TRACE(run->web ? "copies from the web" : "copies");
        const std::map<std::string, RowOutcome> rows = RowsOf(run->output);
        for (const auto& [label, error] :
             {std::pair{"listimages", GL_OUT_OF_MEMORY}, {"listoffsets", GL_OUT_OF_MEMORY}, {"listgone", GL_NO_ERROR}}) {
            const auto row = rows.find(label);
            ASSERT_NE(row, rows.end()) << label << "\n" << run->output;
            EXPECT_EQ(row->second.error, error) << label;
        }
        EXPECT_NE(run->output.find("GLTEXSUBIMAGE2D: the call is refused: a display list holds at most 256 MiB"),
                  std::string::npos)
            << run->output;
        // Two lists of 256 MiB at most, and the script's own 16 MiB strings.
        if (kPeakCounted && idlePeak > 0) {
            EXPECT_LT(run->peak - idlePeak, int64_t{1100} << 20);
        }
    }

    for (const Run* run : {&runs[7], &runs[8]}) {
        SCOPED_TRACE(run->web ? "large levels from the web" : "large levels");
        const std::map<std::string, RowOutcome> rows = RowsOf(run->output);
        std::vector<std::pair<std::string, bool>> expected;
        for (const LargeLevel& l : kLargeLevels) expected.emplace_back(l.label, l.webRefused);
        for (const char* label : {"renderbufferrgba8", "renderbufferdepth24", "image3d", "copy"})
            expected.emplace_back(label, true);
        for (const auto& [label, webRefused] : expected) {
            const auto row = rows.find(label);
            ASSERT_NE(row, rows.end()) << label << "\n" << run->output;
            EXPECT_EQ(row->second.error, run->web && webRefused ? GL_OUT_OF_MEMORY : GL_NO_ERROR) << label;
        }
    }
}

// The debugger's watch expressions name the GL constants and call glGet.
TEST(GLFunctionsScriptProgram, TheDebuggerEvaluatesGlGetAndTheConstants) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // gl.qsx: ONFRAME sets the viewport (line 4) and returns (line 5).
    ProgramBuilder b;
    DebugInfoWriter w;
    w.AddFile("gl.qsx");
    auto line = [&](int n) {
        b.Line(n);
        w.AddLine(0, n, b.Here());
    };
    line(1);
    b.Return();
    b.Function("ONFRAME", 0);
    line(4);
    b.CallNative("GLVIEWPORT", {VInt(1), VInt(2), VInt(30), VInt(40)}, None());
    line(5);
    b.Return();
    w.AddRange(0, 0, b.Here() - 1);
    w.FileScope(0).Lines(1, 5).Function("ONFRAME", 0, 4, 5);
    const std::string script = WriteProgram(scratch, "gl.bin", b);
    ASSERT_TRUE(w.Write(script));
    LoopbackListener outputListener;
    const uint16_t commandPort = FreeLoopbackPort(), eventPort = FreeLoopbackPort();
    QemProcess qem(QEM_PROGRAM,
                   {script, "-w", "160", "-h", "120", "-EngineParam",
                    "DBGOUT=" + std::to_string(outputListener.Port()) + ";DBGCMD=" + std::to_string(commandPort) +
                        ";DBGEVT=" + std::to_string(eventPort)},
                   scratch.Make("log.txt"));
    ASSERT_TRUE(qem.Started());
    DebugClient client;
    ASSERT_TRUE(client.Connect(outputListener, commandPort, eventPort));
    ASSERT_TRUE(client.Command("b gl.qsx:5"));
    ASSERT_TRUE(client.Command("c"));
    ASSERT_EQ(client.Event(10s), "Resumed by client\r\n");
    ASSERT_EQ(client.Event(10s), "Breakpoint at gl.qsx:5\r\n");
    ASSERT_TRUE(client.Command("p glGet(GL_VIEWPORT)"));
    EXPECT_EQ(client.Reply(), "[ 1 , 2 , 30 , 40 ]\n");
    ASSERT_TRUE(client.Command("p GL_LIGHT0"));
    EXPECT_EQ(client.Reply(), "16384\n");
    ASSERT_TRUE(client.Command("exit"));
}

}  // namespace QEM_UNITY_ID
}  // namespace
