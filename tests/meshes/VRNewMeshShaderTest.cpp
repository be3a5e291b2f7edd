// Shaders on a mesh: which table entries subsets get and keep, uniforms and
// GL states read and written through the mesh, what a shaded draw shows in
// a 200 x 200 viewport (light 0 off, so an unshaded quad shows its
// material's emission), vertex attributes sent to the programs, and the
// calls that must leave the mesh as it was. The GLSL files are written by
// the tests into a scratch folder that is the base directory.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meshes/MeshFixtures.h"
#include "meshes/MeshPixels.h"
#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/ShaderPass.h"
#include "scene/VRShaderProgram.h"
#include "support/ShaderFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using meshtest::MakeQuads;

namespace {

const RgbPixel kRed{255, 0, 0};
const RgbPixel kGreen{0, 255, 0};
const RgbPixel kBlue{0, 0, 255};
const RgbPixel kWhite{255, 255, 255};

// A one-file program drawing the uniform `col`.
const char* const kColourShader =
    "[VERTEX SHADER]\n"
    "void main() { gl_Position = ftransform(); }\n"
    "[FRAGMENT SHADER]\n"
    "uniform vec4 col;\n"
    "void main() { gl_FragColor = col; }\n";

// A one-file program drawing the attribute `tint`.
const char* const kAttributeShader =
    "[VERTEX SHADER]\n"
    "attribute vec3 tint;\n"
    "varying vec3 shade;\n"
    "void main() { shade = tint; gl_Position = ftransform(); }\n"
    "[FRAGMENT SHADER]\n"
    "varying vec3 shade;\n"
    "void main() { gl_FragColor = vec4(shade, 1.0); }\n";

// Fixture whose SetUp points the base directory at the scratch folder, writes two identical colour
// programs and builds the two-quad mesh. TearDown undoes these steps in the reverse order. Every
// TEST_F body can therefore use bare file names such as "colour.glsl".
class MeshShaderTest : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        // When the parent fixture skipped, return before touching GL or the base directory;
        // TearDown checks the same flag, so nothing is restored that was never changed.
        if (IsSkipped()) return;
        if (!ShadersSupported()) GTEST_SKIP() << "no GLSL in this context";
        // Saved before the change so TearDown can put back whatever base directory other tests
        // rely on.
        savedBase = BaseDirectory();
        SetBaseDirectory(folder->Path().c_str());
        WriteFile("colour.glsl", kColourShader);
        // other.glsl has the same source as colour.glsl, so pixels cannot tell the two apart; the
        // tests tell them apart only through the names ShaderGetName reports.
        WriteFile("other.glsl", kColourShader);
        // Identity modelview makes the quad coordinates eye coordinates, so At() can name pixels
        // by the same x, y, z used to build the quads.
        glViewport(0, 0, 200, 200);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        scene->Disable(0);
        // Red on the left half, white on the right, 5 units before the eye.
        mesh = MakeQuads({{-3, -2, -0.2f, 2, -5, {1, 0, 0}}, {0.2f, -2, 3, 2, -5, {1, 1, 1}}});
        // A fatal assertion in SetUp ends the test before its body runs, so no test dereferences a
        // null mesh.
        ASSERT_NE(mesh, nullptr);
    }
    // The mesh is destroyed before glGetError, so any GL error raised while its objects are
    // released fails the test too.
    void TearDown() override {
        if (!IsSkipped()) {
            mesh.reset();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            SetBaseDirectory(savedBase.c_str());
        }
        ShaderFixture::TearDown();
    }

    // A new frame with the mesh drawn; the left and right quads' pixels.
    std::pair<RgbPixel, RgbPixel> Draw() {
        scene->SceneBegin(nullptr, 0);
        mesh->Draw(0, 0, 0, nullptr);
        return {At(-1.6f, 0, -5), At(1.6f, 0, -5)};
    }
    static RgbPixel At(float x, float y, float z) { return meshtest::PixelAt(x, y, z); }

    // The result code is ignored; a refused lookup gives an empty string, since ShaderGetName
    // clears its output on failure.
    std::string Name(int32_t i, int32_t p) const {
        std::string name;
        mesh->ShaderGetName(i, p, name);
        return name;
    }
    // The texture out-parameter and the result code are dropped; a refused read compares as the
    // fresh, empty vector unless the call writes into it.
    std::vector<float> Value(int32_t i, int32_t p, const char* uniform) const {
        std::vector<float> values;
        std::string texture;
        mesh->ShaderGetUniformValue(i, p, uniform, values, texture);
        return values;
    }
    // Names come back as full paths under the base directory, so only the tail after the last
    // slash is compared.
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    std::string savedBase;
    std::unique_ptr<VRNewMesh> mesh;
};

}  // namespace

