// The shader section that may open an AAM file: shaders of passes with
// their uniforms and GL state commands read into the mesh's shader table,
// the groups' shader indexes, and what a missing tag, an unbuildable pass
// or a machine without shaders give. Programs come from a stand-in that
// records the files asked for (these tests have no GL).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/AAMData.h"
#include "scene/EngineServices.h"
#include "scene/ShaderPass.h"
#include "support/AamWriter.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Floats = std::vector<float>;

std::string g_warnings;
int CaptureWarning(const char* text) {
    g_warnings += text;
    return 0;
}

// A program pointer the tests only compare; nothing draws with it.
alignas(16) char g_standIn[16];
VRShaderProgram* StandIn() { return reinterpret_cast<VRShaderProgram*>(g_standIn); }

constexpr uint32_t kShaderBits = kGLExtVertexShader | kGLExtFragmentShader | kGLExtShaderObjects;

class AAMShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_warnings.clear();
        SetEngineWarningHandler(CaptureWarning);
        SetBaseDirectory(scratch.Path().c_str());
        savedFlags = GLExtensionFlags;
        GLExtensionFlags |= kShaderBits;
        AAMData::programFactory = [this](const std::string& path) -> VRShaderProgram* {
            asked.push_back(path);
            return path.find("broken") == std::string::npos ? StandIn() : nullptr;
        };
    }
    void TearDown() override {
        AAMData::programFactory = nullptr;
        GLExtensionFlags = savedFlags;
        SetBaseDirectory("");
        SetEngineWarningHandler(nullptr);
    }
    // The quad model, its group on shader `shader`, after the section.
    int32_t Load(VRNewMesh& mesh, const std::string& section, int32_t shader = 0) {
        AamModel model = AamQuad();
        model.objects[0].groups[0].shader = shader;
        std::ofstream(scratch.Make("model.aam"), std::ios::binary) << section + AamFile(model, false);
        return mesh.Load("model.aam", 0x1004, kDefaultCreaseAngle);
    }

    ScratchFolder scratch;
    uint32_t savedFlags = 0;
    std::vector<std::string> asked;
};

const char kOneShader[] =
    "SHADERS num: 1\nSHADERBEGIN numPass: 1\n"
    "PASS name: tint.glsl numP: 1 numT: 0 numGL: 2\n"
    "vec4f col 0 1 0 1\nglEnable 3042\nglBlendFunc 770 771\nENDPASS\n"
    "SHADEREND\nENDSHADERS\n";

}  // namespace

TEST_F(AAMShaderTest, OneShaderOfOnePassFillsTheTable) {
    VRNewMesh mesh;
    ASSERT_EQ(Load(mesh, kOneShader), 1);
    EXPECT_EQ(g_warnings, "");
    EXPECT_EQ(asked, std::vector<std::string>{scratch.Path() + "tint.glsl"});
    EXPECT_EQ(mesh.shaderFlag, 1);
    ASSERT_EQ(mesh.ShaderCount(), 1);
    ShaderPassList* list = mesh.shaders[0].get();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Pass(0)->program.Get(), StandIn());
    ASSERT_NE(list->GetGLStates(0), nullptr);
    EXPECT_EQ(list->GetGLStates(0)->ToText(), "glEnable 3042 \r\nglBlendFunc 770 771 \r\n");
    ShaderUniformList* uniforms = list->Pass(0)->uniforms.get();
    ASSERT_NE(uniforms, nullptr);
    ASSERT_EQ(uniforms->Count(), 1);
    Floats values(4);
    std::string text;
    ASSERT_TRUE(uniforms->GetValue("col", values.data(), text));
    EXPECT_EQ(values, (Floats{0, 1, 0, 1}));

    // The model after the section is read as without one; the group draws
    // with shader 0, and its triangles all have texture indexes.
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.triangleCount, 2);
    ASSERT_EQ(mesh.SubsetCount(), 1);
    EXPECT_EQ(mesh.subsets[0].shaderIndex, 0);
    EXPECT_EQ(mesh.textureIndexCount, mesh.triangleCount);
    EXPECT_EQ(mesh.tangents.size(), 16u);  // computed for the shaded mesh
}

