// The constructor functions of textures, shaders, lights and materials, the
// texture bind and the kind of an AAM file, through scripts run in a machine
// of the test with a scene over the test window. Through qem:
// tests/host/ObjectFunctionsScriptProgramTest.cpp.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "functions/CVmFunction.h"
#include "meshes/script/CVmMaterial.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRScene.h"
#include "scene/script/CVmLight.h"
#include "scene/script/CVmShaderProgram.h"
#include "scene/script/CVmTexture.h"
#include "state/EngineState.h"
#include "support/GlobalCalls.h"
#include "support/TextureFixture.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Four texels, bottom row first: no byte is 0, so the String constant keeps
// them all whatever its encoding.
const uint8_t kTexels[16] = {200, 30, 40, 255, 30, 200, 40, 255, 40, 30, 200, 255, 220, 220, 60, 255};

// Wraps raw bytes as a String constant of the script; the length is passed as count, so the String
// is not measured up to a terminating byte, and a short count such as 15 keeps just the first 15
// bytes.
Opnd Bytes(MethodScript& s, const uint8_t* bytes, int32_t count) {
    CVmValue v;
    v.SetString(reinterpret_cast<const char*>(bytes), count);
    return VRifStr(s.Builder().Constant(v));
}

// Runs object-making scripts against the shared texture manager and a scene the fixture owns, and
// pops the GL attributes pushed in SetUp when the test ends.
class ObjectFunctions : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        // A skipped fixture returns before any attribute is pushed or the scene is made, and
        // TearDown undoes this setup only when prepared is set.
        if (IsSkipped()) return;
        // Every GL attribute is pushed so the enables, texture environment and active unit the
        // tests change are popped again in TearDown.
        EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
        // The functions work on the shared manager and the engine's scene.
        manager.reset();
        scene = std::make_unique<VRScene>(60.0f, 0.1f, 1000.0f);
        state.Scene().scene = scene.get();
        // Relative file names in the scripts, such as plain.vert or model.aam, are resolved
        // against the scratch folder the tests write them into.
        state.Paths().workingFolder = scratch.Path();
        // The global functions reach the scene and the folder through this pointer; TearDown
        // clears it before the scene it points to is freed.
        g_engineState = &state;
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the global pointer first, then the scene, then the shared
        // manager, then the GL attributes.
        if (prepared) {
            g_engineState = nullptr;
            scene.reset();
            EndSharedTextureManager();
            EngineGL::PopAttrib();
        }
        TextureFixture::TearDown();
    }

    // Runs MAIN as `build` writes it in a machine with the global functions,
    // the classes they make and the engine's message texts; the machine's
    // output.
    static std::string Run(const std::function<void(MethodScript&)>& build) {
        MethodScript s("MAIN");
        build(s);
        EngineMessagesMachine vm;
        // Each run registers new instances of the four classes, so a script can make and print
        // Texture, Light, Material and ShaderProgram objects.
        for (CVmRegisterClass* c : std::initializer_list<CVmRegisterClass*>{
                 new CVmTexture::CRegister(), new CVmLight::CRegister(), new CVmMaterial::CRegister(),
                 new CVmShaderProgram::CRegister()})
            vm.RegisterClass(c);
        vm.RegisterFunctions(new CVmFunction());
        // Only the printed output is returned; the tests read errors out of it with FirstError.
        return RunScript(vm, s).output;
    }

    // The records of the shared manager's list.
    static size_t ListedTextures() {
        // Counts records by following next from the first one; a manager with no records gives 0.
        size_t n = 0;
        for (const VRTexture* t = SharedTextureManager()->First(); t; t = t->next) ++n;
        return n;
    }

    // Owned here so the scene lives as long as the test; state.Scene().scene holds only its raw
    // pointer.
    std::unique_ptr<VRScene> scene;
    EngineState state;
};

}  // namespace