// --- Attaching and detaching -------------------------------------------------

TEST_F(MeshShaderTest, SubsetsGetPassesAndTableEntries) {
    // -1 means the subset has no table entry yet, not that it has zero passes.
    EXPECT_EQ(mesh->ShaderGetPassNumber(0), -1);
    // Mode -2 on a mesh without a table creates entry 0 with one pass and sets the mesh's shader
    // flag.
    EXPECT_EQ(mesh->ShaderAdd("colour.glsl", 0, -2), 1);
    EXPECT_EQ(mesh->ShaderGetPassNumber(0), 1);
    EXPECT_EQ(mesh->ShaderCount(), 1);
    EXPECT_EQ(mesh->shaderFlag, 1);
    // Mode -1 appends a pass to the subset's existing entry.
    EXPECT_EQ(mesh->ShaderAdd("colour.glsl", 0, -1), 1);
    EXPECT_EQ(mesh->ShaderGetPassNumber(0), 2);
    // A non-negative mode names the pass to replace: pass 1 becomes other.glsl and the pass count
    // stays 2.
    EXPECT_EQ(mesh->ShaderAdd("other.glsl", 0, 1), 1);
    EXPECT_EQ(mesh->ShaderGetPassNumber(0), 2);
    EXPECT_TRUE(EndsWith(Name(0, 1), "/other.glsl")) << Name(0, 1);
    EXPECT_TRUE(EndsWith(Name(0, 0), "/colour.glsl")) << Name(0, 0);

    // Mode -2 makes subset 1 an entry of its own, then replaces that entry.
    EXPECT_EQ(mesh->ShaderAdd("colour.glsl", 1, -2), 1);
    // Subset 1 had no entry, so mode -2 appends entry 1 instead of touching entry 0.
    EXPECT_EQ(mesh->subsets[1].shaderIndex, 1);
    EXPECT_EQ(mesh->ShaderCount(), 2);
    // The second mode -2 replaces entry 1 in place, because only subset 1 uses it; the table size
    // stays 2.
    EXPECT_EQ(mesh->ShaderAdd("other.glsl", 1, -2), 1);
    EXPECT_EQ(mesh->subsets[1].shaderIndex, 1);
    EXPECT_EQ(mesh->ShaderCount(), 2);
    EXPECT_TRUE(EndsWith(Name(1, 0), "/other.glsl"));
    // The library keeps every program the passes gave up.
    EXPECT_EQ(SharedShaderLibrary().Count(), 2u);

    // Removing a shader only unlinks the subset: entry 1 stays in the table (count 2), and subset
    // 0 keeps its two passes.
    EXPECT_EQ(mesh->ShaderRemove(1), 0);
    EXPECT_EQ(mesh->ShaderGetPassNumber(1), -1);
    EXPECT_EQ(mesh->ShaderCount(), 2);
    EXPECT_EQ(mesh->ShaderGetPassNumber(0), 2);
}

TEST_F(MeshShaderTest, ASharedEntryIsNotReplacedForOneSubset) {
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -2), 1);
    // Subset 1 is linked to entry 0 by hand, so both subsets share one entry.
    mesh->subsets[1].shaderIndex = 0;
    // Replacing the shared entry would also change subset 0, so mode -2 gives subset 1 a new entry
    // 1 and leaves entry 0 with colour.glsl.
    EXPECT_EQ(mesh->ShaderAdd("other.glsl", 1, -2), 1);
    EXPECT_EQ(mesh->subsets[1].shaderIndex, 1);
    EXPECT_EQ(mesh->ShaderCount(), 2);
    EXPECT_TRUE(EndsWith(Name(0, 0), "/colour.glsl"));
    EXPECT_TRUE(EndsWith(Name(1, 0), "/other.glsl"));
}

