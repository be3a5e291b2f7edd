// Skeleton character files read into bones, meshes, materials and tracks:
// the tree and transforms, material values and group materials, skin
// influences, groups and wrap modes, textures through a recording source,
// and files that are bad in every way the reader checks.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineServices.h"
#include "scene/VRTextureManager.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Loads the four-object fixture: three bones chained under the root, and a skin object that the
// reader keeps out of the bone tree.
TEST(VRVarnCharacterFile, BonesHangAsWrittenWithTheirJointsAndTurns) {
    MessageRecorder messages;
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    EXPECT_TRUE(messages.warnings().empty());
    EXPECT_EQ(c->GetBoneCount(), 4);
    EXPECT_EQ(c->frameCount, 2);
    EXPECT_EQ(c->skeletonType, kSkeletonAlternative);
    EXPECT_EQ(c->hasSkin, 1);
    EXPECT_EQ(c->drawOptions, 5);
    // An entry of -1 means the object hangs on the root. Hips is the top of the chain and the skin
    // object Body has no parent in the tree either, so both read -1.
    EXPECT_EQ(c->parents, (std::vector<int32_t>{-1, 0, 1, -1}));
    EXPECT_STREQ(c->rootBone->name, "ROOT fixture.txt");
    EXPECT_EQ(c->rootBone->kind, kBoneRoot);
    EXPECT_EQ(c->Name(2), "LeftShoulder");

    VRBone* hips = c->GetBone(0);
    VRBone* spine = c->GetBone(1);
    VRBone* shoulder = c->GetBone(2);
    VRBone* body = c->GetBone(3);
    EXPECT_STREQ(spine->name, "Spine");
    EXPECT_EQ(hips->parent, c->rootBone.get());
    EXPECT_EQ(spine->parent, hips);
    EXPECT_EQ(shoulder->parent, spine);
    EXPECT_EQ(shoulder->index, 2);
    EXPECT_EQ(shoulder->carrierIndex, 2);
    EXPECT_EQ(shoulder->kind, kBoneOrdinary);
    EXPECT_EQ(shoulder->id, 2);
    // The skin's entry stays out of the tree; its bone record lives apart.
    EXPECT_EQ(body->kind, kBoneSkin);
    // A skin entry is never given a tree index, so its carrier bone keeps the unset marker and no
    // parent, while the separate skinBone record carries index 3.
    EXPECT_EQ(body->index, kBoneIndexUnset);
    EXPECT_EQ(body->parent, nullptr);
    ASSERT_TRUE(c->skinBone);
    EXPECT_EQ(c->skinBone->index, 3);
    EXPECT_EQ(c->skinBone->kind, kBoneSkin);
    ASSERT_NE(c->Skin(), nullptr);

    // The transform's translation moved to the joint; the rest is the turn.
    EXPECT_FLOAT_EQ(spine->position[1], 1.0f);
    // Once the translation has been taken into the joint's position, the track's default transform
    // keeps none; element 13 is the y translation of a column-major 4x4.
    EXPECT_FLOAT_EQ(c->tracks[1].defaultTransform[13], 0.0f);
    EXPECT_FLOAT_EQ(spine->rotation[1], 1.0f);  // x axis along y
    EXPECT_FLOAT_EQ(spine->rotation[4], -1.0f);
    EXPECT_FLOAT_EQ(spine->rotation[13], 0.0f);
    // The shoulder sits 1 along Spine's x, which is the world's y.
    float world[16];
    // GetBoneWorldMatrix returns 0 on success; the world translation is read from elements 12 to
    // 14.
    ASSERT_EQ(c->GetBoneWorldMatrix(2, world, 0), 0);
    EXPECT_NEAR(world[12], 0.0f, 1e-6f);
    EXPECT_NEAR(world[13], 3.0f, 1e-6f);
    // The bind pose is the loaded one: every skin matrix is the identity.
    EXPECT_NEAR(shoulder->skinMatrix[13], 0.0f, 1e-6f);
    EXPECT_NEAR(shoulder->skinMatrix[0], 1.0f, 1e-6f);
    // After a load the saved parent list matches the live one, entry for entry.
    EXPECT_EQ(c->savedParents, c->parents);
}

