// The GL functions called as scripts call them, on the test window's
// context: the constant table, the sizes of what the GL reads and writes,
// and the refusals that keep the GL inside the script's data. What scripts
// see end to end through qem: tests/host/GLFunctionsScriptProgramTest.cpp.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "functions/CVmFunctionGL.h"
#include "functions/GLConstants.h"
#include "functions/GLScriptCosts.h"
#include "functions/GLTextureLevels.h"
#include "runtime/script/byteBuffer.h"
#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/GLListCalls.h"
#include "scene/SceneGlobals.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRTextureManager.h"
#include "scene/script/CVmTexture.h"
#include "support/GlSceneFixture.h"
#include "support/GlobalCalls.h"
#include "support/PeakMemory.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A scene, so that the GL set-up fetched the extension entry points.
class GLFunctions : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        vm.RegisterFunctions(new CVmFunctionGL());
        vm.RegisterClass(new CVmTexture::CRegister());
        vm.RegisterClass(new byteBuffer::CRegister());
        // Errors kept for the script by calls refused before.
        while (GLScriptError() != GL_NO_ERROR) {
        }
    }
    CallOutcome Call(const std::string& name, const std::vector<Opnd>& args = {}) {
        return CallGlobal(vm, name, args);
    }
    // The script error of the call, "" when it had none.
    std::string ErrorOf(const std::string& name, const std::vector<Opnd>& args) {
        const CallOutcome o = Call(name, args);
        return o.error ? FirstError(o.output) : "";
    }
    // The bytes of the String name(args) answers when the host calls it;
    // "-" when it answers none.
    std::string Bytes(const char* name, std::initializer_list<int32_t> args) {
        ProgramBuilder b;
        b.Return();
        if (!vm.StartProgram(b.Build())) return "-";
        CVmValue v;
        for (const int32_t a : args) {
            v.SetInteger(a);
            vm.AddArgValue(v);
        }
        const CVmValue* r = vm.CallNativeFunction(name);
        if (!r || r->type != VmValueType::String) return "-";
        return std::string(r->asString->CStr(), static_cast<size_t>(r->asString->Length()));
    }
    EngineMessagesMachine vm;
};

// A texture of that target bound for the test, deleted at its end.
struct BoundTexture {
    explicit BoundTexture(GLenum target) : target(target) {
        glGenTextures(1, &name);
        glBindTexture(target, name);
    }
    ~BoundTexture() {
        glBindTexture(target, 0);
        glDeleteTextures(1, &name);
    }
    GLenum target;
    GLuint name = 0;
};

std::string Chars(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += static_cast<char>(v);
    return s;
}

}  // namespace

TEST(GLConstants, TheTableHoldsEachGlGetParameterOnceWithItsKind) {
    std::set<std::string> names;
    std::set<int32_t> values;
    int kinds[6] = {};
    for (const GLConstant& c : kGLConstants) {
        names.insert(c.name);
        values.insert(c.value);
        ++kinds[static_cast<int>(c.kind)];
        EXPECT_EQ(FindGLConstant(c.value), &c) << c.name;
    }
    EXPECT_EQ(names.size(), kGLConstantCount);
    EXPECT_EQ(values.size(), kGLConstantCount);
    // Vectors of 16, 4, 3 and 2, Bool, Real.
    EXPECT_EQ(std::vector<int>(kinds, kinds + 6), (std::vector<int>{3, 12, 1, 7, 69, 111}));
    const struct {
        const char* name;
        int32_t value;
        GLGetKind kind;
    } samples[] = {
        {"GL_MODELVIEW_MATRIX", 0x0BA6, GLGetKind::Vector16}, {"GL_VIEWPORT", 0x0BA2, GLGetKind::Vector4},
        {"GL_CURRENT_NORMAL", 0x0B02, GLGetKind::Vector3},    {"GL_DEPTH_RANGE", 0x0B70, GLGetKind::Vector2},
        {"GL_LIGHT0", 0x4000, GLGetKind::Bool},               {"GL_CLIP_PLANE0", 0x3000, GLGetKind::Bool},
        {"GL_TEXTURE_ENV_COLOR", 0x2201, GLGetKind::Vector4}, {"GL_ZOOM_Y", 0x0D17, GLGetKind::Real},
    };
    for (const auto& s : samples) {
        const GLConstant* c = FindGLConstant(s.value);
        ASSERT_NE(c, nullptr) << s.name;
        EXPECT_STREQ(c->name, s.name);
        EXPECT_EQ(c->kind, s.kind) << s.name;
    }
    EXPECT_EQ(FindGLConstant(GL_COLOR_WRITEMASK), nullptr);
    EXPECT_EQ(FindGLConstant(GL_TRIANGLES), nullptr);
}