TEST_F(MeshShaderTest, TheFirstShaderGivesEveryTriangleTextureIndexesAndTangents) {
    struct Case {
        const char* what;
        bool texCoords;
        // Two per mesh with coordinates, one for each triangle of the quad; each triangle gets
        // three zero indexes, for 6 values in all.
        int32_t textureIndexCount;  // afterwards
    } cases[] = {{"with coordinates", true, 2}, {"without coordinates", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meshtest::Geometry g = meshtest::Quad();
        g.textureIndexes.clear();
        if (!c.texCoords) g.texCoords.clear();
        VRNewMesh m;
        ASSERT_EQ(m.SetGeometry(g.View()), 0);
        ASSERT_EQ(m.textureIndexCount, 0);
        EXPECT_EQ(m.ShaderAdd("colour.glsl", 0, -2), 1);
        EXPECT_EQ(m.subsets[0].shaderIndex, 0);
        EXPECT_EQ(m.textureIndexCount, c.textureIndexCount);
        // With coordinates the expected vector is 2 * 3 = 6 zeros; without them it is empty.
        EXPECT_EQ(m.textureIndexes, std::vector<int32_t>(static_cast<size_t>(c.textureIndexCount) * 3, 0));
        // Every corner names coordinate 0 (or none): no direction, zero
        // tangents.
        ASSERT_EQ(m.tangents.size(), 16u);
        for (size_t v = 0; v < 4; ++v)
            EXPECT_EQ(meshtest::Entry(m.tangents, v, 4), meshtest::Floats({0, 0, 0, 1})) << v;
    }
}

// --- Uniforms and GL states ------------------------------------------------------

TEST_F(MeshShaderTest, UniformsReadAndWrittenThroughTheMesh) {
    // Positions used as they are: the program has no built-in uniform.
    WriteFile("flat.glsl",
              "[VERTEX SHADER]\nvoid main() { gl_Position = gl_Vertex; }\n"
              "[FRAGMENT SHADER]\nuniform vec4 col;\nvoid main() { gl_FragColor = col; }\n");
    // flat.glsl uses gl_Vertex directly, so its only active uniform is col; ftransform() would
    // pull in built-in matrices.
    ASSERT_EQ(mesh->ShaderAdd("flat.glsl", 0, -2), 1);
    EXPECT_EQ(mesh->ShaderGetUniformCount(0, 0), 1);
    std::string name, typeText;
    int32_t type = 0, size = 0;
    EXPECT_EQ(mesh->ShaderGetUniform(0, 0, 0, name, type, typeText, size), 1);
    EXPECT_EQ(name, "col");
    // 35666 is GL_FLOAT_VEC4, the type GL reports for vec4; the mesh also gives its own text form,
    // "vec4f".
    EXPECT_EQ(type, 35666);
    EXPECT_EQ(typeText, "vec4f");
    EXPECT_EQ(size, 1);
    // An index past the uniform count returns 0, which tells it apart from a missing pass or
    // subset, where every call returns -1.
    EXPECT_EQ(mesh->ShaderGetUniform(0, 0, 1, name, type, typeText, size), 0);
    // A uniform that was never set reads back as four zeros.
    EXPECT_EQ(Value(0, 0, "col"), std::vector<float>({0, 0, 0, 0}));

    const float green[4] = {0, 1, 0, 1};
    EXPECT_EQ(mesh->ShaderSetParameter(0, "col", 0, green, 4, nullptr, 0), 0);
    EXPECT_EQ(Value(0, 0, "col"), std::vector<float>({0, 1, 0, 1}));
    // Fewer values than components: the others keep theirs.
    const float half = 0.5f;
    // One value writes only the first component: {0, 1, 0, 1} becomes {0.5, 1, 0, 1}.
    EXPECT_EQ(mesh->ShaderSetParameter(0, "col", 0, &half, 1, nullptr, 0), 0);
    EXPECT_EQ(Value(0, 0, "col"), std::vector<float>({0.5f, 1, 0, 1}));
    // An unknown uniform name returns 0 and changes no stored value.
    EXPECT_EQ(mesh->ShaderSetParameter(0, "colour", 0, green, 4, nullptr, 0), 0);
    EXPECT_EQ(Value(0, 0, "col"), std::vector<float>({0.5f, 1, 0, 1}));
    std::vector<float> values;
    std::string texture;
    EXPECT_EQ(mesh->ShaderGetUniformValue(0, 0, "colour", values, texture), 0);

    // A pass or subset the mesh does not have.
    for (auto [i, p] : {std::pair{0, 5}, {0, -1}, {1, 0}, {2, 0}, {-1, 0}}) {
        SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(p));
        EXPECT_EQ(mesh->ShaderSetParameter(i, "col", p, green, 4, nullptr, 0), -1);
        EXPECT_EQ(mesh->ShaderGetUniformCount(i, p), -1);
        EXPECT_EQ(mesh->ShaderGetUniform(i, p, 0, name, type, typeText, size), -1);
        EXPECT_EQ(mesh->ShaderGetUniformValue(i, p, "col", values, texture), -1);
        EXPECT_EQ(mesh->ShaderGetName(i, p, name), -1);
        // Even a refused ShaderGetName clears its output, so no stale name survives from an
        // earlier call.
        EXPECT_EQ(name, "");
    }

    // By name: the exact rule's subset, or every subset of a prefix.
    ASSERT_EQ(mesh->ShaderAdd("flat.glsl", 1, -2), 1);
    // Mode 0 matches one subset name exactly and returns 0; a name that matches no subset returns
    // -1.
    EXPECT_EQ(mesh->ShaderSetParameterByName("q1", 0, "col", 0, green, 4, nullptr, 0), 0);
    EXPECT_EQ(Value(1, 0, "col"), std::vector<float>({0, 1, 0, 1}));
    EXPECT_EQ(mesh->ShaderSetParameterByName("q9", 0, "col", 0, green, 4, nullptr, 0), -1);
    const float blue[4] = {0, 0, 1, 1};
    // Mode 1 treats the name as a prefix and returns how many subsets it set: both subsets start
    // with "q", so 2.
    EXPECT_EQ(mesh->ShaderSetParameterByName("q", 1, "col", 0, blue, 4, nullptr, 0), 2);
    EXPECT_EQ(Value(0, 0, "col"), std::vector<float>({0, 0, 1, 1}));
    EXPECT_EQ(Value(1, 0, "col"), std::vector<float>({0, 0, 1, 1}));
}