TEST_F(ObjectFunctions, StoredTexturesHoldTheirTexelsAndBindOnTheUnitGiven) {
    GLExtensionFlags &= ~0x2u;  // no anisotropic filtering, which blurs texels
    const std::string out = Run([](MethodScript& s) {
        // A 2 x 2 texture from 16 bytes, that is 2 x 2 pixels of 4 bytes; recording it prints the
        // object's class.
        const Opnd plain = s.Global("STORETEXTURE", {Bytes(s, kTexels, 16), VInt(2), VInt(2)});
        s.Record(plain);
        // With only the texture given, the bind goes to unit 0, as BoundTexture(0) shows below.
        s.Global("SETACTIVETEXTURE", {plain});
        // Three channels named: still four bytes a pixel.
        const Opnd three = s.Global("STORETEXTURE", {Bytes(s, kTexels, 16), VInt(2), VInt(2), VInt(3)});
        s.Record(three);
        // Explicit flags and unit: linear filtering on unit 1.
        s.Global("SETACTIVETEXTURE", {three, VInt(kBindLinear), VInt(1)});
    });
    EXPECT_EQ(out, "(Obj:CVmTexture)\n(Obj:CVmTexture)\n") << out;

    VRTextureManager* shared = SharedTextureManager();
    VRTexture* first = shared->BoundTexture(0);
    VRTexture* second = shared->BoundTexture(1);
    ASSERT_TRUE(first && second);
    // Two stores give two separate textures even from the same bytes.
    EXPECT_NE(first, second);
    for (VRTexture* t : {first, second}) {
        // rfind with start 0 is a prefix test: each stored texture's name begins with
        // STORE_TEXTURE_.
        EXPECT_EQ(std::string(t->name).rfind("STORE_TEXTURE_", 0), 0u) << t->name;
        EXPECT_EQ(t->channels, 4);
        EXPECT_EQ(t->width, 2);
        EXPECT_EQ(t->height, 2);
    }
    // Unit 1: the flags given (linear filtering), the bytes as stored.
    glActiveTexture(GL_TEXTURE1);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    // Reads back level 0 of the texture bound on unit 1 as 16 RGBA bytes; they must equal the
    // input exactly.
    EXPECT_EQ(TexImage<uint8_t>(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 16),
              std::vector<uint8_t>(kTexels, kTexels + 16));
    // Unit 1 is turned off so only unit 0's texture colours the quad drawn next.
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);

    // Unit 0: a quad over the window shows the four texels in its quarters.
    glViewport(0, 0, kWidth, kHeight);
    // Identity matrices make the quad's corners at -1 and 1 the window's edges and pass the
    // texture coordinates through unchanged.
    for (GLenum matrix : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
        glMatrixMode(matrix);
        glLoadIdentity();
    }
    // With these off and GL_REPLACE set, each fragment takes the texel colour as it is.
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST}) glDisable(cap);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    ClearWindow(0, 0, 0);
    glBegin(GL_QUADS);
    // Texture coordinate (0, 0) at the bottom left puts the first texel row, the bottom one, at
    // the bottom of the window.
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    // Quarter centres in texel order: i = 0 is bottom left, 1 bottom right, 2 top left, 3 top
    // right; each texel of the 2 x 2 texture fills one quarter, so texel 0, with s and t below
    // 0.5, lands at (kWidth / 4, kHeight / 4).
    const int quarterX[4] = {kWidth / 4, 3 * kWidth / 4, kWidth / 4, 3 * kWidth / 4};
    const int quarterY[4] = {kHeight / 4, kHeight / 4, 3 * kHeight / 4, 3 * kHeight / 4};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* texel = kTexels + 4 * i;
        // Only red, green and blue are compared; alpha is not read.
        EXPECT_EQ(ReadPixel(quarterX[i], quarterY[i]), (RgbPixel{texel[0], texel[1], texel[2]})) << "texel " << i;
    }
}