// Rows are packed tight whatever the script's pack state, which comes back.
TEST_F(GLFunctions, ReadBacksHoldExactlyTheImage) {
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glEnable(GL_SCISSOR_TEST);
    for (const int row : {0, 1}) {
        glScissor(0, row, 1, 1);
        glClearColor(row ? 1.0f : 0.2f, 0.4f, row ? 0.0f : 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(Bytes("glReadPixels", {0, 0, 1, 2, GL_RGB, GL_UNSIGNED_BYTE}), Chars({51, 102, 153, 255, 102, 0}));
    const CallOutcome floats =
        Call("glReadPixels", {VInt(0), VInt(1), VInt(1), VInt(1), VInt(GL_RGBA), VInt(GL_FLOAT)});
    EXPECT_EQ(floats.result, "[ 1 , 0.4 , 0 , 1 ]");
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const std::string sizeError =
        "GLREADPIXELS: This numeric value must be between 1 and " + std::to_string(largest) + ".";
    const struct {
        int32_t width, height, format, type;
        std::string error;
    } refused[] = {
        {0, 1, GL_RGB, GL_UNSIGNED_BYTE, sizeError},
        {1, -2, GL_RGB, GL_UNSIGNED_BYTE, sizeError},
        {65536, 65536, GL_RGBA, GL_FLOAT, sizeError},
        {1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, "GLREADPIXELS: Unknown format flag."},
        {1, 1, GL_RGB, GL_UNSIGNED_INT_8_8_8_8, "GLREADPIXELS: Unknown type flag."},
    };
    for (const auto& r : refused)
        EXPECT_EQ(ErrorOf("glReadPixels",
                          {VInt(0), VInt(0), VInt(r.width), VInt(r.height), VInt(r.format), VInt(r.type)}),
                  r.error);
}

// The table of how the GL keeps each internal format, told against what
// this GL keeps of a level of each: the memory it takes for it (levels of
// 512 x 512, each made alone; not where the sanitizers keep the memory),
// and the size of the blocks of a compressed one.
TEST_F(GLFunctions, TheFormatTableHoldsWhatThisGLKeeps) {
    using namespace GLScriptCosts;
    std::vector<FormatRow> rows(kFormatRows, kFormatRows + kFormatRowCount);
    for (int32_t astc = 0; astc < 14; ++astc)
        for (const int32_t first : {0x93B0, 0x93D0}) {
            FormatRow row{first + astc, {}};
            ASSERT_TRUE(StorageOf(row.format, &row.storage));
            rows.push_back(row);
        }
    constexpr GLsizei kSide = 512;
    std::vector<uint8_t> zeros(kSide * kSide * 16, 0);
    // Pixels of a kind each format takes.
    const std::pair<GLenum, GLenum> kPixels[] = {{GL_RGBA, GL_UNSIGNED_BYTE},
                                                 {GL_RGBA_INTEGER, GL_INT},
                                                 {GL_DEPTH_COMPONENT, GL_FLOAT},
                                                 {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
                                                 {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
                                                 {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE}};
    auto allocated = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<int64_t>(m.uordblks + m.hblkhd);
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.format);
        const FormatStorage& table = row.storage;
        const GLsizei blocks = table.blockBytes > 0 ? ((kSide + table.blockWidth - 1) / table.blockWidth) *
                                                          ((kSide + table.blockHeight - 1) / table.blockHeight)
                                                    : 0;
        BoundTexture texture(GL_TEXTURE_2D);
        while (glGetError() != GL_NO_ERROR) {
        }
        glFinish();
        const int64_t before = allocated();
        bool made = false;
        if (table.blockBytes > 0) {
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, row.format, kSide, kSide, 0, blocks * table.blockBytes,
                                   zeros.data());
            made = glGetError() == GL_NO_ERROR;
        }
        for (const auto& [format, type] : kPixels) {
            if (made) break;
            glTexImage2D(GL_TEXTURE_2D, 0, row.format, kSide, kSide, 0, format, type, nullptr);
            made = glGetError() == GL_NO_ERROR;
        }
        ASSERT_TRUE(made) << "the GL takes no level of the format";
        glFinish();
        const int64_t kept = allocated() - before;
        const int64_t counted = LevelBytes(table, kSide, kSide, 1);
        if (kPeakCounted) {
            EXPECT_GE(kept, counted - counted / 64);
            EXPECT_LE(kept, counted + counted / 64 + 4096);
        }
        GLint compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        EXPECT_EQ(compressed != 0, table.blockBytes > 0);
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            EXPECT_EQ(size, blocks * table.blockBytes);
        }
    }
    // Rows and heights padded: a column of texels, a 3D level's slices.
    const struct {
        GLenum target;
        GLsizei width, height, depth;
    } padded[] = {{GL_TEXTURE_2D, 1, 16384, 1}, {GL_TEXTURE_3D, 1, 255, 255}};
    for (const auto& p : padded) {
        SCOPED_TRACE(p.target);
        BoundTexture texture(p.target);
        glFinish();
        const int64_t before = allocated();
        if (p.target == GL_TEXTURE_3D)
            GLEntryPoints.glTexImage3D(p.target, 0, GL_R8, p.width, p.height, p.depth, 0, GL_RED, GL_UNSIGNED_BYTE,
                                       nullptr);
        else
            glTexImage2D(p.target, 0, GL_R8, p.width, p.height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        glFinish();
        const int64_t kept = allocated() - before, counted = LevelBytes(GL_R8, p.width, p.height, p.depth);
        if (kPeakCounted) {
            EXPECT_GE(kept, counted - counted / 64);
            EXPECT_LE(kept, counted + counted / 64 + 4096);
        }
    }
}

TEST_F(GLFunctions, TextureReadBacksFitTheWholeLevel) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint8_t> texels(4 * 2 * 3, 7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(Bytes("glGetTexImage", {GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, 4, 2}), std::string(24, '\7'));
    EXPECT_EQ(Bytes("glGetTexImage", {GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, 8, 1}), std::string(24, '\7'));
    const CallOutcome small = Call("glGetTexImage", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGB),
                                                     VInt(GL_UNSIGNED_BYTE), VInt(2), VInt(2)});
    EXPECT_TRUE(small.error);
    EXPECT_EQ(FirstError(small.output), "GLGETTEXIMAGE: The texture level is larger than the requested size.");
    EXPECT_EQ(ErrorOf("glGetTexImage", {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_DEPTH_COMPONENT), VInt(GL_FLOAT),
                                        VInt(4), VInt(2)}),
              "GLGETTEXIMAGE: Unknown format flag.");
    glDeleteTextures(1, &texture);
}