TEST_F(MeshShaderTest, TexturesGoToSamplerUniformsOnly) {
    WriteFile("sampled.glsl",
              "[VERTEX SHADER]\nvoid main() { gl_Position = gl_Vertex; }\n"
              "[FRAGMENT SHADER]\nuniform vec4 col;\nuniform sampler2D tex;\n"
              "void main() { gl_FragColor = col + texture2D(tex, vec2(0.5)); }\n");
    ASSERT_EQ(mesh->ShaderAdd("sampled.glsl", 0, -2), 1);
    // The float sent to the sampler uniform, which is then read back as its value.
    const float unit = 2;
    // A sampler takes the file even when it cannot be loaded (an error says
    // so); any other uniform refuses it, an unknown name too.
    EXPECT_EQ(mesh->ShaderSetParameter(0, "tex", 0, &unit, 1, "nowhere.png", 2), 1);
    EXPECT_FALSE(Errors().empty());
    // The sampler keeps the value even though loading the texture failed.
    EXPECT_EQ(Value(0, 0, "tex"), std::vector<float>({2}));
    // The vec4 uniform and the unknown name both return 0 when handed a file, so only samplers
    // accept textures.
    EXPECT_EQ(mesh->ShaderSetParameter(0, "col", 0, &unit, 1, "nowhere.png", 2), 0);
    EXPECT_EQ(mesh->ShaderSetParameter(0, "other", 0, &unit, 1, "nowhere.png", 2), 0);
}