TEST_F(ObjectFunctions, TextureFunctionsRefuseWhatTheyCannotTake) {
    struct Row {
        const char* what;
        std::function<void(MethodScript&)> build;
        std::string error;
    };
    const uint8_t* t = kTexels;
    // Each row pairs a refused call with the first error its run must print.
    const Row rows[] = {
        {"15 bytes for 2 x 2", [t](MethodScript& s) { s.Global("STORETEXTURE", {Bytes(s, t, 15), VInt(2), VInt(2)}); },
         "STORETEXTURE: Parameters DimX and DimY exceed the size of the data buffer."},
        {"two channels",
         [t](MethodScript& s) { s.Global("STORETEXTURE", {Bytes(s, t, 16), VInt(2), VInt(2), VInt(2)}); },
         "STORETEXTURE: This numeric value must be between 3 and 4."},
        {"negative width",
         [t](MethodScript& s) { s.Global("STORETEXTURE", {Bytes(s, t, 16), VInt(-2), VInt(-2)}); },
         "STORETEXTURE: Parameters DimX and DimY exceed the size of the data buffer."},
        // 65536 x 65536 x 4 is 0 in 32 bits.
        {"a size that wraps",
         [t](MethodScript& s) { s.Global("STORETEXTURE", {Bytes(s, t, 16), VInt(65536), VInt(65536)}); },
         "STORETEXTURE: Parameters DimX and DimY exceed the size of the data buffer."},
        {"no String", [](MethodScript& s) { s.Global("STORETEXTURE", {VInt(5), VInt(1), VInt(1)}); },
         "STORETEXTURE: Param n. 1 must be a string."},
        {"an Integer", [](MethodScript& s) { s.Global("SETACTIVETEXTURE", {VInt(5)}); },
         "SETACTIVETEXTURE: Param n. 1 must be a 'Texture' object."},
        {"nothing", [](MethodScript& s) { s.Global("SETACTIVETEXTURE", {}); },
         "SETACTIVETEXTURE: Param n. 1 must be a 'Texture' object."},
        {"another object", [](MethodScript& s) { s.Global("SETACTIVETEXTURE", {s.Global("NEWMATERIAL")}); },
         "SETACTIVETEXTURE: Param n. 1 must be a 'Texture' object."},
        {"a texture without record",
         [](MethodScript& s) {
             // The Texture object made here is refused as well, like the values of other types
             // above it.
             s.Global("SETACTIVETEXTURE", {s.Global("CREATEEMPTYTEXTURE", {VInt(2), VInt(2), VInt(9)})});
         },
         "SETACTIVETEXTURE: Param n. 1 must be a 'Texture' object."},
    };
    for (const Row& row : rows) {
        // Measured per row, so each refused call is shown to leave the manager's list as long as
        // it was.
        const size_t before = ListedTextures();
        const std::string out = Run(row.build);
        EXPECT_EQ(FirstError(out), row.error) << row.what << "\n" << out;
        EXPECT_EQ(ListedTextures(), before) << row.what;
    }
    // No row may have bound anything to unit 0.
    EXPECT_EQ(SharedTextureManager()->BoundTexture(0), nullptr);
}