TEST_F(GLFunctions, GeneratorsAnswerArraysOfNames) {
    EXPECT_EQ(Call("glGenTextures", {VInt(2)}).result.size() > 4, true);
    for (const int32_t n : {0, -1, 65537}) {
        const CallOutcome o = Call("glGenTextures", {VInt(n)});
        EXPECT_EQ(o.type, VmValueType::Array) << n;
        EXPECT_EQ(o.result, Call("glGenTextures", {VInt(0)}).result) << n;
    }
    const CallOutcome framebuffers = Call("glGenFramebuffersEXT", {VInt(1)});
    EXPECT_FALSE(framebuffers.error) << framebuffers.output;
}

// Functions whose extension the driver does not report make no call.
TEST_F(GLFunctions, ExtensionFunctionsNeedTheirEntryPoints) {
    const GLEntryPointTable saved = GLEntryPoints;
    GLEntryPoints = GLEntryPointTable();
    for (const char* name : {"glActiveTextureARB", "glBindFramebufferEXT", "glGenRenderbuffersEXT",
                             "glBlendEquationEXT", "glDrawBuffers"})
        EXPECT_EQ(ErrorOf(name, {VInt(1)}), VmUpperName(name) + ": OpenGL extension not available") << name;
    // An attribute the shader lacks (-1) makes no call.
    EXPECT_EQ(ErrorOf("glVertexAttrib", {VInt(-1), VReal(1.0f)}), "");
    EXPECT_EQ(ErrorOf("glVertexAttrib", {VInt(0), VReal(1.0f)}), "GLVERTEXATTRIB: OpenGL extension not available");
    GLEntryPoints = saved;
    EXPECT_EQ(ErrorOf("glActiveTextureARB", {VInt(1)}), "");
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(ErrorOf("glBlendEquationEXT", {}), "GLBLENDEQUATIONEXT: Mandatory param n. 1 was not supplied.");
    EXPECT_EQ(ErrorOf("glBlendEquationEXT", {VStr("a")}), "GLBLENDEQUATIONEXT: The param n. 1 must be a number.");
}

// Vectors of the wrong length and values of the wrong type are reported;
// only glClearColor still sets a colour (opaque black).
TEST_F(GLFunctions, VectorRulesReportWrongShapes) {
    const struct {
        const char* name;
        std::vector<Opnd> args;
        std::string error;
    } rows[] = {
        {"glVertex", {VFloats({1, 2})}, "Param n. 1 must be a vector of 3 or 4 components length."},
        {"glColor", {VFloats({1, 2, 3, 4, 5})}, "Param n. 1 must be a vector of 3 or 4 components length."},
        {"glNormal", {VFloats({1, 2})}, "Param n. 1 must be a vector of 3 components length."},
        {"glLoadMatrix", {VFloats(std::vector<float>(15, 1.0f))},
         "Param n. 1 must be a vector of 16 components length."},
        {"glLight", {VInt(GL_LIGHT0), VInt(GL_POSITION), VStr("x")}, "param 3 format unsupported"},
        {"glLightModel", {VInt(GL_LIGHT_MODEL_AMBIENT)}, "Param n. 2 must be a integer or real or vector"},
        {"glTexGenfv", {VInt(GL_S), VInt(GL_OBJECT_PLANE), VInt(5)}, "Param n. 3 must be a vector."},
        {"glVertexAttrib", {VInt(0), VFloats({1, 2, 3, 4, 5})}, "Vector size must be in range [1,4]"},
        {"glClearColor", {VInt(1), VInt(1)}, "Three or four color components must be specified"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ErrorOf(row.name, row.args), VmUpperName(row.name) + ": " + row.error) << row.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.name;
    }
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0, 0, 0, 1}));
    // A light position of fewer components reads 0 for the others.
    EXPECT_EQ(ErrorOf("glLight", {VInt(GL_LIGHT0), VInt(GL_POSITION), VFloats({0, 0})}), "");
    // A single value of another type: the error prefix alone.
    const CallOutcome scale = Call("glScale", {VStr("a")});
    EXPECT_TRUE(scale.error);
    EXPECT_EQ(FirstError(scale.output), "");
}

// A script's draw reads only arrays the function set holds copies of.
TEST_F(GLFunctions, DrawsReadOnlyTheArraysScriptsGave) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(1)}),
              "GLDRAWARRAYS: An enabled vertex array does not hold the vertices to draw.");
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(0)}), "");
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(1)}),
              "GLDRAWARRAYS: An enabled vertex array does not hold the vertices to draw.");
    glDisableClientState(GL_COLOR_ARRAY);
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(1)}), "");
}

TEST_F(GLFunctions, WithoutAContextNothingIsAnswered) {
    CallOutcome o;
    std::thread([&] { o = Call("glGetString", {VInt(GL_VERSION)}); }).join();
    EXPECT_FALSE(o.error) << o.output;
    EXPECT_EQ(o.type, VmValueType::String);
    EXPECT_EQ(o.result, "");
}