TEST_F(AAMShaderTest, PassesTakeTheirOptionalParts) {
    // No counts: uniforms up to the first "gl" token, then the commands.
    // numGL: 0 gives no state list; numP: 0 no uniform list; "numP: 1"
    // with two uniforms leaves the second to the command loop.
    const std::string section =
        "SHADERS num: 1 SHADERBEGIN numPass: 4\n"
        "PASS name: a.glsl glEnable 2929 ENDPASS\n"
        "PASS name: b.glsl numP: 0 numGL: 0 ENDPASS\n"
        "PASS name: c.glsl vec2f uv 0.5 0.25 float k 3 ENDPASS\n"
        "PASS name: d.glsl numP: 1 float a 1 float b 2 ENDPASS\n"
        "SHADEREND ENDSHADERS\n";
    VRNewMesh mesh;
    ASSERT_EQ(Load(mesh, section), 1);
    EXPECT_EQ(g_warnings, "");
    ASSERT_EQ(mesh.ShaderCount(), 1);
    ShaderPassList& list = *mesh.shaders[0];
    ASSERT_EQ(list.Count(), 4);
    ASSERT_NE(list.Pass(0)->uniforms, nullptr);
    EXPECT_EQ(list.Pass(0)->uniforms->Count(), 0);
    EXPECT_EQ(list.GetGLStates(0)->ToText(), "glEnable 2929 \r\n");
    EXPECT_EQ(list.Pass(1)->uniforms, nullptr);
    EXPECT_EQ(list.GetGLStates(1), nullptr);
    EXPECT_EQ(list.Pass(2)->uniforms->Count(), 2);
    Floats uv(2);
    std::string text;
    ASSERT_TRUE(list.Pass(2)->uniforms->GetValue("uv", uv.data(), text));
    EXPECT_EQ(uv, (Floats{0.5f, 0.25f}));
    EXPECT_EQ(list.GetGLStates(2)->Count(), 0);
    EXPECT_EQ(list.Pass(3)->uniforms->Count(), 1);
    EXPECT_EQ(list.GetGLStates(3)->Count(), 3);  // "float", "b", "2" as commands
}