TEST_F(ObjectFunctions, ConstructorsGiveTheirClasses) {
    // Minimal shaders written to the scratch folder, so NEWSHADER can load them by relative name
    // and link them.
    WriteFile(scratch.Make("plain.vert"), "void main() { gl_Position = gl_Vertex; }\n");
    WriteFile(scratch.Make("plain.frag"), "void main() { gl_FragColor = vec4(1.0); }\n");
    std::string out = Run([](MethodScript& s) {
        // A 4 x 2 texture with 3 components and a colour; WIDTH and COMPONENTS give back 4 and 3.
        const Opnd empty = s.Global("CREATEEMPTYTEXTURE", {VInt(4), VInt(2), VInt(3), VFloats({1, 0, 0})});
        s.Record(s.Call(empty, "WIDTH", {}));
        s.Record(s.Call(empty, "COMPONENTS", {}));
        const Opnd shader = s.Global("NEWSHADER", {VStr("plain.vert"), VStr("plain.frag")});
        s.Record(shader);
        s.Record(s.Call(shader, "ISLINKED", {}));
        s.Record(s.Global("NEWMATERIAL"));
        // Takes every light of the pool, so the next NEWLIGHT has none left.
        for (int i = 0; i < SceneState::kPoolLights; ++i) s.Record(s.Global("NEWLIGHT"));
        // Marks where the successful records end, so the check below can cut the output there.
        s.Print("full\n");
        s.Global("NEWLIGHT");
    });
    std::string expected = "4\n3\n(Obj:CVmShaderProgram)\nTrue\n(Obj:CVmMaterial)\n";
    for (int i = 0; i < SceneState::kPoolLights; ++i) expected += "(Obj:CVmLight)\n";
    // find gives the start of "full\n" and 5 is its length, so the compare covers everything up to
    // and including the marker.
    EXPECT_EQ(out.substr(0, out.find("full\n") + 5), expected + "full\n") << out;
    EXPECT_EQ(FirstError(out), "NEWLIGHT: Cannot create a new light source.") << out;

    // A second script: a non-String file name is refused as parameter 1.
    out = Run([](MethodScript& s) { s.Global("NEWSHADER", {VInt(3)}); });
    EXPECT_EQ(FirstError(out), "NEWSHADER: Param n. 1 must be a string.") << out;
}

TEST_F(ObjectFunctions, AamFilesTellTheirKind) {
    // Each row is one file content and the number GETAAMTYPE must return for it.
    struct Row {
        const char* content;
        int kind;  // -1: not an AAM file
    } rows[] = {
        {"AAM_MESH\n", 1},
        {"AAM_CHARACTER x", 2},
        {"AAM_MESH_MULTIFRAME", 3},
        {"AAM_AVATAR\n{\n}\n", 4},
        {"HEADER\nframes 3\nFrame: 3\n", 1},
        {"HEADER Animation_mode: None", 1},
        {"HEADER Animation_mode: Keyframe", 2},
        {"HEADER\nAnimation_mode: Full\nFrame: 1", 3},
        {"Frame: 3", 1},
        {"Animation_mode: Keyframe", 2},
        // Tokens are compared whole and with their case.
        {"AAM_AVATARS Animation_mode: Full", 3},
        {"aam_avatar Frame:", 1},
        {"HEADER Animation_mode: keyframe", -1},
        {"HEADER Frame:3", -1},
        {"HEADER", -1},
        {"", -1},
    };
    // By the rows: a first token AAM_MESH, AAM_CHARACTER, AAM_MESH_MULTIFRAME or AAM_AVATAR gives
    // 1 to 4; otherwise Animation_mode: None, Keyframe or Full gives 1 to 3; otherwise a whole
    // Frame: token gives 1. Each row overwrites the same file.
    for (const Row& row : rows) {
        WriteFile(scratch.Make("model.aam"), row.content);
        const std::string out = Run([](MethodScript& s) { s.Record(s.Global("GETAAMTYPE", {VStr("model.aam")})); });
        // Content matching none of these tokens is reported as an error naming the file rather
        // than as a kind.
        if (row.kind < 0) {
            EXPECT_EQ(FirstError(out), "GETAAMTYPE: model.aam: not a valid AAM file.") << row.content;
        } else {
            EXPECT_EQ(out, std::to_string(row.kind) + "\n") << row.content;
        }
    }
    // A missing file and an empty name both fail at loading, with the name quoted as given.
    for (const char* name : {"missing.aam", ""}) {
        const std::string out = Run([name](MethodScript& s) { s.Global("GETAAMTYPE", {VStr(name)}); });
        EXPECT_EQ(FirstError(out), std::string("GETAAMTYPE: Cannot load the '") + name + "' file.") << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