// Rows of odd width are unpacked tight whatever the script's unpack state:
// the GL reads exactly the String (the sanitizer build sees any read past
// it) and the texels read back in place.
TEST_F(GLFunctions, UploadsReadExactlyTheirImage) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    const struct {
        GLenum target;
        const char* name;
        std::vector<Opnd> args;  // before the data
        std::string data;
        int32_t width, height;  // of the read-back
    } uploads[] = {
        {GL_TEXTURE_1D, "glTexImage1D",
         {VInt(GL_TEXTURE_1D), VInt(0), VInt(GL_RGB), VInt(3), VInt(0), VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE)},
         "abcdefghi", 3, 1},
        {GL_TEXTURE_2D, "glTexImage2D",
         {VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGB), VInt(3), VInt(3), VInt(0), VInt(GL_RGB),
          VInt(GL_UNSIGNED_BYTE)},
         "abcdefghijklmnopqrstuvwxyzA", 3, 3},
        {GL_TEXTURE_3D, "glTexImage3D",
         {VInt(GL_TEXTURE_3D), VInt(0), VInt(GL_RGB), VInt(1), VInt(3), VInt(2), VInt(0), VInt(GL_RGB),
          VInt(GL_UNSIGNED_BYTE)},
         "abcdefghijklmnopqr", 1, 6},
    };
    for (const auto& u : uploads) {
        const BoundTexture texture(u.target);
        std::vector<Opnd> args = u.args;
        args.push_back(VStr(u.data.c_str()));
        EXPECT_EQ(ErrorOf(u.name, args), "") << u.name;
        EXPECT_EQ(Bytes("glGetTexImage", {static_cast<int32_t>(u.target), 0, GL_RGB, GL_UNSIGNED_BYTE, u.width,
                                          u.height}),
                  u.data)
            << u.name;
    }
    {
        const BoundTexture texture(GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(ErrorOf("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(3), VInt(2),
                                               VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE), VStr("abcdefghijklmnopqr")}),
                  "");
        EXPECT_EQ(Bytes("glGetTexImage", {GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, 3, 2}), "abcdefghijklmnopqr");
    }
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Each refusal makes no GL call: the GL error state stays clean.
TEST_F(GLFunctions, DataThatDoesNotFitIsRefused) {
    const BoundTexture texture(GL_TEXTURE_2D);
    const std::string tooShort = "buffer too short for the specified internal texture format!";
    auto image2D = [](int32_t format, int32_t type, Opnd data) {
        return std::vector<Opnd>{VInt(GL_TEXTURE_2D), VInt(0), VInt(GL_RGBA), VInt(1), VInt(1), VInt(0),
                                 VInt(format), VInt(type), data};
    };
    auto image1D = [](int32_t target, int32_t format, Opnd data) {
        return std::vector<Opnd>{VInt(target), VInt(0), VInt(GL_RGBA), VInt(1), VInt(0), VInt(format),
                                 VInt(GL_UNSIGNED_BYTE), data};
    };
    auto subImage = [](int32_t format, int32_t type, Opnd data) {
        return std::vector<Opnd>{VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(1), VInt(1),
                                 VInt(format), VInt(type), data};
    };
    std::vector<Opnd> twentyOne(21, VInt(GL_BACK));
    const struct {
        const char* name;
        std::vector<Opnd> args;
        std::string error;
    } rows[] = {
        {"glTexImage2D", image2D(GL_RGB, GL_UNSIGNED_BYTE, VStr("ab")), tooShort},
        // Types and formats the GL takes more bytes for than scripts count.
        {"glTexImage2D", image2D(GL_RGB, GL_HALF_FLOAT, VStr("abcde")), tooShort},
        {"glTexImage1D", image1D(GL_TEXTURE_1D, GL_RG, VStr("a")), tooShort},
        {"glTexImage1D", image1D(GL_TEXTURE_2D, GL_RGB, VStr("abc")), "Param 1 must be GL_TEXTURE_1D"},
        {"glTexImage1D", image1D(GL_TEXTURE_1D, GL_RGB, VInt(3)), "Param 8 must be a String or a 'CVmTexure' "},
        {"glTexSubImage2D", subImage(GL_COLOR_INDEX, GL_UNSIGNED_BYTE, VStr("")), "Param 7 format unsupported."},
        {"glTexSubImage2D", subImage(GL_RGB, GL_FLOAT, VStr("abc")), "Param 8 must be GL_UNSIGNED_BYTE only"},
        {"glTexSubImage2D", subImage(GL_RGB, GL_UNSIGNED_BYTE, VStr("abcd")),
         "ITA: le dimensioni indicate non hanno corrispondenza con la lunghezza della scringa contenete i dati."},
        {"glTexSubImage2D", subImage(GL_RGB, GL_UNSIGNED_BYTE, VInt(0)),
         "parameter 9 must be a String or a byteBuffer!"},
        {"glCallLists", {VInt(1), VInt(GL_UNSIGNED_BYTE)}, "parameter 3 must be a String or a Vector!"},
        {"glCallLists", {VInt(1), VInt(GL_UNSIGNED_BYTE), VFloats({1})}, "parameter 3 must be a String."},
        {"glCallLists", {VInt(1), VInt(GL_FLOAT), VStr("a")}, "parameter 3 must be a Vector."},
        {"glCallLists", {VInt(2), VInt(GL_FLOAT), VFloats({1})}, "invalid buffer lenght"},
        {"glCallLists", {VInt(1), VInt(GL_INT), VFloats({1})}, "Unsupported type of buffer"},
        {"glVertexPointer", {VInt(3), VInt(GL_FLOAT), VInt(0)}, "parameter 4 must be a Vector!"},
        {"glNormalPointer", {VInt(GL_FLOAT), VInt(0), VStr("a")}, "parameter 3 must be a Vector!"},
        {"glDrawElements", {VInt(GL_POINTS), VInt(1), VInt(GL_FLOAT), VFloats({0})}, "Unsupported type of buffer"},
        {"glDrawElements", {VInt(GL_POINTS), VInt(2), VInt(GL_UNSIGNED_SHORT), VFloats({0})}, "invalid buffer lenght"},
        {"glDrawBuffers", twentyOne, "Too many draw buffers (at most 20)"},
        {"glFramebufferTexture2DEXT", {VInt(GL_FRAMEBUFFER_EXT + 1), VInt(GL_COLOR_ATTACHMENT0_EXT),
                                       VInt(GL_TEXTURE_2D), VInt(static_cast<int32_t>(texture.name)), VInt(0)},
         "Param 1 must be GL_FRAMEBUFFER_EXT"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ErrorOf(row.name, row.args), VmUpperName(row.name) + ": " + row.error) << row.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << row.name;
    }
}