TEST_F(AAMShaderTest, BrokenSectionsKeepWhatWasStored) {
    struct Case {
        const char* name;
        std::string section;
        const char* warning;
        uint8_t flag;
        int32_t shaders;
        std::vector<int32_t> passes;  // per table entry; -1 for none
        int32_t groupShader;          // the group's index after the load
    };
    const std::string pass = "PASS name: s.glsl numGL: 0 ENDPASS\n";
    const Case cases[] = {
        {"SHADEREND missing", "SHADERS num: 1 SHADERBEGIN numPass: 1 " + pass + "ENDSHADERS\n",
         "Error in file AAM: expected SHADEREND tag\n", 1, 1, {1}, 0},
        {"ENDPASS missing: the shader being built is freed",
         "SHADERS num: 2 SHADERBEGIN numPass: 1 " + pass + "SHADEREND SHADERBEGIN numPass: 1 "
         "PASS name: t.glsl numGL: 0 SHADEREND ENDSHADERS\n",
         "Error in file AAM: expected ENDPASS tag\n", 1, 2, {1, -1}, 0},
        {"num: missing", "SHADERS 1 SHADERBEGIN\n", "Error in file AAM: expected num: tag\n", 1, 0, {}, -1},
        {"SHADERBEGIN missing", "SHADERS num: 1 numPass: 1\n", "Error in file AAM: expected SHADERBEGIN tag\n", 1,
         1, {-1}, 0},
        {"numPass: missing", "SHADERS num: 1 SHADERBEGIN 1\n", "Error in file AAM: expected numPass: tag\n", 1, 1,
         {-1}, 0},
        {"PASS missing", "SHADERS num: 1 SHADERBEGIN numPass: 1 name: s.glsl\n",
         "Error in file AAM: expected PASS tag\n", 1, 1, {-1}, 0},
        {"name: missing", "SHADERS num: 1 SHADERBEGIN numPass: 1 PASS s.glsl\n",
         "Error in file AAM: expected name: tag\n", 1, 1, {-1}, 0},
        {"ENDSHADERS missing", "SHADERS num: 1 SHADERBEGIN numPass: 1 " + pass + "SHADEREND\n",
         "Error in file AAM: expected ENDSHADERS tag\n", 1, 1, {1}, 0},
        {"NOSHADER in the second shader",
         "SHADERS num: 2 SHADERBEGIN numPass: 1 " + pass + "SHADEREND SHADERBEGIN numPass: 1 "
         "PASS name: NOSHADER ENDPASS SHADEREND ENDSHADERS\n",
         "", 0, 2, {1, -1}, 0},
        {"a program that cannot be built",
         "SHADERS num: 1 SHADERBEGIN numPass: 1 PASS name: broken.glsl ENDPASS SHADEREND ENDSHADERS\n", "", 0, 1,
         {-1}, 0},
        {"counts beyond the file read 0", "SHADERS num: 99999 ENDSHADERS\n", "", 1, 0, {}, -1},
        {"a negative pass count", "SHADERS num: 1 SHADERBEGIN numPass: -3 SHADEREND ENDSHADERS\n", "", 1, 1, {0},
         0},
        {"no section", "", "", 0, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_warnings.clear();
        VRNewMesh mesh;
        ASSERT_EQ(Load(mesh, c.section), 1);
        // The handler gets the message and its empty detail, joined by a blank.
        EXPECT_EQ(g_warnings, *c.warning ? std::string(c.warning) + " " : "");
        EXPECT_EQ(mesh.shaderFlag, c.flag);
        ASSERT_EQ(mesh.ShaderCount(), c.shaders);
        std::vector<int32_t> passes;
        for (const auto& list : mesh.shaders) passes.push_back(list ? list->Count() : -1);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(mesh.subsets.at(0).shaderIndex, c.groupShader);
        // The model after the section is read whole.
        EXPECT_EQ(mesh.vertexCount, 4);
        EXPECT_EQ(mesh.triangleCount, 2);
        EXPECT_EQ(mesh.Material(0)->diffuse[0], 1.0f);
    }
}

TEST_F(AAMShaderTest, ShaderIndexesAndMachinesWithoutShaders) {
    VRNewMesh outside;
    ASSERT_EQ(Load(outside, kOneShader, 3), 1);
    EXPECT_EQ(outside.subsets[0].shaderIndex, -1);  // names no entry

    // A shaded mesh whose faces have no texture faces gets (0, 0, 0) for
    // each triangle; a second frame's group keeps its shader.
    AamModel model = AamQuad();
    model.frames = 2;
    model.objects[0].frames.push_back(model.objects[0].frames[0]);
    model.objects[0].groups[0].shader = 0;
    for (AamFace& face : model.objects[0].groups[0].faces) face.textureFaces.clear();
    std::ofstream(scratch.Make("frames.aam"), std::ios::binary) << kOneShader + AamFile(model, false);
    VRNewMesh frames;
    ASSERT_EQ(frames.Load("frames.aam", 0x1004, kDefaultCreaseAngle), 1);
    ASSERT_EQ(frames.GetFrames(), 2);
    ASSERT_EQ(frames.SubsetCount(), 2);
    EXPECT_EQ(frames.subsets[1].shaderIndex, 0);
    EXPECT_EQ(frames.textureIndexCount, frames.triangleCount);
    EXPECT_EQ(frames.textureIndexes, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4}));

    // Without shader support the section is not read and the model loads.
    GLExtensionFlags &= ~kShaderBits;
    asked.clear();
    VRNewMesh plain;
    ASSERT_EQ(Load(plain, kOneShader), 1);
    EXPECT_EQ(plain.shaderFlag, 0);
    EXPECT_EQ(plain.ShaderCount(), 0);
    EXPECT_EQ(plain.subsets[0].shaderIndex, -1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(plain.triangleCount, 2);
}

}  // namespace QEM_UNITY_ID
}  // namespace