TEST(VRVarnCharacterFile, MaterialsAndGroupMaterials) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    // Five entries and the default one after them.
    ASSERT_EQ(c->materialCount, 6);
    ASSERT_EQ(c->materials->size(), 6u);
    const VRMaterial& red = (*c->materials)[0];
    EXPECT_FLOAT_EQ(red.shininess, 32.0f);
    EXPECT_FLOAT_EQ(red.transparency, 0.4f);
    EXPECT_FLOAT_EQ(red.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(red.emission[1], 0.3f);
    ASSERT_EQ(red.diffuseKeys.size(), 1u);
    EXPECT_FLOAT_EQ(red.diffuseKeys[0][1], 1.0f);
    ASSERT_EQ(red.opacityKeys.size(), 2u);
    EXPECT_FLOAT_EQ(red.opacityKeys[1][0], 10.0f);
    EXPECT_FLOAT_EQ(red.opacityKeys[1][1], 0.5f);
    // Every colour's alpha comes out as 0.6, which is one less the transparency of 0.4 read just
    // above.
    for (const float* colour : {red.ambient, red.diffuse, red.specular, red.emission})
        EXPECT_FLOAT_EQ(colour[3], 0.6f);
    const VRMaterial& blue = (*c->materials)[4];
    EXPECT_FLOAT_EQ(blue.diffuse[2], 0.4f);
    EXPECT_FLOAT_EQ(blue.diffuse[3], 1.0f);  // "Tr: 0" keeps the alphas
    EXPECT_FLOAT_EQ(blue.emission[0], 0.0f);

    // MatID 0 and -1 give material 0; the Multi block's group j gets its
    // sub-material j.
    EXPECT_EQ(c->boneMeshes[0].subsets[0].materialIndex, 0);
    EXPECT_EQ(c->boneMeshes[1].subsets[0].materialIndex, 0);
    EXPECT_EQ(c->boneMeshes[3].subsets[0].materialIndex, 1);
    EXPECT_EQ(c->boneMeshes[3].subsets[1].materialIndex, 4);
    EXPECT_EQ(c->boneMeshes[3].materials, c->materials);
}

TEST(VRVarnCharacterFile, SkinInfluencesKeepTheFourHeaviest) {
    SkelFile f = SkeletonFixture();
    // A fourth vertex whose record is missing: the list ends before it.
    f.objects[3].vertices.insert(f.objects[3].vertices.end(), {1, 1, 0});
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    const VRVarnNewMeshSkin& skin = *c->Skin();
    // There is one influence slot per vertex, the added one included, even though its count stays
    // 0.
    ASSERT_EQ(skin.influences.size(), 4u);
    struct Pair {
        int32_t bone;
        float weight;
    };
    auto pairs = [&](size_t v) {
        std::vector<Pair> out;
        for (int k = 0; k < skin.influences[v].count; ++k)
            out.push_back({skin.influences[v].entries[k].bone, skin.influences[v].entries[k].weight});
        return out;
    };
    // Six pairs: the four heaviest, heaviest first, summing to 1.
    const std::vector<Pair> six = pairs(0);
    ASSERT_EQ(six.size(), 4u);
    // The four heaviest weights sum to 0.85, so the heaviest, 0.4, becomes about 0.4706 after
    // renormalising; the two lightest pairs are dropped before that division.
    const float sum = 0.4f + 0.2f + 0.15f + 0.1f;
    const Pair want[4] = {{1, 0.4f / sum}, {0, 0.2f / sum}, {1, 0.15f / sum}, {0, 0.1f / sum}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(six[size_t(k)].bone, want[k].bone) << k;
        EXPECT_NEAR(six[size_t(k)].weight, want[k].weight, 1e-6f) << k;
    }
    // Three pairs stay as read.
    const std::vector<Pair> three = pairs(1);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_FLOAT_EQ(three[1].weight, 0.25f);
    EXPECT_FLOAT_EQ(three[2].weight, 0.5f);
    // The vertex appended above received no pairs.
    EXPECT_EQ(skin.influences[3].count, 0);
    // The list ended on the texture-coordinate keyword, which still counts.
    EXPECT_EQ(c->boneMeshes[3].texCoordCount, 3);
    // Every bone enabled; the rest shape is the loaded one.
    EXPECT_EQ(skin.boneEnabled, (std::vector<uint8_t>(4, 1)));
    ASSERT_EQ(skin.restPositions.size(), 12u);
    EXPECT_FLOAT_EQ(skin.restPositions[3], 1.0f);
    EXPECT_EQ(skin.restNormals.size(), 12u);
    EXPECT_EQ(skin.rebuild, 1);
}