namespace {

// Texels of one colour as a String.
std::string Texels(int32_t count, std::initializer_list<int> texel) {
    std::string one = Chars(texel), out;
    for (int32_t i = 0; i < count; ++i) out += one;
    return out;
}

}  // namespace

// The levels the engine makes of a texture follow a write of its level 0
// when the write takes effect: when the display list that holds it runs,
// called by glCallList or glCallLists, at once too when it is compiled and
// run; on the texture the list binds (itself or through the texture
// manager) or, when it binds none, the one bound before the run on the
// unit the list writes (here a unit it makes active). A write the GL refuses changes nothing; the script's glGetError
// reads the GL's first error, a refused write's or one set before.
TEST_F(GLFunctions, LevelsFollowWritesWhenTheirListsRun) {
    if (!(GLExtensionFlags & 0x1)) GTEST_SKIP() << "no texture compression";
    VRTextureManager* manager = SharedTextureManager();
    ASSERT_NE(manager, nullptr);
    const int32_t quality = TextureQuality;
    TextureQuality = 1;
    // A colour DXT1 blocks hold exactly, of no zero byte (a String's text).
    const Opnd green = VStr(Texels(8 * 8, {'B', 'Q', 'R'}).c_str());
    auto write = [&](int32_t x, int32_t y, int32_t side, Opnd texels) {
        return Call("glTexSubImage2D", {VInt(GL_TEXTURE_2D), VInt(0), VInt(x), VInt(y), VInt(side), VInt(side),
                                        VInt(GL_RGB), VInt(GL_UNSIGNED_BYTE), texels});
    };
    // Texel (0, 0) of level 1 of the texture, RGB.
    auto levelOne = [](GLuint name) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<uint8_t> texels(32 * 64 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return Chars({texels[0], texels[1], texels[2]}) + Chars({texels[12], texels[13], texels[14]});
    };
    auto maxLevel = [](GLuint name) {
        GLint previous = 0, level = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &level);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return level;
    };
    const std::string red = Chars({255, 0, 0}) + Chars({255, 0, 0}), written = "BQR" + Chars({255, 0, 0});
    VRTexture* current = nullptr;  // the case's texture
    const GLuint other = []() {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }();
    // The list of the pops: bind the case's texture, pop, write.
    auto bindPopWrite = [&](GLuint texture, GLuint) {
        Call("glBindTexture", {VInt(GL_TEXTURE_2D), VInt(static_cast<int32_t>(texture))});
        Call("glPopAttrib");
        write(0, 0, 8, green);
    };
    GLuint second = 0;  // the case's second texture
    const struct {
        const char* name;
        GLenum mode;
        std::function<void(GLuint texture, GLuint list)> compile;  // the list's calls
        std::function<void(GLuint texture, GLuint list)> run;      // with the texture bound on unit 0
        bool followedAtEnd;
        bool writesSecond = false;  // the write reaches the second texture
        int32_t error = GL_NO_ERROR;  // the script's glGetError after the run (-1: any)
        bool hidden = false;          // the levels of both show level 0 alone
    } cases[] = {
        {"glCallList", GL_COMPILE, [&](GLuint, GLuint) { write(0, 0, 8, green); },
         [&](GLuint, GLuint list) { Call("glCallList", {VInt(static_cast<int32_t>(list))}); }, false},
        {"compiled and run", GL_COMPILE_AND_EXECUTE, [&](GLuint, GLuint) { write(0, 0, 8, green); },
         [&](GLuint, GLuint) {}, true},
        {"a list the manager binds in", GL_COMPILE,
         [&](GLuint texture, GLuint) {
             manager->BindTexture(current, 0, 1);
             write(0, 0, 8, green);
             (void)texture;
         },
         [&](GLuint, GLuint list) {
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_2D, other);
             glActiveTexture(GL_TEXTURE0);
             glBindTexture(GL_TEXTURE_2D, other);
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
         },
         false},
        {"a list that binds", GL_COMPILE,
         [&](GLuint texture, GLuint) {
             Call("glBindTexture", {VInt(GL_TEXTURE_2D), VInt(static_cast<int32_t>(texture))});
             write(0, 0, 8, green);
             Call("glBindTexture", {VInt(GL_TEXTURE_2D), VInt(static_cast<int32_t>(other))});
         },
         [&](GLuint, GLuint list) {
             glBindTexture(GL_TEXTURE_2D, other);
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
         },
         false},
        {"glCallLists through a list", GL_COMPILE,
         [&](GLuint, GLuint list) {
             // List + 1 makes unit 1 active and writes there; the list calls it.
             Call("glEndList");
             Call("glNewList", {VInt(static_cast<int32_t>(list + 1)), VInt(GL_COMPILE)});
             Call("glActiveTextureARB", {VInt(1)});
             write(0, 0, 8, green);
             Call("glActiveTextureARB", {VInt(0)});
             Call("glEndList");
             Call("glNewList", {VInt(static_cast<int32_t>(list)), VInt(GL_COMPILE)});
             Call("glListBase", {VInt(static_cast<int32_t>(list))});
             Call("glCallLists", {VInt(1), VInt(GL_UNSIGNED_BYTE), VStr("\x01")});
             Call("glListBase", {VInt(0)});
         },
         [&](GLuint texture, GLuint list) {
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_2D, texture);
             glActiveTexture(GL_TEXTURE0);
             glBindTexture(GL_TEXTURE_2D, other);
             Call("glCallLists", {VInt(1), VInt(GL_FLOAT), VFloats({static_cast<float>(list)})});
         },
         false},
        // A pop puts back what the GL's push saved outside the list, or
        // nothing.
        {"a pop of a push of GL_ENABLE_BIT", GL_COMPILE, bindPopWrite,
         [&](GLuint, GLuint list) {
             glBindTexture(GL_TEXTURE_2D, other);
             Call("glPushAttrib", {VInt(GL_ENABLE_BIT)});
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
         },
         false},
        {"a pop of a push that saved another texture", GL_COMPILE, bindPopWrite,
         [&](GLuint texture, GLuint list) {
             glBindTexture(GL_TEXTURE_2D, second);
             Call("glPushAttrib", {VInt(GL_TEXTURE_BIT)});
             glBindTexture(GL_TEXTURE_2D, texture);
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
         },
         false, true},
        {"a pop of nothing", GL_COMPILE, bindPopWrite,
         [&](GLuint, GLuint list) {
             // The fixture's frame, pushed again after.
             EngineGL::PopAttrib();
             glBindTexture(GL_TEXTURE_2D, other);
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
             EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
         },
         false, false, GL_STACK_UNDERFLOW},
        // A pop of a frame the script did not push (the fixture's): what
        // the write reached is not known.
        {"a pop of another's frame", GL_COMPILE, bindPopWrite,
         [&](GLuint, GLuint list) {
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
             EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
         },
         false, false, -1, true},
        // A glBegin the script made, ended by the list: the writes after
        // the glEnd, in the list or outside, take effect.
        {"a glEnd in a list", GL_COMPILE, [&](GLuint, GLuint) { Call("glEnd"); },
         [&](GLuint, GLuint list) {
             Call("glBegin", {VInt(GL_POINTS)});
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
             write(0, 0, 8, green);
         },
         false},
        {"a write after a glEnd in a list", GL_COMPILE,
         [&](GLuint, GLuint) {
             Call("glEnd");
             write(0, 0, 8, green);
         },
         [&](GLuint, GLuint list) {
             Call("glBegin", {VInt(GL_POINTS)});
             Call("glCallList", {VInt(static_cast<int32_t>(list))});
         },
         false},
    };
    auto redTexture = [&]() {
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(64 * 128 * 3));
        for (int i = 0; i < 64 * 128; ++i) std::memcpy(pixels + 3 * i, "\xff\0\0", 3);
        return manager->CreateTextureFromBuffer("red", pixels, 64, 128, 3, kTexKeepSize, 0, 0);
    };
    // On a GL that tells a unit's binding by its number, and on one where
    // the unit is made active to be asked.
    for (const int names : {-1, 0}) {
        TextureGL::TakeNamesForTest(names);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (names ? "" : ", through bindings"));
            VRTexture* s = redTexture();
            manager->BindTexture(s, 0, 1);
            second = s->glName;
            VRTexture* t = redTexture();
            manager->BindTexture(t, 0, 0);
            current = t;
            ASSERT_EQ(levelOne(t->glName), red);
            const GLuint list = glGenLists(2);
            Call("glNewList", {VInt(static_cast<int32_t>(list)), VInt(static_cast<int32_t>(c.mode))});
            c.compile(t->glName, list);
            Call("glEndList");
            EXPECT_EQ(levelOne(t->glName), c.followedAtEnd ? written : red);
            c.run(t->glName, list);
            EXPECT_EQ(levelOne(t->glName), c.writesSecond || c.hidden ? red : written);
            EXPECT_EQ(levelOne(second), c.writesSecond ? written : red);
            for (const GLuint name : {t->glName, second}) EXPECT_EQ(maxLevel(name), c.hidden ? 0 : 1000);
            const std::string error = Call("glGetError").result;
            if (c.error >= 0) {
                EXPECT_EQ(error, std::to_string(c.error));
            }
            if (c.hidden) {
                // The next write makes every level again, and shows them.
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, t->glName);
                write(0, 0, 8, green);
                EXPECT_EQ(maxLevel(t->glName), 1000);
                EXPECT_EQ(levelOne(t->glName), written);
            }
            glActiveTexture(GL_TEXTURE0);
            glDeleteLists(list, 2);
            manager->RemoveTexture(t, true);
            manager->RemoveTexture(s, true);
        }
    }
    TextureGL::TakeNamesForTest(-1);

    // Refused: at an odd place of the compressed level. The first error is
    // the script's, one set before the write included.
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(64 * 128 * 3, 1));
    VRTexture* t = manager->CreateTextureFromBuffer("black", pixels, 64, 128, 3, kTexKeepSize, 0, 0);
    manager->BindTexture(t, 0, 0);
    write(1, 1, 1, VStr("BQR"));
    EXPECT_EQ(Call("glGetError").result, std::to_string(GL_INVALID_OPERATION));
    EXPECT_EQ(Call("glGetError").result, "0");
    Call("glEnable", {VInt(0x7fff)});
    write(0, 0, 8, green);
    write(1, 1, 1, VStr("BQR"));
    EXPECT_EQ(Call("glGetError").result, std::to_string(GL_INVALID_ENUM));
    EXPECT_EQ(Call("glGetError").result, "0");
    EXPECT_EQ(levelOne(t->glName), "BQR" + Chars({0, 0, 0}));
    manager->RemoveTexture(t, true);

    // A list that may write, run between glBegin and glEnd (where no
    // write takes effect): the engine asks the GL nothing there.
    const GLuint lists = glGenLists(2);
    Call("glNewList", {VInt(static_cast<int32_t>(lists + 1)), VInt(GL_COMPILE)});
    Call("glVertex", {VReal(0), VReal(0), VReal(0)});
    Call("glEndList");
    Call("glNewList", {VInt(static_cast<int32_t>(lists)), VInt(GL_COMPILE)});
    Call("glCallList", {VInt(static_cast<int32_t>(lists + 1))});
    Call("glEndList");
    Call("glBegin", {VInt(GL_POINTS)});
    Call("glCallList", {VInt(static_cast<int32_t>(lists))});
    Call("glCallLists", {VInt(1), VInt(GL_FLOAT), VFloats({static_cast<float>(lists)})});
    Call("glEnd");
    EXPECT_EQ(Call("glGetError").result, "0");
    glDeleteLists(lists, 2);
    glDeleteTextures(1, &other);
    TextureQuality = quality;
}