TEST_F(MeshShaderTest, GLStatesOfAPass) {
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -2), 1);
    EXPECT_EQ(mesh->ShaderGetGLParameter(0, 0), "");
    // 770 and 771 are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, and 3042 is GL_BLEND; they are
    // passed as floats because ShaderSetGLParameter takes a float array.
    const float func[2] = {770, 771}, blend = 3042;
    mesh->ShaderSetGLParameter(0, "glBlendFunc", 0, func, 2);
    // Each state is stored as its name, then each argument followed by a space, then CRLF.
    EXPECT_EQ(mesh->ShaderGetGLParameter(0, 0), "glBlendFunc 770 771 \r\n");
    mesh->ShaderSetGLParameter(0, "glEnable", 0, &blend, 1);
    // Calls are appended in order, not merged by name, so a repeated call adds a second line.
    EXPECT_EQ(mesh->ShaderGetGLParameter(0, 0), "glBlendFunc 770 771 \r\nglEnable 3042 \r\n");
    // Missing arguments are zeros.
    mesh->ShaderSetGLParameter(0, "glBlendFunc", 0, func, 1);
    EXPECT_EQ(mesh->ShaderGetGLParameter(0, 0), "glBlendFunc 770 771 \r\nglEnable 3042 \r\nglBlendFunc 770 0 \r\n");
    // Setting a state on a missing pass or subset is silently ignored, reading it back gives "",
    // and removing it does nothing.
    for (auto [i, p] : {std::pair{0, 5}, {1, 0}, {2, 0}}) {
        mesh->ShaderSetGLParameter(i, "glEnable", p, &blend, 1);
        EXPECT_EQ(mesh->ShaderGetGLParameter(i, p), "");
        mesh->ShaderRemoveGLParameter(i, p);
    }
    // Removing clears every stored state of the pass, not one call.
    mesh->ShaderRemoveGLParameter(0, 0);
    EXPECT_EQ(mesh->ShaderGetGLParameter(0, 0), "");
}

// --- Drawing -----------------------------------------------------------------------

TEST_F(MeshShaderTest, PassesDrawOverTheMaterialUntilRemoved) {
    // Before any shader the left quad shows its red emission and the right quad white.
    EXPECT_EQ(Draw(), std::make_pair(kRed, kWhite));
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -2), 1);
    const float green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    mesh->ShaderSetParameter(0, "col", 0, green, 4, nullptr, 0);
    EXPECT_EQ(Draw(), std::make_pair(kGreen, kWhite));

    // The second pass draws the same triangles again, past the depth test.
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -1), 1);
    mesh->ShaderSetParameter(0, "col", 1, blue, 4, nullptr, 0);
    const float depthTest = GL_DEPTH_TEST;
    mesh->ShaderSetGLParameter(0, "glDisable", 1, &depthTest, 1);
    EXPECT_EQ(Draw(), std::make_pair(kBlue, kWhite));
    // The pass's glDisable lasts only for its own draw; the depth test is back on afterwards.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // Once the link is removed, the subset draws with its material again.
    mesh->ShaderRemove(0);
    EXPECT_EQ(Draw(), std::make_pair(kRed, kWhite));
    // Without the shader flag no subset is shaded.
    mesh->ShaderAdd("colour.glsl", 0, -2);
    mesh->ShaderSetParameter(0, "col", 0, green, 4, nullptr, 0);
    EXPECT_EQ(Draw(), std::make_pair(kGreen, kWhite));
    // ShaderActivate(0) clears the shader flag, so the table is kept but no pass draws;
    // ShaderActivate(1) brings the shading back without adding anything.
    EXPECT_EQ(mesh->ShaderActivate(0), 1);
    EXPECT_EQ(Draw(), std::make_pair(kRed, kWhite));
    EXPECT_EQ(mesh->ShaderActivate(1), 1);
    EXPECT_EQ(Draw(), std::make_pair(kGreen, kWhite));
}

