// Files as common tools write them, loaded as a user would: for each, the
// counts the engine reports beside those of another reader of the format
// (assimp), and the model drawn in the test window and read back: drawn,
// opaque and lit.
#include <GL/gl.h>
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "characters/VRVarnCharacter.h"
#include "meshes/VRMesh.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaeLoader.h"
#include "scene/EngineServices.h"
#include "support/BvhFiles.h"
#include "support/ExporterFiles.h"
#include "support/GlSceneFixture.h"
#include "support/ScratchFolder.h"
#include "support/SkeletonFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// What a reader found in a model: distinct positions, triangles (a quad
// counts two), materials in use and nodes.
struct Counts {
    size_t positions = 0, triangles = 0, materials = 0;
    bool operator==(const Counts& o) const {
        return positions == o.positions && triangles == o.triangles && materials == o.materials;
    }
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << c.positions << " positions, " << c.triangles << " triangles, " << c.materials << " materials";
}

size_t Distinct(const float* xyz, size_t points) {
    std::set<std::array<long, 3>> seen;
    for (size_t i = 0; i < points; ++i)
        seen.insert({std::lround(xyz[3 * i] * 1000), std::lround(xyz[3 * i + 1] * 1000), std::lround(xyz[3 * i + 2] * 1000)});
    return seen.size();
}

// assimp's reading: every mesh where a node places it, positions in the
// world.
Counts AssimpCounts(const std::string& path) {
    Counts counts;
    const aiScene* scene = aiImportFile(path.c_str(), aiProcess_Triangulate);
    EXPECT_NE(scene, nullptr) << aiGetErrorString();
    if (!scene) return counts;
    std::vector<float> world;
    std::set<unsigned> materials;
    std::function<void(const aiNode*, aiMatrix4x4)> walk = [&](const aiNode* node, aiMatrix4x4 parent) {
        const aiMatrix4x4 m = parent * node->mTransformation;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D p = m * mesh->mVertices[v];
                world.insert(world.end(), {p.x, p.y, p.z});
            }
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) counts.triangles += mesh->mFaces[f].mNumIndices == 3;
            materials.insert(mesh->mMaterialIndex);
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) walk(node->mChildren[c], m);
    };
    walk(scene->mRootNode, aiMatrix4x4());
    counts.positions = Distinct(world.data(), world.size() / 3);
    counts.materials = materials.size();
    aiReleaseImport(scene);
    return counts;
}

Counts MeshCounts(const VRNewMesh& mesh) {
    return {Distinct(mesh.positions.data(), mesh.positions.size() / 3), size_t(mesh.triangleCount),
            size_t(mesh.SubsetCount())};
}

Counts OlderMeshCounts(const VRMesh& mesh) {
    return {Distinct(mesh.positions.data(), mesh.positions.size() / 3),
            mesh.triangles.size() / 3 + 2 * (mesh.quads.size() / 4), size_t(mesh.SubsetCount())};
}

// What the window shows of a model: pixels unlike the background, the
// spread of their brightness (faces turned to the light differently), the
// brightest, and the most any of them leans to the background's blue.
struct Picture {
    int drawn = 0, brightest = 0, darkest = 255, blueLean = 0;
};
std::ostream& operator<<(std::ostream& os, const Picture& p) {
    return os << p.drawn << " pixels drawn, brightness " << p.darkest << ".." << p.brightest << ", blue lean "
              << p.blueLean;
}

const float kBackground[3] = {0, 0, 1};

Picture ReadPicture() {
    Picture p;
    const auto pixels = GlWindowFixture::ReadPixels(0, 0, GlWindowFixture::kWidth, GlWindowFixture::kHeight);
    for (const RgbPixel& px : pixels) {
        if (px.r == 0 && px.g == 0 && px.b == 255) continue;
        ++p.drawn;
        const int brightness = (px.r + px.g + px.b) / 3;
        p.brightest = std::max(p.brightest, brightness);
        p.darkest = std::min(p.darkest, brightness);
        p.blueLean = std::max(p.blueLean, int(px.b) - std::max(px.r, px.g));
    }
    return p;
}

// A grey model seen from a corner: most of the window's middle, several
// faces at different brightness, none of the blue behind it through it.
void ExpectDrawnOpaqueAndLit(const Picture& p) {
    EXPECT_GT(p.drawn, GlWindowFixture::kWidth * GlWindowFixture::kHeight / 20) << p;
    EXPECT_GT(p.brightest, 60) << p;
    EXPECT_GT(p.brightest - p.darkest, 15) << p;
    EXPECT_LE(p.blueLean, 8) << p;
}