// A byteBuffer gives the bytes from its offset on; a texture object the
// pixels its record still holds, with the same size and components.
TEST_F(GLFunctions, UploadsTakeByteBuffersAndTextureObjects) {
    const BoundTexture texture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    auto subImage = [](const Opnd& data) {
        return std::vector<Opnd>{VInt(GL_TEXTURE_2D), VInt(0), VInt(0), VInt(0), VInt(1), VInt(1), VInt(GL_RGB),
                                 VInt(GL_UNSIGNED_BYTE), data};
    };
    MethodScript s("MAIN");
    const Opnd buffer = s.New("BYTEBUFFER", {VInt(4)});
    s.Call(buffer, "SETBUFFER", {VStr("-xyz")});
    s.Call(buffer, "SETOFFSET", {VInt(2)});
    s.Global("glTexSubImage2D", subImage(buffer));
    EXPECT_EQ(FirstError(RunScript(vm, s).output),
              "GLTEXSUBIMAGE2D: ITA: le dimensioni indicate non hanno corrispondenza con la lunghezza del buffer "
              "contenete i dati.");
    MethodScript fits("MAIN");
    const Opnd three = fits.New("BYTEBUFFER", {VInt(4)});
    fits.Call(three, "SETBUFFER", {VStr("-xyz")});
    fits.Call(three, "SETOFFSET", {VInt(1)});
    fits.Global("glTexSubImage2D", subImage(three));
    fits.Global("glTexSubImage2D", subImage(three));
    EXPECT_FALSE(RunScript(vm, fits).error);
    EXPECT_EQ(Bytes("glGetTexImage", {GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, 1, 1}), "xyz");

    // A texture object made by the constructor has been uploaded: it holds
    // no pixels any more.
    const struct {
        int32_t width;
        std::string error;
    } objects[] = {
        {2, "GLTEXIMAGE1D: buffer too short for the specified internal texture format!"},
        {3, "GLTEXIMAGE1D: width and number component must be the same of texture"},
    };
    for (const auto& o : objects) {
        MethodScript t("MAIN");
        const Opnd object = t.New("CVMTEXTURE", {VInt(2), VInt(2), VInt(4)});
        t.Global("glTexImage1D", {VInt(GL_TEXTURE_1D), VInt(0), VInt(GL_RGBA), VInt(o.width), VInt(0),
                                  VInt(GL_RGBA), VInt(GL_UNSIGNED_BYTE), object});
        EXPECT_EQ(FirstError(RunScript(vm, t).output), o.error) << o.width;
    }
}

