// AAM models in a GL scene: both texture layers looked up through the
// texture manager (names as Windows writes them) with their parameters,
// bound on their units, the level-of-detail copies of flag 0x1, no textures
// under 0x1000; a loaded model drawn, in its material and with the shader
// its file opens with; and the textures of text mesh files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"
#include "scene/SharedTextureManager.h"
#include "scene/ShaderPass.h"
#include "scene/VRShaderProgram.h"
#include "scene/VRTextureManager.h"
#include "support/AamWriter.h"
#include "support/GlSceneFixture.h"
#include "support/ImageFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Floats = std::vector<float>;

// Each value must lie within 1e-6 of its match; a size mismatch ends only this helper through
// ASSERT_EQ, and the calling test goes on.
void ExpectNear(const Floats& got, const Floats& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "value " << i;
}

// Each test gets a scratch folder as base directory holding two PNG images and a one-material quad
// model. The GL scene fixture may skip the test when it has no context.
class AAMTextureTest : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        // A skipped fixture returns before the base directory is set, and TearDown checks the same
        // condition, so the directory is reset only when it was set.
        if (IsSkipped()) return;
        SetBaseDirectory(scratch.Path().c_str());
        // The two images have different widths, 64 and 16, so the tests can tell the layers apart
        // by width alone.
        Write("maps/stone.png", PngBytes(64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 200)));
        Write("light.png", PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 90)));
        AamModel model = AamQuad();
        // Layer 0 with its parameters; the token after them closes the
        // layer. Layer 1 with its channel.
        model.materials = "MatCount: 1\nName: Stone\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0\nSh: 0\n"
                          "Tx: Y\nFN: MAPS\\Stone.png\n{ In: 0.5 UA: 0.1 VA: 0.2 WA: 0.3 UO: 0.25 VO: 0.5 UT: 2 VT: 3 }\n"
                          "TS: Y\nFN: light.png\n{ Ch: 2 In: 0.75 UT: 4 VT: 5 }\n}\n";
        Write("model.aam", AamFile(model, false));
    }
    void TearDown() override {
        if (!IsSkipped()) SetBaseDirectory("");
        GlSceneFixture::TearDown();
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // any load reads it.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(scratch.Make(name), std::ios::binary) << bytes;
    }

    ScratchFolder scratch;
};

// Flag 0x4 loads textures. The name is written as "MAPS\Stone.png", with capitals and a backslash,
// yet it still finds maps/stone.png. The name itself is kept as written. texture[1] stays empty
// because the detail flag 0x1 is not given.
TEST_F(AAMTextureTest, BothLayersComeThroughTheTextureManager) {
    VRNewMesh m;
    ASSERT_EQ(m.Load("model.aam", 0x4, kDefaultCreaseAngle), 1);
    const VRMaterial& s = *m.Material(0);
    EXPECT_EQ(s.textureName, "MAPS\\Stone.png");
    EXPECT_EQ(s.secondTextureName, "light.png");
    VRTexture* stone = s.LayerTexture(0);
    VRTexture* light = s.LayerTexture(1);
    ASSERT_TRUE(stone && light);
    EXPECT_EQ(stone->width, 64);
    EXPECT_EQ(light->width, 16);
    EXPECT_EQ(s.texture[1].Get(), nullptr);
    VRTextureManager* manager = SharedTextureManager();
    EXPECT_EQ(manager->BoundTexture(0), stone);
    EXPECT_EQ(manager->BoundTexture(1), light);

    // In sets passAlpha, WA the third rotation, UO/VO the offsets and UT/VT the tiling. Layer 1
    // also takes its channel, 2, from Ch.
    EXPECT_FLOAT_EQ(s.passAlpha[0], 0.5f);
    EXPECT_FLOAT_EQ(s.passAlpha[1], 0.75f);
    EXPECT_FLOAT_EQ(s.layer[0].rotation[2], 0.3f);
    EXPECT_FLOAT_EQ(s.layer[0].offset[0], 0.25f);
    EXPECT_FLOAT_EQ(s.layer[0].offset[1], 0.5f);
    EXPECT_FLOAT_EQ(s.layer[0].tiling[1], 3.0f);
    EXPECT_FLOAT_EQ(s.layer[1].tiling[0], 4.0f);
    EXPECT_FLOAT_EQ(s.layer[1].tiling[1], 5.0f);
    EXPECT_EQ(s.secondChannel, 2);
}