TEST_F(MeshShaderTest, VertexAttributesReachTheProgram) {
    WriteFile("tint.glsl", kAttributeShader);
    // The library is keyed by full path, so the folder path is prefixed here just as ShaderAdd
    // does through the base directory.
    VRShaderProgram* program = SharedShaderLibrary().GetProgram((folder->Path() + "tint.glsl").c_str());
    ASSERT_NE(program, nullptr);
    // With no attribute set on the mesh there is nothing to assign, and the call returns 0.
    EXPECT_EQ(mesh->AssignVertAttribsIndices(program), 0);

    // A one-float attribute the program lacks before the colour: skipped,
    // but its float is stepped over.
    mesh->vertexAttribs = std::make_unique<VRVertexAttribSet>();
    mesh->vertexAttribs->AddAttribute("unused", 1);
    mesh->vertexAttribs->AddAttribute("tint", 3);
    std::vector<float> data;
    // Eight vertices (two quads × 4), four floats each: unused = 1, then tint = (0, 0, 1) for the
    // left quad's vertices 0 to 3 and (0, 1, 0) for the right quad's, so blue and green are
    // expected.
    for (int v = 0; v < 8; ++v) data.insert(data.end(), {1, 0, v < 4 ? 0.0f : 1.0f, v < 4 ? 1.0f : 0.0f});
    mesh->vertexAttribs->SetData(std::move(data));
    // unused gets -1 because the program has no such attribute; tint gets a real location.
    EXPECT_EQ(mesh->AssignVertAttribsIndices(program), 1);
    EXPECT_EQ(mesh->vertexAttribs->attributes[0].location, -1);
    EXPECT_GE(mesh->vertexAttribs->attributes[1].location, 0);

    ASSERT_EQ(mesh->ShaderAdd("tint.glsl", 0, -2), 1);
    // Each subset gets its own entry, so both quads are shaded by the tint program.
    ASSERT_EQ(mesh->ShaderAdd("tint.glsl", 1, -2), 1);
    EXPECT_EQ(Draw(), std::make_pair(kBlue, kGreen));
    // Drawn again from the subsets' lists.
    EXPECT_EQ(Draw(), std::make_pair(kBlue, kGreen));
}

// --- What must change nothing --------------------------------------------------------

TEST_F(MeshShaderTest, RefusedShaderAddsLeaveTheMeshAsItWas) {
    // Reference state: subset 0 has entry 0 with two green passes, and subset 1 has no entry.
    // Every refused call below must leave exactly this.
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -2), 1);
    ASSERT_EQ(mesh->ShaderAdd("colour.glsl", 0, -1), 1);
    const float green[4] = {0, 1, 0, 1};
    mesh->ShaderSetParameter(0, "col", 0, green, 4, nullptr, 0);
    mesh->ShaderSetParameter(0, "col", 1, green, 4, nullptr, 0);
    WriteFile("broken.glsl", "[VERTEX SHADER]\nvoid main() { gl_Position = ; }\n[FRAGMENT SHADER]\nvoid main() {}\n");
    struct Case {
        const char* file;
        int32_t subset, mode;
    } cases[] = {
        {"colour.glsl", 0, 7},   {"colour.glsl", 0, 2},  {"colour.glsl", 1, -1}, {"colour.glsl", 1, 0},
        {"missing.glsl", 0, -2}, {"missing.glsl", 1, -2}, {"missing.glsl", 0, -1}, {"broken.glsl", 0, 0},
        {"colour.glsl", 2, -2},  {"colour.glsl", -1, -2}, {"colour.glsl", 0, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.subset) + " " + std::to_string(c.mode));
        EXPECT_EQ(mesh->ShaderAdd(c.file, c.subset, c.mode), -1);
        EXPECT_EQ(mesh->ShaderCount(), 1);
        EXPECT_EQ(mesh->subsets[0].shaderIndex, 0);
        EXPECT_EQ(mesh->subsets[1].shaderIndex, -1);
        EXPECT_EQ(mesh->ShaderGetPassNumber(0), 2);
        EXPECT_TRUE(EndsWith(Name(0, 1), "/colour.glsl"));
        EXPECT_EQ(Value(0, 1, "col"), std::vector<float>({0, 1, 0, 1}));
        // A refused call must also leave drawing unchanged: the second green pass over the left
        // quad, and the material white on the right.
        EXPECT_EQ(Draw(), std::make_pair(kGreen, kWhite));
    }
    // At least one refusal reports an error.
    EXPECT_FALSE(Errors().empty());
}