// A unit past those a fragment shader samples is refused before the GL
// has it (GL_INVALID_ENUM, as the GL refuses a unit it lacks): no way of
// making it active (at once, under a texture matrix mode, through a pop of
// the attribute stack, from a list) leaves the GL's texture matrix calls
// on a unit without its stacks. Each matrix call then acts on a unit that
// has them; the first float's bits name an address a fault would show.
TEST_F(GLFunctions, UnitsPastTheSamplersAreRefusedBeforeTheGL) {
    GLint samplers = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &samplers);
    ASSERT_EQ(TextureGL::Offered().samplerUnits, std::min(samplers, 32));
    const GLuint list = glGenLists(1);
    struct Step {
        const char* name;
        std::vector<int32_t> args;  // kUnit: the unit of the row
    };
    constexpr int32_t kUnit = -12345;
    const std::vector<Step> active = {{"glActiveTextureARB", {kUnit}}, {"glMatrixMode", {GL_TEXTURE}}};
    const struct {
        const char* way;
        std::vector<Step> calls;
    } ways[] = {
        {"unit, then texture matrices", active},
        {"texture matrices, then unit", {{"glMatrixMode", {GL_TEXTURE}}, {"glActiveTextureARB", {kUnit}}}},
        {"matrix mode popped",
         {{"glMatrixMode", {GL_TEXTURE}}, {"glPushAttrib", {GL_TRANSFORM_BIT}}, {"glMatrixMode", {GL_MODELVIEW}},
          {"glActiveTextureARB", {kUnit}}, {"glPopAttrib", {}}}},
        {"unit popped",
         {{"glActiveTextureARB", {kUnit}}, {"glPushAttrib", {GL_TEXTURE_BIT}}, {"glActiveTextureARB", {0}},
          {"glMatrixMode", {GL_TEXTURE}}, {"glPopAttrib", {}}}},
        {"from a list",
         {{"glNewList", {static_cast<int32_t>(list), GL_COMPILE}}, active[0], active[1], {"glEndList", {}},
          {"glCallList", {static_cast<int32_t>(list)}}}},
    };
    uint32_t bits[2] = {0x41414141, 0x00004141};
    std::vector<float> matrix(16, 1.0f);
    std::memcpy(matrix.data(), bits, sizeof bits);
    const std::vector<std::pair<const char*, std::vector<Opnd>>> matrixCalls = {
        {"glLoadMatrix", {VFloats(matrix)}},
        {"glLoadMatrix", {VFloats(matrix)}},
        {"glMultMatrix", {VFloats(matrix)}},
        {"glLoadIdentity", {}},
        {"glPushMatrix", {}},
        {"glPopMatrix", {}},
        {"glTranslate", {VInt(1), VInt(2), VInt(3)}},
        {"glRotate", {VInt(30), VInt(0), VInt(0), VInt(1)}},
        {"glScale", {VInt(2)}},
        {"glOrtho", {VInt(-1), VInt(1), VInt(-1), VInt(1), VInt(1), VInt(2)}},
        {"glFrustum", {VInt(-1), VInt(1), VInt(-1), VInt(1), VInt(1), VInt(2)}},
        {"gluPerspective", {VInt(45), VInt(1), VInt(1), VInt(10)}},
        {"gluLookAt", {VInt(0), VInt(0), VInt(1), VInt(0), VInt(0), VInt(0), VInt(0), VInt(1), VInt(0)}},
    };
    for (const int32_t unit : {32, 40, 100, 191}) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.way) + ", unit " + std::to_string(unit));
            for (const Step& step : way.calls) {
                std::vector<Opnd> args;
                for (const int32_t a : step.args) args.push_back(VInt(a == kUnit ? unit : a));
                EXPECT_EQ(ErrorOf(step.name, args), "") << step.name;
            }
            EXPECT_EQ(Call("glGetError").result, std::to_string(GL_INVALID_ENUM));
            for (const auto& [name, args] : matrixCalls) EXPECT_EQ(ErrorOf(name, args), "") << name;
            GLint now = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &now);
            EXPECT_LT(now - GL_TEXTURE0, TextureGL::Offered().samplerUnits);
            EXPECT_EQ(Call("glGetError").result, "0");
            glLoadIdentity();
            glActiveTexture(GL_TEXTURE0);
            glMatrixMode(GL_MODELVIEW);
        }
    }
    glDeleteLists(list, 1);
    // The highest unit a script keeps binds a texture, as a unit that has
    // its matrix loads one.
    const BoundTexture texture(GL_TEXTURE_2D);
    const int32_t last = TextureGL::Offered().samplerUnits - 1;
    EXPECT_EQ(ErrorOf("glActiveTextureARB", {VInt(last)}), "");
    EXPECT_EQ(ErrorOf("glBindTexture", {VInt(GL_TEXTURE_2D), VInt(static_cast<int32_t>(texture.name))}), "");
    EXPECT_EQ(Call("glGetError").result, "0");
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture.name));
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(GLFunctions, DrawsStayWithinTheArrayCopies) {
    CallOutcome o = Call("glVertexPointer", {VInt(2), VInt(GL_FLOAT), VInt(0), VFloats({0, 0, 1, 0, 1, 1, 0, 1})});
    ASSERT_FALSE(o.error) << o.output;
    glEnableClientState(GL_VERTEX_ARRAY);
    const std::string beyond = "An enabled vertex array does not hold the vertices to draw.";
    const struct {
        const char* name;
        std::vector<Opnd> args;
        std::string error;
    } draws[] = {
        {"glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(4)}, ""},
        {"glDrawArrays", {VInt(GL_POINTS), VInt(1), VInt(4)}, beyond},
        {"glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(0x7FFFFFFF)}, beyond},
        {"glDrawElements", {VInt(GL_POINTS), VInt(2), VInt(GL_UNSIGNED_BYTE), VFloats({3, 0})}, ""},
        {"glDrawElements", {VInt(GL_POINTS), VInt(2), VInt(GL_UNSIGNED_INT), VFloats({0, 4})}, beyond},
        {"glDrawElements", {VInt(GL_POINTS), VInt(1), VInt(GL_UNSIGNED_INT), VFloats({1e30f})}, beyond},
    };
    for (const auto& d : draws)
        EXPECT_EQ(ErrorOf(d.name, d.args), d.error.empty() ? "" : VmUpperName(d.name) + ": " + d.error) << d.name;
    // A stride the copy cannot hold.
    o = Call("glVertexPointer", {VInt(2), VInt(GL_FLOAT), VInt(16), VFloats({0, 0, 1, 0, 1, 1, 0, 1})});
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(3)}), "GLDRAWARRAYS: " + beyond);
    EXPECT_EQ(ErrorOf("glDrawArrays", {VInt(GL_POINTS), VInt(0), VInt(2)}), "");
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace QEM_UNITY_ID
}  // namespace