TEST_F(AAMTextureTest, DetailFlagMakesHalfSizeCopiesAndNoTexturesFlagNone) {
    VRNewMesh detail;
    // 0x5 is 0x4 | 0x1. The levels halve from the 64-wide image: 64, 32, 16, 8.
    ASSERT_EQ(detail.Load("model.aam", 0x5, kDefaultCreaseAngle), 1);
    const VRMaterial& s = *detail.Material(0);
    std::vector<int32_t> widths;
    for (const VRTextureRef& level : s.texture) widths.push_back(level.Get() ? level.Get()->width : 0);
    EXPECT_EQ(widths, std::vector<int32_t>({64, 32, 16, 8}));

    VRNewMesh none;
    // 0x1004 carries 0x1000, so no texture is looked up. The names and layer parameters are still
    // read; for example, tiling[0] is 2 from "UT: 2".
    ASSERT_EQ(none.Load("model.aam", 0x1004, kDefaultCreaseAngle), 1);
    const VRMaterial& n = *none.Material(0);
    EXPECT_EQ(n.LayerTexture(0), nullptr);
    EXPECT_EQ(n.LayerTexture(1), nullptr);
    EXPECT_EQ(n.textureName, "MAPS\\Stone.png");  // the names stay
    EXPECT_FLOAT_EQ(n.layer[0].tiling[0], 2.0f);
}

// Only the word "Y" announces a layer: "Yes" is none, and the file reads on.
TEST_F(AAMTextureTest, AWordBeginningWithYIsNoTexture) {
    // "Yes" and "YY" start no layer, so no FN line is expected. Parsing reaches "}", and the
    // geometry after it still loads.
    AamModel model = AamQuad();
    model.materials = "MatCount: 1\nName: Stone\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0\nSh: 0\n"
                      "Tx: Yes\nTS: YY\n}\n";
    Write("yes.aam", AamFile(model, false));
    VRNewMesh m;
    ASSERT_EQ(m.Load("yes.aam", 0x4, kDefaultCreaseAngle), 1);
    EXPECT_EQ(m.Material(0)->LayerTexture(0), nullptr);
    EXPECT_EQ(m.Material(0)->LayerTexture(1), nullptr);
    EXPECT_EQ(m.Material(0)->textureName, "");
    EXPECT_EQ(m.vertexCount, 4);
    EXPECT_EQ(m.triangleCount, 2);
}

TEST_F(AAMTextureTest, ALoadedModelDrawsInItsMaterial) {
    // File (x, y, z) is stored (x, z, -y): this quad lies at z = -5, facing
    // the camera, in an emissive red material.
    AamModel model = AamQuad();
    // The file corners (x, 5, z) are stored as (x, z, -5), so the quad covers -1..1 in x and y on
    // the plane z = -5.
    model.objects[0].frames = {{-1, 5, -1, 1, 5, -1, 1, 5, 1, -1, 5, 1}};
    model.materials = "MatCount: 1\nName: Glow\nClass: Standard\nAm: 0 0 0\nDi: 0 0 0\nSp: 0 0 0\nTr: 0\nSh: 0\n"
                      "SI: 1 0 0\nTx: N\nTS: N\n}\n";
    Write("glow.aam", AamFile(model, false));
    VRNewMesh m;
    ASSERT_EQ(m.Load("glow.aam", 0x1004, kDefaultCreaseAngle), 1);
    // The first vertex normal must point along +z.
    ExpectNear(Floats(m.vertexNormals.begin(), m.vertexNormals.begin() + 3), {0, 0, 1});

    // The centre pixel falls on the quad and the corner pixel does not. With ambient and diffuse
    // black, only the emission "SI: 1 0 0" can colour the quad, which is why the centre is pure
    // red.
    glViewport(0, 0, 200, 200);
    scene->Disable(0);
    scene->SceneBegin(nullptr, 0);
    EXPECT_EQ(m.Draw(0, 0, 0, nullptr), kViewInside);
    EXPECT_EQ(ReadPixel(100, 100), (RgbPixel{255, 0, 0}));
    EXPECT_EQ(ReadPixel(10, 10), (RgbPixel{0, 0, 0}));

    // A group on a shader whose only pass is "NOSHADER": the table entry
    // stays none, and the group draws in its material.
    model.objects[0].groups[0].shader = 0;
    // The shader section comes before the model bytes, as an AAM file may open with one.
    Write("none.aam", "SHADERS num: 1 SHADERBEGIN numPass: 1 PASS name: NOSHADER ENDPASS SHADEREND ENDSHADERS\n" +
                          AamFile(model, false));
    VRNewMesh none;
    ASSERT_EQ(none.Load("none.aam", 0x1004, kDefaultCreaseAngle), 1);
    ASSERT_EQ(none.ShaderCount(), 1);
    EXPECT_EQ(none.shaders[0], nullptr);
    EXPECT_EQ(none.subsets[0].shaderIndex, 0);
    // Shaders are switched on, but the table entry is null, so the group falls back to its
    // material.
    none.ShaderActivate(1);
    // Clearing to black first ensures the red read back comes from this draw and not the earlier
    // one.
    ClearWindow(0, 0, 0);
    EXPECT_EQ(none.Draw(0, 0, 0, nullptr), kViewInside);
    EXPECT_EQ(ReadPixel(100, 100), (RgbPixel{255, 0, 0}));
}