TEST_F(MeshShaderTest, AFailedFirstShaderMakesNoTable) {
    EXPECT_EQ(mesh->ShaderAdd("missing.glsl", 0, -2), -1);
    EXPECT_EQ(mesh->ShaderCount(), 0);
    // When the first program fails to load, no table is created, the shader flag stays clear, and
    // tangents are not built, so the mesh draws as if untouched.
    EXPECT_EQ(mesh->shaderFlag, 0);
    EXPECT_EQ(mesh->subsets[0].shaderIndex, -1);
    EXPECT_TRUE(mesh->tangents.empty());
    EXPECT_EQ(Draw(), std::make_pair(kRed, kWhite));
}

// --- Without GL ------------------------------------------------------------------------

namespace {

// One recorded glVertexAttrib call: the component count taken from the entry point, the location,
// and the floats it read.
struct SentAttribute {
    int size;
    GLuint location;
    std::vector<float> values;
    bool operator==(const SentAttribute& o) const {
        return size == o.size && location == o.location && values == o.values;
    }
};
// The recorders are plain GL function pointers with no context argument, so they append to this
// shared vector.
std::vector<SentAttribute> sent;

// One instantiation per size matches the signature of glVertexAttrib1fvARB through
// glVertexAttrib4fvARB.
template <int N>
void APIENTRY Record(GLuint location, const GLfloat* v) {
    sent.push_back({N, location, std::vector<float>(v, v + N)});
}

// The attribute entry points replaced by recorders while it lives.
class RecordedAttributes {
public:
    // The whole entry table is copied, so the destructor restores every pointer and later tests
    // see the real GL again.
    RecordedAttributes() : m_saved(GLEntryPoints) {
        sent.clear();
        GLEntryPoints.glVertexAttrib1fvARB = Record<1>;
        GLEntryPoints.glVertexAttrib2fvARB = Record<2>;
        GLEntryPoints.glVertexAttrib3fvARB = Record<3>;
        GLEntryPoints.glVertexAttrib4fvARB = Record<4>;
    }
    ~RecordedAttributes() { GLEntryPoints = m_saved; }

private:
    GLEntryPointTable m_saved;
};

// Each float equals its own index, so the recorded values show which offsets of the data were
// read.
std::vector<float> Counting(size_t n) {
    std::vector<float> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = static_cast<float>(k);
    return v;
}

}  // namespace

TEST(VertexAttribSet, SendVertexSendsEachAttributeOfItsVertex) {
    const RecordedAttributes recorder;
    VRVertexAttribSet set;
    set.AddAttribute("a", 3);
    set.AddAttribute("b", 1);
    EXPECT_EQ(set.floatsPerVertex, 4);
    // AddAttribute numbers locations in order, starting at 1.
    EXPECT_EQ(set.attributes[0].location, 1);
    EXPECT_EQ(set.attributes[1].location, 2);
    set.SetData(Counting(12));
    set.SendVertex(2);
    // Vertex 2 starts at 2 × 4 = 8: a reads floats 8 to 10 and b reads float 11.
    EXPECT_EQ(sent, (std::vector<SentAttribute>{{3, 1, {8, 9, 10}}, {1, 2, {11}}}));

    // An attribute without location is stepped over.
    sent.clear();
    set.attributes[0].location = -1;
    // Vertex 1 starts at 4; a is skipped but its three floats still count, so b reads float 4 + 3
    // = 7.
    set.SendVertex(1);
    EXPECT_EQ(sent, (std::vector<SentAttribute>{{1, 2, {7}}}));

    // Vertices the data does not hold send nothing.
    sent.clear();
    set.SendVertex(3);
    set.SendVertex(-1);
    set.SetData(Counting(11));
    // 12 floats hold vertices 0 to 2, so 3 and -1 are out of range; with 11 floats, vertex 2 would
    // need floats 8 to 11, and the call sends nothing.
    set.SendVertex(2);
    EXPECT_TRUE(sent.empty());

    // Free clears the attributes, the data and the float count together, so the set can be filled
    // again.
    set.Free();
    EXPECT_TRUE(set.attributes.empty());
    EXPECT_TRUE(set.data.empty());
    EXPECT_EQ(set.floatsPerVertex, 0);
}