TEST(VRVarnCharacterFile, GroupsNamesWrapModesAndMembers) {
    SkelFile f = SkeletonFixture();
    // Base prefixes of the triangle lines: 01 is 1, 0x2 is 2.
    f.objects[3].groups[1].triangles.clear();
    f.objects[3].groups[1].textureTriangles.clear();
    f.objects[3].faces = 2;
    // Triangle corners are read with base prefixes. The second group's corners 0x2, 01 and 0
    // therefore become 2, 1 and 0, and that group has no TI line.
    f.objects[3].rawGroups =
        "NEWGROUP: 0\nI: 0 1 2 1\nTI: 0 1 2\nENDGROUP\nNEWGROUP: 3\nI: 0x2 01 0 1\nENDGROUP\n";
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    const VRBoneMesh& body = c->boneMeshes[3];
    ASSERT_EQ(body.subsets.size(), 2u);
    EXPECT_EQ(body.subsets[0].Name(), std::string("Body 0"));
    EXPECT_EQ(body.subsets[1].Name(), std::string("Body 3"));
    EXPECT_EQ(body.subsets[0].wrapMode, kWrapRepeat);
    EXPECT_EQ(body.subsets[1].wrapMode, kWrapClamp);
    // firstIndex counts into the flat triangles vector, so the second group starts at 3, right
    // after the first group's three corners.
    EXPECT_EQ(body.subsets[1].firstIndex, 3);
    EXPECT_EQ(body.subsets[1].triangleCount, 1);
    EXPECT_EQ(body.triangles, (std::vector<int32_t>{0, 1, 2, 2, 1, 0}));
    // Only the first group has a TI line, which gives one texture triangle.
    EXPECT_EQ(body.textureIndexCount, 1);
    EXPECT_EQ(body.texCoordCount, 3);
    // Three vertices with three components each give nine normal floats.
    EXPECT_EQ(body.vertexNormals.size(), 9u);
    EXPECT_TRUE(body.skin);
    ASSERT_EQ(c->Skin()->groupVertices.size(), 2u);
    // groupVertices lists the vertices used by each group; the second group's triangle 2 1 0 uses
    // all three.
    EXPECT_EQ(c->Skin()->groupVertices[1], (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(c->Skin()->groupListValid, (std::vector<uint8_t>{0, 0}));
    // A rigid segment's box.
    EXPECT_FLOAT_EQ(c->boneMeshes[0].box.min[0], -2.0f);
    EXPECT_FLOAT_EQ(c->boneMeshes[0].box.max[0], 2.0f);
}

TEST(VRVarnCharacterFile, KeysOfTheController) {
    auto c = LoadSkeleton(SkeletonFixture());
    ASSERT_TRUE(c->loaded);
    // The counts follow each object's controller block; bone 2 was written with no keys at all.
    EXPECT_EQ(c->tracks[0].positionCount, 2);
    EXPECT_EQ(c->tracks[1].rotationCount, 2);
    EXPECT_EQ(c->tracks[2].positionCount + c->tracks[2].rotationCount, 0);
}

// --- Textures --------------------------------------------------------------------

// Records the calls; textures are made as the manager would, 64 x 64 or
// 16 x 16 by their name, each copy half its source.
class RecordingTextures : public VRVarnTextureSource {
public:
    // Every call to the manager is recorded here in order, and the expected lists are compared
    // against it whole.
    std::vector<std::string> calls;
    // Owns every texture handed out, so the pointers the materials hold remain valid until the
    // fixture is destroyed.
    std::vector<std::unique_ptr<VRTexture>> made;

    VRTexture* GetTexture(const char* name, int32_t flags) override {
        calls.push_back(std::string("get ") + name + " " + std::to_string(flags));
        // Any name containing "small" gives a 16 x 16 texture, which is why a case below can show
        // a small texture getting no copies.
        const int32_t side = std::string(name).find("small") != std::string::npos ? 16 : 64;
        return Make(name, side);
    }
    VRTexture* CreateHalfSizeCopy(VRTexture* source, int32_t flags) override {
        calls.push_back("half " + std::to_string(source->width) + " " + std::to_string(flags));
        // Each copy has half the width of its source. A 64 texture therefore gives 32, then 16,
        // then 8 along the chain of copies.
        return Make("copy", source->width / 2);
    }
    void BindTexture(VRTexture* texture, int32_t flags, int32_t unit) override {
        calls.push_back("bind " + std::to_string(texture->width) + " " + std::to_string(flags) + " " +
                        std::to_string(unit));
    }

private:
    VRTexture* Make(const char* name, int32_t side) {
        made.push_back(std::make_unique<VRTexture>());
        VRTexture* t = made.back().get();
        t->SetName(name);
        t->width = t->height = side;
        t->references = 1000;  // the materials' references never free it
        return t;
    }
};

struct TextureCase {
    const char* base;    // file name of layer 0
    const char* second;  // of layer 1, or null for none
    int32_t flags;
    std::vector<std::string> calls;
};

// gtest calls this to print a parameter, so a failure names the base file and the flags.
void PrintTo(const TextureCase& c, std::ostream* os) { *os << c.base << " flags " << c.flags; }

class VRVarnCharacterTextures : public ::testing::TestWithParam<TextureCase> {
protected:
    // The texture source is static, so it is set before each test and cleared again after it.
    // Without the reset, later tests would reach this fixture's destroyed member.
    void SetUp() override { VRVarnCharacter::textureSource = &textures; }
    void TearDown() override { VRVarnCharacter::textureSource = nullptr; }
    RecordingTextures textures;
};

TEST_P(VRVarnCharacterTextures, ManagerCalls) {
    const TextureCase& t = GetParam();
    SkelFile f = SkeletonFixture();
    // By default layer 1 is off. Given a name, it is switched on with that file and tiling 4 by 5.
    std::string second = "TS: N\n";
    if (t.second) second = std::string("TS: Y\nFN: ") + t.second + "\n{ UT: 4 VT: 5 }\n";
    // A single material is built whose layer 0 has rotation 0.1 0.2 0.3, offset 0.25 0.5 and
    // tiling 2 by 3. The assertions below check those numbers after loading.
    f.materials = std::string("MatCount: 1\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0\nSh: 0\n") +
                  "Tx: Y\nFN: " + t.base + "\n{ UA: 0.1 VA: 0.2 WA: 0.3 UO: 0.25 VO: 0.5 UT: 2 VT: 3 }\n" + second +
                  "}\nENDMATERIALS\n";
    // Each object that names a material is pointed at block 0, so all of them share the textured
    // material.
    for (SkelObject& o : f.objects) o.material = o.material == -1 ? -1 : 0;
    auto c = LoadSkeleton(f, t.flags);
    ASSERT_TRUE(c->loaded);
    EXPECT_EQ(textures.calls, t.calls);
    const VRMaterial& m = (*c->materials)[0];
    // The description is read whatever is loaded.
    EXPECT_FLOAT_EQ(m.layer[0].rotation[2], 0.3f);
    EXPECT_FLOAT_EQ(m.layer[0].offset[1], 0.5f);
    EXPECT_FLOAT_EQ(m.layer[0].tiling[1], 3.0f);
    if (t.second) {
        EXPECT_FLOAT_EQ(m.layer[1].tiling[0], 4.0f);
    }
    // Whether a texture should be attached depends only on whether the manager was called, except
    // that "NOT-BITMAP" never yields one.
    const bool loadedTexture = !t.calls.empty();
    EXPECT_EQ(m.LayerTexture(0) != nullptr, loadedTexture && std::string(t.base) != "NOT-BITMAP");
}

// The flags of each case go to LoadSkeleton, and the recorded calls must equal the expected list
// exactly, order included.
INSTANTIATE_TEST_SUITE_P(
    Flags, VRVarnCharacterTextures,
    ::testing::Values(
        // Flag 0x1: three half-size copies of a large texture, each bound,
        // then the texture itself.
        TextureCase{"MAPS\\Skin.png", nullptr, 0x1,
                    {"get MAPS\\Skin.png 0", "half 64 24", "bind 32 1 0", "half 32 24", "bind 16 1 0",
                     "half 16 24", "bind 8 1 0", "bind 64 1 0"}},
        TextureCase{"skin.png", "light small.png", 0, {"get skin.png 0", "bind 64 1 0", "get light small.png 0",
                                                       "bind 16 1 0"}},
        // A small texture gets no copies.
        TextureCase{"small.png", nullptr, 0x1, {"get small.png 0", "bind 16 1 0"}},
        // No texture reaches the manager under 0x1000, nor "NOT-BITMAP".
        TextureCase{"skin.png", "light.png", 0x1001, {}}, TextureCase{"NOT-BITMAP", nullptr, 0x1, {}}));

// --- Opening ---------------------------------------------------------------------

TEST(VRVarnCharacterFile, NamesAreResolvedInTheBaseFolderAndAMissingFileIsQuiet) {
    MessageRecorder messages;
    ScratchFolder scratch;
    std::ofstream(scratch.Make("chars/fixture.txt"), std::ios::binary) << SkeletonFileText(SkeletonFixture());
    SetBaseDirectory(scratch.Path().c_str());
    // The name differs from the file on disk in its separators and letter case, yet it still
    // resolves inside the base folder; the root bone keeps the name exactly as given.
    VRVarnCharacter found("Chars\\Fixture.TXT", 0x1000);
    VRVarnCharacter missing("chars\\none.txt", 0x1000);
    // The base folder is reset so that later tests do not resolve names inside this scratch
    // folder.
    SetBaseDirectory("");
    EXPECT_TRUE(found.loaded);
    EXPECT_STREQ(found.rootBone->name, "ROOT Chars\\Fixture.TXT");
    // A file that does not exist leaves the character unloaded with no bones, and it raises no
    // warning.
    EXPECT_FALSE(missing.loaded);
    EXPECT_EQ(missing.GetBoneCount(), 0);
    EXPECT_TRUE(messages.warnings().empty());

    // "ROOT " and a name longer than a bone's is cut to fit.
    std::string text = SkeletonFileText(SkeletonFixture());
    VRVarnCharacter longName;
    // Load reads from a stream that fmemopen opens over the text in memory. The name given is 300
    // characters long.
    ASSERT_TRUE(longName.Load(fmemopen(text.data(), text.size(), "rb"), std::string(300, 'n').c_str(), 0x1000));
    // "ROOT " is five characters and the name fills kBoneNameSize - 6 more, giving kBoneNameSize -
    // 1 in total.
    EXPECT_EQ(std::string(longName.rootBone->name), "ROOT " + std::string(kBoneNameSize - 6, 'n'));
}

// --- Bad files -------------------------------------------------------------------

struct BadCase {
    // what names the case; spoil alters one part of the fixture before it is written out; warnings
    // must match the recorded list exactly.
    const char* what;
    void (*spoil)(SkelFile&);
    bool loads;
    std::vector<std::string> warnings;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

// Parameter names in gtest may hold only letters, digits and underscores. Every other character
// becomes '_', so "not keyframes" turns into not_keyframes.
std::string BadCaseName(const ::testing::TestParamInfo<BadCase>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

class VRVarnCharacterBadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(VRVarnCharacterBadFiles, RefusedOrReadWithWarnings) {
    MessageRecorder messages;
    SkelFile f = SkeletonFixture();
    GetParam().spoil(f);
    auto c = LoadSkeleton(f);
    EXPECT_EQ(bool(c->loaded), GetParam().loads);
    EXPECT_EQ(messages.warnings(), GetParam().warnings);
    // A refused file must leave the character as if it had never been loaded: no bones, no root,
    // and the default single frame.
    if (!c->loaded) {
        // Nothing is left half made.
        EXPECT_EQ(c->GetBoneCount(), 0);
        EXPECT_FALSE(c->rootBone);
        EXPECT_EQ(c->frameCount, 1);
    }
}

// Each case breaks one count: negative, larger than what is written, or too large to allocate. The
// reader refuses the file and names the keyword of that count.
INSTANTIATE_TEST_SUITE_P(
    Counts, VRVarnCharacterBadFiles,
    ::testing::Values(
        BadCase{"not keyframes", [](SkelFile& f) { f.mode = "Full"; }, false,
                {"Parser Error: animation keyframe expected. "}},
        BadCase{"negative objects", [](SkelFile& f) { f.objectCount = -2; },
                false, {"Bad count in character file: NObj:"}},
        BadCase{"more objects than written", [](SkelFile& f) { f.objectCount = 5; }, false,
                {"Bad count in character file: NObj:"}},
        BadCase{"negative frames", [](SkelFile& f) { f.frames = -3; }, false,
                {"Bad count in character file: NFrames:"}},
        BadCase{"huge vertex list",
                [](SkelFile& f) { f.objects[1].vertexCount = 2000000000; }, false,
                {"Bad count in character file: V_List:"}},
        BadCase{"negative triangles", [](SkelFile& f) { f.objects[2].faces = -4; }, false,
                {"Bad count in character file: I_List:"}},
        BadCase{"huge influence count",
                [](SkelFile& f) { f.objects[3].skin = "Y\n0 99999999 1 1\n"; }, false,
                {"Bad count in character file: SKIN:"}},
        BadCase{"negative sub-materials",
                [](SkelFile& f) {
                    // Eight is the length of "NSubs: 4", so only that field is rewritten to -4.
                    const size_t at = f.materials.find("NSubs: 4");
                    f.materials.replace(at, 8, "NSubs: -4");
                },
                false, {"Bad count in character file: NSubs:"}},
        BadCase{"huge key count",
                [](SkelFile& f) { f.objects[2].controller = "Y\nRtSam: 900000000\n0 0 0 1 0\n}"; }, false,
                {"Bad count in character file: Anim_Ctrl:"}}),
    BadCaseName);

// Each of these cases loads. A bad index drops only the entry concerned, with one warning naming
// the object that holds it.
INSTANTIATE_TEST_SUITE_P(
    Indexes, VRVarnCharacterBadFiles,
    ::testing::Values(
        BadCase{"parent out of range", [](SkelFile& f) { f.objects[2].parent = 7; }, true,
                {"Bad data in object: LeftShoulder"}},
        BadCase{"own parent", [](SkelFile& f) { f.objects[1].parent = 1; }, true, {"Bad data in object: Spine"}},
        BadCase{"parent cycle", [](SkelFile& f) { f.objects[0].parent = 2; }, true,
                {"Bad data in object: LeftShoulder"}},
        BadCase{"parent is the skin", [](SkelFile& f) { f.objects[2].parent = 3; }, true,
                {"Bad data in object: LeftShoulder"}},
        BadCase{"corner out of range",
                [](SkelFile& f) { f.objects[3].groups[1].triangles[0] = {0, 1, 3}; }, true,
                {"Bad data in object: Body"}},
        BadCase{"triangle lines past the count", [](SkelFile& f) { f.objects[3].faces = 1; }, true,
                {"Bad data in object: Body"}},
        BadCase{"influence naming no bone",
                [](SkelFile& f) { f.objects[3].skin = "Y\n0 2 9 0.5 1 0.5\n1 1 -1 1\n2 0\n"; }, true,
                {"Bad data in object: Body"}},
        BadCase{"material block out of range", [](SkelFile& f) { f.objects[0].material = 9; }, true,
                {"Bad data in object: Hips"}},
        BadCase{"second skin",
                [](SkelFile& f) {
                    // Object 3 already carries the skin, so a second skin record on object 2 is
                    // reported and the load goes on.
                    f.objects[2].skin = "Y\n0 1 0 1\n";
                },
                true, {"Error while assigning objSkin, already present! "}}),
    BadCaseName);

TEST(VRVarnCharacterFile, DroppedEntriesLeaveTheRestInPlace) {
    MessageRecorder messages;
    SkelFile f = SkeletonFixture();
    // A bone that names itself as its parent is hung on the root, which shows as -1 below.
    f.objects[2].parent = 2;  // hangs on the root instead
    // For vertex 0, bone 9 does not exist and only the pair with bone 1 at weight 0.5 stays.
    // Vertex 1 names bone -1 and keeps nothing. Vertex 2 has no pairs.
    f.objects[3].skin = "Y\n0 2 9 0.5 1 0.5\n1 1 -1 1\n2 0\n";
    // The first triangle names vertex 5: it goes with its texture triangle.
    f.objects[3].rawGroups = "NEWGROUP: 0\nI: 0 1 5 1\nTI: 2 2 2\nI: 0 1 2 1\nTI: 0 1 7\nENDGROUP\nNEWGROUP: 9\nENDGROUP\n";
    f.objects[3].faces = 2;
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    EXPECT_EQ(c->parents[2], -1);
    EXPECT_EQ(c->GetBone(2)->parent, c->rootBone.get());
    const VRVarnNewMeshSkin& skin = *c->Skin();
    ASSERT_EQ(skin.influences[0].count, 1);
    EXPECT_EQ(skin.influences[0].entries[0].bone, 1);
    EXPECT_FLOAT_EQ(skin.influences[0].entries[0].weight, 0.5f);  // not renormalised
    EXPECT_EQ(skin.influences[1].count, 0);
    const VRBoneMesh& body = c->boneMeshes[3];
    EXPECT_EQ(body.triangles, (std::vector<int32_t>{0, 1, 2}));
    // Its texture triangle's bad corner reads coordinate 0.
    EXPECT_EQ(body.textureIndexes, (std::vector<int32_t>{0, 1, 0}));
    // Group 9 of a four-material block takes the last.
    EXPECT_EQ(body.subsets[1].materialIndex, 4);
    // Body has several faults but warns only once, so there is one warning per object.
    EXPECT_EQ(messages.warnings(),
              (std::vector<std::string>{"Bad data in object: LeftShoulder", "Bad data in object: Body"}));
}

// Chains of bones longer than a tree may be deep are cut every 256 levels,
// the bone there hanging on the root with its subtree, whether the parents
// come before their children in the file or after them.
TEST(VRVarnCharacterFile, ChainsDeeperThanATreeGoAreCut) {
    for (const bool parentsFirst : {true, false}) {
        SCOPED_TRACE(parentsFirst);
        MessageRecorder messages;
        SkelFile f;
        f.materials = "MatCount: 0\nENDMATERIALS\n";
        // With 600 bones and a cut every kMostTreeDepth levels, the chain breaks twice: 256 + 256
        // + 88. That leaves three pieces on the root and produces two warnings.
        const int32_t n = 600;
        for (int32_t i = 0; i < n; ++i) {
            // Parents first: bone i hangs on i - 1 and bone 0 on the root. Otherwise bone i hangs
            // on i + 1 and the last bone hangs on the root, so the top of the chain is written
            // last.
            const int32_t parent = parentsFirst ? i - 1 : (i + 1 < n ? i + 1 : -1);
            f.objects.push_back(SegmentObject(("b" + std::to_string(i)).c_str(), parent, 0, 1, 0));
        }
        auto c = LoadSkeleton(f);
        ASSERT_TRUE(c->loaded);
        int32_t deepest = 0, onRoot = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t depth = 0;
            // Depth counts the bones on the way up and stops before the root itself.
            for (const VRBone* b = c->GetBone(i); b && !b->IsRoot(); b = b->parent) ++depth;
            deepest = std::max(deepest, depth);
            if (c->GetBone(i)->parent == c->rootBone.get()) ++onRoot;
        }
        EXPECT_EQ(deepest, kMostTreeDepth);
        EXPECT_EQ(onRoot, 3);  // the top of the chain, and the two cuts
        EXPECT_EQ(c->rootBone->ChildCount(), 3);
        EXPECT_EQ(messages.warnings().size(), 2u);
    }
}

TEST(VRVarnCharacterFile, ABlockClaimingMoreSubMaterialsThanWrittenKeepsTheObjects) {
    MessageRecorder messages;
    SkelFile f = SkeletonFixture();
    // The block claims 40 sub-materials while only four are written, yet the materials and the
    // objects after them are still read in full, with no warning.
    f.materials.replace(f.materials.find("NSubs: 4"), 8, "NSubs: 40");
    auto c = LoadSkeleton(f);
    ASSERT_TRUE(c->loaded);
    EXPECT_EQ(c->materialCount, 6);
    EXPECT_EQ(c->boneMeshes[3].vertexCount, 3);
    EXPECT_EQ(c->boneMeshes[3].subsets[1].materialIndex, 4);
    EXPECT_TRUE(messages.warnings().empty());
}

TEST(VRVarnCharacterFile, AnObjectOutOfOrderIsAnErrorAndTheLoadGoesOn) {
    MessageRecorder messages;
    SkelFile f = SkeletonFixture();
    // The object number written for entry 1 is wrong. The reader reports an error rather than a
    // warning, and the bone keeps its name and place.
    f.objects[1].number = 5;
    auto c = LoadSkeleton(f);
    EXPECT_TRUE(c->loaded);
    EXPECT_EQ(messages.errors(), std::vector<std::string>{"Oggetto errato "});
    EXPECT_STREQ(c->GetBone(1)->name, "Spine");
}

// Every cut of the file, and the file with bytes turned into others: each
// loads or not, and what loads holds together.
TEST(VRVarnCharacterFile, TruncatedAndGarbledFilesNeverBreakTheReader) {
    MessageRecorder messages;
    const std::string text = SkeletonFileText(SkeletonFixture());
    // Every third prefix length is loaded, from the empty text upward; some prefixes load and some
    // do not.
    for (size_t cut = 0; cut < text.size(); cut += 3) {
        auto c = LoadSkeletonText(text.substr(0, cut));
        for (int32_t i = 0; i < c->GetBoneCount(); ++i) {
            const VRBoneMesh& m = c->boneMeshes[size_t(i)];
            // A mesh from any prefix, loaded or not, may only contain triangle corners that index
            // its own vertices.
            for (int32_t v : m.triangles) ASSERT_TRUE(v >= 0 && v < m.vertexCount) << cut;
        }
    }
    const char garble[] = {'-', '9', '}', '{', ' ', '\n', 'x', '0'};
    for (size_t at = 0; at < text.size(); at += 5) {
        std::string g = text;
        // One byte at a time is replaced by a character from garble, chosen by its position.
        g[at] = garble[at % sizeof garble];
        auto c = LoadSkeletonText(g);
        // With drawOptions set to 0 nothing is drawn, so UpdateAndDraw can run here without GL.
        c->drawOptions = 0;
        // No expectations are made here: each garbled file only has to load and update without the
        // test failing.
        if (c->loaded) c->UpdateAndDraw(0, 0);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