TEST_F(AAMTextureTest, AShaderSectionOnAGlslFileDrawsTheModel) {
    // The test skips rather than fails when the context has no GLSL.
    if (!VRShaderProgram::CheckShaderSupport(false)) GTEST_SKIP() << "no GLSL in this context";
    // The fragment shader outputs col. The sampler is multiplied by 0, so light.png must be bound
    // but cannot change the colour.
    Write("tint.glsl",
          "[VERTEX SHADER]\nvoid main() { gl_Position = ftransform(); }\n"
          "[FRAGMENT SHADER]\nuniform vec4 col;\nuniform sampler2D tex;\n"
          "void main() { gl_FragColor = col + 0.0 * texture2D(tex, vec2(0.5)); }\n");
    AamModel model = AamQuad();
    model.objects[0].frames = {{-1, 5, -1, 1, 5, -1, 1, 5, 1, -1, 5, 1}};
    model.objects[0].groups[0].shader = 0;
    // numP: 2 reads both uniforms: col, and the sampler on unit 0 with its image file. numGL: 2
    // reads the two GL state commands that follow.
    const std::string section =
        "SHADERS num: 1\nSHADERBEGIN numPass: 1\nPASS name: tint.glsl numP: 2 numGL: 2\n"
        "vec4f col 0 1 0 1\nsampler2D tex 0 light.png\nglEnable 3042\nglBlendFunc 770 771\nENDPASS\n"
        "SHADEREND\nENDSHADERS\n";
    Write("shaded.aam", section + AamFile(model, false));
    VRNewMesh m;
    ASSERT_EQ(m.Load("shaded.aam", 0x4, kDefaultCreaseAngle), 1);
    ASSERT_EQ(m.ShaderCount(), 1);
    ShaderPassList& list = *m.shaders[0];
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.PassHasProgram(0));
    EXPECT_EQ(list.GetGLStates(0)->ToText(), "glEnable 3042 \r\nglBlendFunc 770 771 \r\n");
    const ShaderUniformList& uniforms = *list.Pass(0)->uniforms;
    Floats col(4);
    std::string text;
    ASSERT_TRUE(uniforms.GetValue("col", col.data(), text));
    EXPECT_EQ(col, (Floats{0, 1, 0, 1}));
    ASSERT_EQ(uniforms.Count(), 2);
    const VRTexture* sampler = uniforms.Row(1).texture.Get();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->flags, 2);

    glViewport(0, 0, 200, 200);
    scene->Disable(0);
    scene->SceneBegin(nullptr, 0);
    m.Draw(0, 0, 0, nullptr);
    // col is opaque green (alpha 1), so blending with 770 771 leaves the centre pixel at pure
    // green.
    EXPECT_EQ(ReadPixel(100, 100), (RgbPixel{0, 255, 0}));
}

TEST_F(AAMTextureTest, TextMeshTexturesComeThroughTheTextureManager) {
    // TEXTUREID indexes the TEXTURE list directly. Material 0's id 1 resolves to light.png, which
    // the 16 width confirms. Id 2 lies past the two entries and gives no texture.
    const std::string text =
        "TEXTURE 0 : MAPS\\Stone.png\nTEXTURE 1 : light.png\n"
        "MATERIAL AMBIENT: 1 DIFFUSE: 1 1 1 SPECULAR: 0 0 0 EMISSION: 0 0 0 SHININESS: 0 TRANSPARENCY: 0 "
        "TEXTUREID: 1\n"
        "MATERIAL AMBIENT: 1 DIFFUSE: 1 1 1 SPECULAR: 0 0 0 EMISSION: 0 0 0 SHININESS: 0 TRANSPARENCY: 0 "
        "TEXTUREID: 2\n";
    Write("model.txt", text);
    VRNewMesh m;
    ASSERT_EQ(m.Load("model.txt", 0, kDefaultCreaseAngle), 1);
    ASSERT_EQ(m.MaterialCount(), 2);
    ASSERT_NE(m.Material(0)->LayerTexture(0), nullptr);
    EXPECT_EQ(m.Material(0)->LayerTexture(0)->width, 16);
    EXPECT_EQ(m.Material(1)->LayerTexture(0), nullptr);  // past the list

    VRNewMesh none;
    // As with AAM files, flag 0x1000 stops the texture lookups for text meshes too.
    ASSERT_EQ(none.Load("model.txt", 0x1000, kDefaultCreaseAngle), 1);
    EXPECT_EQ(none.Material(0)->LayerTexture(0), nullptr);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