class ExporterFiles : public GlSceneFixture {
protected:
    void SetUp() override {
        GlSceneFixture::SetUp();
        SetBaseDirectory(folder.Path().c_str());
        // The test program's folder holds no COLLADA plug-in: the real one,
        // from beside the engine library.
        ASSERT_NE(LoadDaePluginFrom(QEM_COLLADA_PLUGIN_DIR), nullptr);
    }
    void TearDown() override {
        SetBaseDirectory("");
        GlSceneFixture::TearDown();
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder.Make(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Sets up a frame with the scene's light and turns the model, `size`
    // across, to show three of its faces; then `draw`.
    Picture Show(float size, const std::function<void()>& draw) {
        scene->SetClearColor(kBackground[0], kBackground[1], kBackground[2]);
        scene->SceneBegin(nullptr, 0);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslatef(0, 0, -6);
        glRotatef(30, 1, 0, 0);
        glRotatef(-40, 0, 1, 0);
        const float s = 2.5f / size;
        glScalef(s, s, s);
        draw();
        glPopMatrix();
        glFinish();
        return ReadPicture();
    }

    ScratchFolder folder;
};

float Extent(const std::vector<float>& positions) {
    float most = 0;
    for (float v : positions) most = std::max(most, std::fabs(v));
    return 2 * most;
}

}  // namespace

// COLLADA from three exporters' writers: the merged mesh and the character
// read what assimp reads, and both draw the box opaque and lit.
TEST_F(ExporterFiles, ColladaFromThreeExportersLoadsAsAssimpReadsItAndDrawsOpaqueAndLit) {
    const struct {
        const char* file;
        std::string document;
        size_t nodes;
    } rows[] = {
        {"blender_cube.dae", exporters::BlenderCube(), 3},
        {"max_box.dae", exporters::MaxBoxInvertedTransparency(), 2},
        {"sketchup_box.DAE", exporters::SketchUpBox(), 1},

    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = Write(row.file, row.document);
        const Counts reference = AssimpCounts(path);

        VRNewMesh mesh;
        ASSERT_EQ(mesh.Load(row.file, 0, kDefaultCreaseAngle), 0);
        EXPECT_EQ(MeshCounts(mesh), reference);
        EXPECT_EQ(reference.triangles, 12u);
        EXPECT_EQ(reference.positions, 8u);
        const float size = Extent(mesh.positions);
        if (!IsSkipped()) ExpectDrawnOpaqueAndLit(Show(size, [&] { mesh.Draw(0, 0, 0, nullptr); }));

        VRCharacter character(row.file, 0);
        EXPECT_EQ(size_t(character.componentCount), row.nodes);
        ASSERT_EQ(character.meshCount, 1);
        EXPECT_EQ(MeshCounts(character.meshes[0]).triangles, reference.triangles);
        ASSERT_NE(character.materials, nullptr);
        for (const VRMaterial& m : *character.materials) EXPECT_EQ(m.diffuse[3], 1.0f);
        if (!IsSkipped()) ExpectDrawnOpaqueAndLit(Show(size, [&] { character.Draw(0); }));
    }
}

// VRML 2.0 without a material (or with one that gives no colours): the
// box assimp reads from the same scene in X3D, drawn lit in VRML's grey.
// (Characters read only the assembly files of CAD exporters.)
TEST_F(ExporterFiles, VrmlWithoutMaterialsLoadsAsAssimpReadsItAndDrawsLit) {
    const Counts reference = AssimpCounts(Write("box.x3d", exporters::X3dBoxWithoutMaterial()));
    EXPECT_EQ(reference.triangles, 12u);
    for (bool emptyMaterial : {false, true}) {
        SCOPED_TRACE(emptyMaterial ? "Material { }" : "no Material");
        Write("box.wrl", exporters::VrmlBoxWithoutMaterial(emptyMaterial));
        VRMesh mesh("box.wrl", kVRMeshNoTextures);
        EXPECT_EQ(OlderMeshCounts(mesh), reference);
        if (!IsSkipped()) ExpectDrawnOpaqueAndLit(Show(2, [&] { mesh.Draw(0, 0, 0); }));

    }
}

// A motion as mocap libraries publish it: the joints and frames the engine
// reads (its trace) are those assimp reads.
TEST_F(ExporterFiles, MocapLibraryMotionHasTheJointsAndFramesAssimpReads) {
    const int frames = 240;
    const std::string path = Write("walk.bvh", exporters::MocapLibraryBvh(frames));
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    ASSERT_NE(scene, nullptr) << aiGetErrorString();
    ASSERT_EQ(scene->mNumAnimations, 1u);
    const aiAnimation& animation = *scene->mAnimations[0];
    const unsigned joints = animation.mNumChannels;
    const unsigned keys = animation.mChannels[0]->mNumRotationKeys;
    const double seconds = animation.mDuration / animation.mTicksPerSecond;
    aiReleaseImport(scene);

    auto skeleton = std::make_unique<VRVarnCharacter>();
    std::string skeletonText = SkeletonFileText(LimbSkeletonFixture());
    FILE* file = fmemopen(skeletonText.data(), skeletonText.size(), "rb");
    ASSERT_NE(file, nullptr);
    skeleton->Load(file, "skeleton.txt", 0x1000);
    ASSERT_TRUE(skeleton->loaded);
    ASSERT_TRUE(skeleton->LoadAnimation("walk.bvh"));
    std::ifstream in(folder.Path() + kMotionEchoFile, std::ios::binary);
    std::stringstream trace;
    trace << in.rdbuf();
    const std::string text = trace.str();
    int traced = 0, framesRead = -1;
    std::smatch m;
    for (auto at = text.cbegin(); std::regex_search(at, text.cend(), m, std::regex("PUSH: ")); at = m.suffix().first)
        ++traced;
    if (std::regex_search(text, m, std::regex("Frames: ([0-9]+) , Frame Time: ([0-9.]+)"))) {
        framesRead = std::stoi(m[1]);
        EXPECT_NEAR(std::stod(m[2]) * framesRead, seconds, 0.02);
    }
    EXPECT_EQ(unsigned(traced), joints);
    EXPECT_EQ(framesRead, frames);
    EXPECT_EQ(unsigned(framesRead), keys);
}

}  // namespace QEM_UNITY_ID
}  // namespace