TEST(VertexAttribSet, EntryBySizeAndSizesThatAddNothing) {
    const RecordedAttributes recorder;
    VRVertexAttribSet set;
    set.AddAttribute("two", 2);
    set.AddAttribute("none", 0);
    set.AddAttribute("four", 4);
    set.AddAttribute("five", 5);
    set.AddAttribute("less", -3);
    // Sizes 0 and -3 add no attribute and no floats, and take no location; 2 + 4 + 5 = 11.
    EXPECT_EQ(set.floatsPerVertex, 11);
    ASSERT_EQ(set.attributes.size(), 3u);
    set.SetData(Counting(22));
    set.SendVertex(1);
    // Vertex 1 starts at 11. Size 5 still uses five floats of the vertex, but it is sent through
    // the one-float entry point with only its first float, 17, at location 3.
    EXPECT_EQ(sent, (std::vector<SentAttribute>{{2, 1, {11, 12}}, {4, 2, {13, 14, 15, 16}}, {1, 3, {17}}}));
    // A size edited past the floats per vertex reads nothing beyond the vertex.
    sent.clear();
    set.attributes[2].components = 9;
    set.SendVertex(0);
    // With 9 components the third attribute would need offsets 6 to 14 of an 11-float vertex, so
    // only the first two are sent.
    EXPECT_EQ(sent.size(), 2u);
}

TEST(MeshShaderAccess, SubsetsWithoutShaderAnswerMinusOne) {
    meshtest::Geometry g = meshtest::Quad();
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(g.View()), 0);
    // No shader, an index past the table, an entry that is none.
    mesh.shaders.push_back(nullptr);
    for (int32_t index : {-1, 3, 0}) {
        SCOPED_TRACE(index);
        mesh.subsets[0].shaderIndex = index;
        std::string name = "x", texture;
        std::vector<float> values;
        const float one = 1;
        EXPECT_EQ(mesh.ShaderGetPassNumber(0), -1);
        EXPECT_EQ(mesh.ShaderGetUniformCount(0, 0), -1);
        EXPECT_EQ(mesh.ShaderGetUniformValue(0, 0, "col", values, texture), -1);
        EXPECT_EQ(mesh.ShaderSetParameter(0, "col", 0, &one, 1, "t.png", 2), -1);
        EXPECT_EQ(mesh.ShaderGetName(0, 0, name), -1);
        EXPECT_EQ(name, "");
        mesh.ShaderSetGLParameter(0, "glEnable", 0, &one, 1);
        EXPECT_EQ(mesh.ShaderGetGLParameter(0, 0), "");
        mesh.ShaderRemoveGLParameter(0, 0);
        // Appending to or replacing a pass needs an existing, usable entry, so both modes are
        // refused here.
        EXPECT_EQ(mesh.ShaderAdd("x.glsl", 0, -1), -1);
        EXPECT_EQ(mesh.ShaderAdd("x.glsl", 0, 0), -1);
    }
    EXPECT_EQ(mesh.ShaderGetPassNumber(1), -1);
    EXPECT_EQ(mesh.ShaderRemove(1), -1);
    // Subset 1 does not exist on a one-quad mesh, so removing it fails, and the table still holds
    // its single null entry.
    EXPECT_EQ(mesh.ShaderCount(), 1);
}

TEST(MeshShaderAccess, BuildTangentNeedsVertices) {
    VRNewMesh empty;
    // A mesh with no vertices builds no tangents instead of sizing the array to zero vertices.
    empty.BuildTangent();
    EXPECT_TRUE(empty.tangents.empty());
    meshtest::Geometry g = meshtest::Quad();
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(g.View()), 0);
    mesh.BuildTangent();
    // 16 floats = 4 corners × 4 components, with bitangents built alongside.
    ASSERT_EQ(mesh.tangents.size(), 16u);
    // u grows along +x on this quad.
    EXPECT_EQ(meshtest::Entry(mesh.tangents, 0, 4), meshtest::Floats({1, 0, 0, 1}));
    EXPECT_EQ(meshtest::Entry(mesh.bitangents, 0), meshtest::Floats({0, 1, 0}));
}

}  // namespace QEM_UNITY_ID
}  // namespace
