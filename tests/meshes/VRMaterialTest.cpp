// The material record: defaults, equality, partial copies, dumps, the
// texture-coordinate transform and the parameters and textures of its two
// layers. No GL needed: texture records are made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "meshes/VRMaterial.h"
#include "scene/EngineServices.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// Checks the material record without any GL context, building texture records by hand and reading
// their references counts. Scramble moves every field off its default and ExpectDefaults checks
// the defaults, so a test can scramble a record, run Init, CopyFrom, Restore or a resize, and see
// which fields came back. Each VRTexture starts with a references count of 1 for the test's own
// object, so the count after a step shows how many references the material still holds. The later
// tests trace the texture-coordinate transform and the parameter table with worked numbers.
std::vector<float> Four(const float* c) { return {c[0], c[1], c[2], c[3]}; }

// A record with every field away from its default.
void Scramble(VRMaterial& m, VRTexture* t) {
    // Each colour becomes 0.25, 0.375, 0.5, 0.625, so its alpha (0.625) also differs from the
    // default of 1 and copies of it can be told apart.
    for (float* c : {m.ambient, m.diffuse, m.specular, m.emission})
        for (int i = 0; i < 4; ++i) c[i] = 0.25f + 0.125f * i;
    m.shininess = 12;
    m.transparency = 0.5f;
    for (VRTextureTransform& l : m.layer) l = {{0.1f, 0.2f}, {3, 4}, {0.3f, 0.4f, 0.5f}};
    m.textureName = "a.png";
    m.secondTextureName = "b.png";
    m.name = "box_1";
    for (float& a : m.passAlpha) a = 0.5f;
    // Both layers hold the same texture at every level, which adds 2 * kMaterialTextureLevels
    // references, so tests can see them all dropped or all copied.
    for (int level = 0; level < kMaterialTextureLevels; ++level) {
        m.texture[level] = VRTextureRef(t);
        m.secondTexture[level] = VRTextureRef(t);
    }
    m.secondChannel = kMaterialSphereMapChannel;
    m.displayList = 7;
    m.displayListState = kMaterialListValid;
    m.recordedResult = 3;
    // Two diffuse keys and one opacity key, so copies and resets show in the key counts.
    m.diffuseKeys = {{0, 1, 0, 0}, {10, 0, 1, 0}};
    m.opacityKeys = {{0, 1}};
    // inUse is cleared so that the checks for it returning to 1 mean something.
    m.inUse = 0;
}

// Checks each field Scramble sets except name and recordedResult, which the callers check
// themselves where they matter; a texture level counts as default only when it holds nothing.
void ExpectDefaults(const VRMaterial& m) {
    EXPECT_EQ(Four(m.ambient), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(Four(m.diffuse), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(Four(m.specular), (std::vector<float>{0.05f, 0.05f, 0.05f, 1}));
    EXPECT_EQ(Four(m.emission), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(m.shininess, 0);
    EXPECT_EQ(m.transparency, 0);
    for (const VRTextureTransform& l : m.layer) {
        EXPECT_EQ(l.offset[0], 0);
        EXPECT_EQ(l.offset[1], 0);
        EXPECT_EQ(l.tiling[0], 1);
        EXPECT_EQ(l.tiling[1], 1);
        EXPECT_EQ(l.rotation[0] + l.rotation[1] + l.rotation[2], 0);
    }
    EXPECT_EQ(m.textureName, "");
    EXPECT_EQ(m.secondTextureName, "");
    EXPECT_EQ(Four(m.passAlpha), (std::vector<float>{1, 1, 1, 1}));
    for (int level = 0; level < kMaterialTextureLevels; ++level) {
        EXPECT_FALSE(m.texture[level].Held());
        EXPECT_FALSE(m.secondTexture[level].Held());
    }
    // The second layer's default channel is 5; CopyFrom keeps the target's and Restore puts it
    // back.
    EXPECT_EQ(m.secondChannel, 5);
    EXPECT_EQ(m.displayList, 0u);
    EXPECT_EQ(m.displayListState, kMaterialNoList);
    EXPECT_EQ(m.DiffuseKeyCount(), 0);
    EXPECT_EQ(m.OpacityKeyCount(), 0);
    EXPECT_EQ(m.inUse, 1);
}

}  // namespace

TEST(MaterialRecord, NewAndReinitialisedRecordsHoldTheDefaults) {
    VRMaterial fresh;
    ExpectDefaults(fresh);
    EXPECT_EQ(fresh.name, "");

    VRTexture t;
    VRMaterial used;
    Scramble(used, &t);
    // Init on a used record resets the fields and also releases the texture references it held.
    used.Init();
    ExpectDefaults(used);
    EXPECT_EQ(used.name, "box_1");  // the readers' name stays
    EXPECT_EQ(t.references, 1);        // the texture references went
}

TEST(MaterialRecord, EqualsComparesColoursShininessAndTransparency) {
    struct Row {
        const char* change;
        std::function<void(VRMaterial&)> apply;
        bool equal;
    };
    VRTexture t;
    // Each row changes one field of b against a fresh a, and Equals must give the same answer both
    // ways. The rows show that it ignores the alpha, textures, tiling and texture names, and that
    // it compares shininess, transparency and the colours' red, green and blue.
    const Row rows[] = {
        {"nothing", [](VRMaterial&) {}, true},
        {"an alpha", [](VRMaterial& m) { m.diffuse[3] = 0.2f; }, true},
        {"a texture", [&t](VRMaterial& m) { m.SetLayerTexture(0, &t); }, true},
        {"a tiling", [](VRMaterial& m) { m.layer[1].tiling[0] = 2; }, true},
        {"a name", [](VRMaterial& m) { m.textureName = "x.png"; }, true},
        {"the shininess", [](VRMaterial& m) { m.shininess = 1; }, false},
        {"the transparency", [](VRMaterial& m) { m.transparency = 0.1f; }, false},
        {"an ambient blue", [](VRMaterial& m) { m.ambient[2] = 0.4f; }, false},
        {"an emission red", [](VRMaterial& m) { m.emission[0] = 0.4f; }, false},
    };
    for (const Row& row : rows) {
        VRMaterial a, b;
        row.apply(b);
        EXPECT_EQ(a.Equals(b), row.equal) << row.change;
        EXPECT_EQ(b.Equals(a), row.equal) << row.change;
    }
}

TEST(MaterialRecord, CopyFromKeepsTheTargetsKeysChannelFlagAndName) {
    VRTexture t;
    VRMaterial source;
    Scramble(source, &t);
    VRMaterial target;
    target.diffuseKeys = {{5, 0.1f, 0.2f, 0.3f}};
    target.name = "mine";
    // CopyFrom takes the colours with their alpha, both layers, the pass alphas, the texture
    // names, the texture references and the display-list fields. It keeps the target's keys,
    // second channel, inUse flag and name.
    target.CopyFrom(source);

    EXPECT_TRUE(target.Equals(source));
    EXPECT_EQ(Four(target.diffuse), Four(source.diffuse));  // with the alpha
    EXPECT_EQ(target.layer[1].rotation[2], 0.5f);
    EXPECT_EQ(target.layer[0].offset[1], 0.2f);
    EXPECT_EQ(Four(target.passAlpha), Four(source.passAlpha));
    EXPECT_EQ(target.textureName, "a.png");
    EXPECT_EQ(target.secondTextureName, "b.png");
    // The same texture pointer as the source; the references count is not checked here.
    EXPECT_EQ(target.texture[3].Get(), &t);
    EXPECT_EQ(target.secondTexture[0].Get(), &t);
    EXPECT_EQ(target.displayList, 7u);
    EXPECT_EQ(target.displayListState, kMaterialListValid);
    EXPECT_EQ(target.recordedResult, 3);

    // The target's single key at time 5 survives, and the source's opacity key was not taken.
    EXPECT_EQ(target.DiffuseKeyCount(), 1);
    EXPECT_EQ(target.diffuseKeys[0][0], 5);
    EXPECT_EQ(target.OpacityKeyCount(), 0);
    // Scramble put the source on the sphere-map channel; the target keeps its own.
    EXPECT_EQ(target.secondChannel, kMaterialDefaultChannel);
    EXPECT_EQ(target.inUse, 1);
    EXPECT_EQ(target.name, "mine");
}

TEST(MaterialRecord, NamesStopAtTheirFirstZeroAndAtTheNameSize) {
    // longest is one under kMaterialNameSize, the longest name kept whole; two more characters get
    // cut back to it.
    const std::string longest(kMaterialNameSize - 1, 'x');
    struct Row {
        std::string given, kept;
    };
    // The second row is 16 bytes long, so its zero lies inside the string and only the part before
    // it is kept; the empty row must replace "before" with nothing.
    const Row rows[] = {{"wall.png", "wall.png"},
                        {std::string("wall.png\0old.png", 16), "wall.png"},
                        {longest, longest},
                        {longest + "yz", longest},
                        {"", ""}};
    for (const Row& r : rows) {
        std::string name = "before";
        // Each row starts from "before" and must end with exactly the kept text, so the name is
        // overwritten, not appended to.
        SetMaterialName(name, r.given);
        EXPECT_EQ(name, r.kept) << r.given.size();
    }
}

TEST(MaterialRecord, DumpIs72BytesAndRestoresOverDefaults) {
    VRTexture t;
    VRMaterial source;
    Scramble(source, &t);
    // An emission over 1 and a negative shininess go out as given, which shows the dump does not
    // clamp.
    source.emission[0] = 2;
    source.shininess = -3;
    std::stringstream stream;
    ASSERT_TRUE(source.Dump(stream));
    const std::string bytes = stream.str();
    // 72 bytes are 18 four-byte floats: four colours of four words (0 to 15), then shininess (16)
    // and transparency (17). Word 12 is therefore emission red.
    ASSERT_EQ(bytes.size(), 72u);
    // Reads float word i straight from the bytes, which matches the dump only on a little-endian
    // host.
    auto word = [&bytes](int i) {
        float f;
        std::memcpy(&f, bytes.data() + 4 * i, 4);
        return f;
    };
    // Colours first, then shininess and transparency; little-endian words.
    EXPECT_EQ(word(12), 2.0f);
    EXPECT_EQ(word(16), -3.0f);
    EXPECT_EQ(word(17), 0.5f);
    // Bytes 64 to 67 are word 16, compared raw, so the byte order of the dump is pinned and not
    // only the value read back on this host.
    EXPECT_EQ(bytes.substr(64, 4), std::string("\x00\x00\x40\xC0", 4));

    VRMaterial restored;
    // Restoring into a scrambled record shows that Restore resets every field it doesn't read.
    Scramble(restored, &t);
    // The stringstream's read position is still at its start after the writes, so Restore reads
    // the same 72 bytes.
    ASSERT_TRUE(restored.Restore(stream));
    EXPECT_TRUE(restored.Equals(source));
    EXPECT_EQ(Four(restored.specular), Four(source.specular));
    EXPECT_EQ(restored.transparency, 0.5f);
    // Everything else is back at the defaults.
    EXPECT_FALSE(restored.texture[0].Held());
    EXPECT_EQ(restored.layer[0].tiling[0], 1);
    EXPECT_EQ(restored.passAlpha[2], 1);
    EXPECT_EQ(restored.secondChannel, 5);
    EXPECT_EQ(restored.DiffuseKeyCount(), 0);
    EXPECT_EQ(restored.displayListState, kMaterialNoList);
    EXPECT_EQ(restored.inUse, 1);

    // A dump cut short restores nothing.
    std::stringstream cut(bytes.substr(0, 71));
    VRMaterial kept;
    kept.shininess = 9;
    // 71 bytes fall one short, so Restore fails and changes nothing: shininess stays 9 and ambient
    // stays at its default 0.5.
    EXPECT_FALSE(kept.Restore(cut));
    EXPECT_EQ(kept.shininess, 9);
    EXPECT_EQ(kept.ambient[0], 0.5f);
}

TEST(MaterialRecord, TransformTexCoordRotatesThenTiles) {
    // pi/2 radians.
    const float halfTurn = 1.5707963267948966f;
    struct Row {
        const char* what;
        std::function<void(VRMaterial&)> set;
        uint8_t layer;
        float u, v, expectU, expectV;
    };
    // Worked rows: tiling 2 about the centre sends u 0.75 to (0.75 - 0.5) * 2 + 0.5 = 1 and v 0.25
    // to 0. An offset is subtracted, so 0.3 - 0.1 = 0.2. With v tiling 3 and offset 0.1, v becomes
    // (0.5 - 0.1 - 0.5) * 3 + 0.5 = 0.2. A layer argument other than 0, such as 7, uses layer 1.
    const Row rows[] = {
        {"tiling 2 2", [](VRMaterial& m) { m.layer[0].tiling[0] = m.layer[0].tiling[1] = 2; }, 0, 0.75f, 0.25f, 1, 0},
        {"tiling keeps the centre", [](VRMaterial& m) { m.layer[0].tiling[0] = m.layer[0].tiling[1] = 2; }, 0, 0.5f,
         0.5f, 0.5f, 0.5f},
        {"offset in u", [](VRMaterial& m) { m.layer[0].offset[0] = 0.1f; }, 0, 0.3f, 0.7f, 0.2f, 0.7f},
        {"offset in tiled units", [](VRMaterial& m) { m.layer[0] = {{0, 0.1f}, {1, 3}, {0, 0, 0}}; }, 0, 0.5f, 0.5f,
         0.5f, 0.2f},
        {"layer 1 ignores layer 0", [](VRMaterial& m) { m.layer[0].tiling[0] = 2; }, 1, 0.75f, 0.25f, 0.75f, 0.25f},
        {"layer 1 uses its own", [](VRMaterial& m) { m.layer[1].offset[0] = 0.1f; }, 7, 0.3f, 0.3f, 0.2f, 0.3f},
        {"turn about z", [=](VRMaterial& m) { m.layer[0].rotation[2] = halfTurn; }, 0, 1, 0.5f, 0.5f, 1},
        // The point lies half a unit behind the plane: a turn about x moves
        // even the centre.
        {"turn about x", [=](VRMaterial& m) { m.layer[0].rotation[0] = halfTurn; }, 0, 0.5f, 0.5f, 0.5f, 1},
        {"turn then tile", [=](VRMaterial& m) { m.layer[1] = {{0, 0}, {2, 1}, {0, 0, halfTurn}}; }, 1, 0.5f, 0.75f,
         0, 0.5f},
    };
    // Rotation is about the centre and comes before tiling. Turning (1, 0.5) by halfTurn about z
    // gives (0.5, 1). About x, the point sits at (0, 0, -0.5) from the centre and moves to v = 1.
    // In the last row (0.5, 0.75) turns to u = 0.25, and tiling 2 then gives (0.25 - 0.5) * 2 +
    // 0.5 = 0.
    for (const Row& row : rows) {
        VRMaterial m;
        row.set(m);
        float u = row.u, v = row.v;
        // u and v are changed in place, and the layer argument chooses which transform applies.
        m.TransformTexCoord(u, v, row.layer);
        EXPECT_NEAR(u, row.expectU, 1e-6) << row.what;
        EXPECT_NEAR(v, row.expectV, 1e-6) << row.what;
    }
}

TEST(MaterialRecord, TextureParamsNameEightValuesPerLayer) {
    VRMaterial m;
    for (int layer : {0, 1}) {
        const VRTextureTransform& l = m.layer[layer];
        // A layer's eight parameters in index order: offset u and v, tiling u and v, three
        // rotation angles, then that layer's pass alpha.
        const float* expected[kTextureParamCount] = {&l.offset[0], &l.offset[1], &l.tiling[0], &l.tiling[1],
                                                     &l.rotation[0], &l.rotation[1], &l.rotation[2],
                                                     &m.passAlpha[layer]};
        for (int i = 0; i < kTextureParamCount; ++i) EXPECT_EQ(m.TextureParam(layer, i), expected[i]) << layer << i;
        // Indexes outside 0 to kTextureParamCount - 1 give null, the only sign of a bad index.
        EXPECT_EQ(m.TextureParam(layer, -1), nullptr);
        EXPECT_EQ(m.TextureParam(layer, 8), nullptr);
    }
    EXPECT_EQ(m.TextureParam(5, 7), &m.passAlpha[1]);  // any other layer is the second
}

// A layer's texture replaces its level-of-detail copies; a record removed
// from its manager reads as none, while the material keeps its memory.
TEST(MaterialRecord, LayerTexturesFollowTheirRecords) {
    // Allocated on the heap because the material's last release, not the end of a scope, lets it
    // go.
    auto* t = new VRTexture();
    VRTexture copy;
    VRMaterial m;
    // Levels 1 and up of the second layer hold copy, so the test can see SetLayerTexture drop
    // them.
    for (int level = 1; level < kMaterialTextureLevels; ++level) m.secondTexture[level] = VRTextureRef(&copy);
    m.SetLayerTexture(1, t);
    EXPECT_EQ(m.LayerTexture(1), t);
    EXPECT_EQ(m.LayerTexture(0), nullptr);
    // Setting a layer's texture leaves its other levels empty.
    for (int level = 1; level < kMaterialTextureLevels; ++level) EXPECT_FALSE(m.secondTexture[level].Held());

    // The texture is marked removed and its owner gives it up; LayerTexture then reports null
    // although the material still holds a reference.
    t->removed = true;
    VRTextureRelease(t);  // the owner lets it go; the material holds it still
    EXPECT_EQ(m.LayerTexture(1), nullptr);
    m.SetLayerTexture(1, nullptr);  // frees the record
    // copy is back to its own single reference, so all of its level references went when layer 1
    // was set.
    EXPECT_EQ(copy.references, 1);
}

TEST(MaterialRecord, FreeAndResizeLeaveNoKeysBehind) {
    VRMaterial m;
    m.diffuseKeys = {{0, 1, 1, 1}};
    m.opacityKeys = {{0, 1}, {5, 0}};
    // Free drops both key lists, and the counts follow the vectors.
    m.Free();
    EXPECT_EQ(m.DiffuseKeyCount(), 0);  // no count without its keys
    EXPECT_EQ(m.OpacityKeyCount(), 0);

    VRTexture t;
    // Growing from null makes a fresh array of two records.
    VRMaterial* materials = ResizeMaterialArray<VRMaterial>(nullptr, 2);
    materials[1].opacityKeys = {{0, 0.5f}};
    materials[1].SetLayerTexture(0, &t);
    materials[1].name = "part_1";
    // Growing to three keeps element 1's keys, texture and name. A texture count of 2 (the test's
    // own plus one) shows the move neither added nor dropped a reference.
    materials = ResizeMaterialArray(materials, 3);
    EXPECT_EQ(materials[1].OpacityKeyCount(), 1);
    EXPECT_EQ(materials[1].opacityKeys[0][1], 0.5f);
    EXPECT_EQ(materials[1].LayerTexture(0), &t);
    EXPECT_EQ(materials[1].name, "part_1");
    EXPECT_EQ(t.references, 2);
    // The element added by the resize starts at the defaults.
    ExpectDefaults(materials[2]);
    // Size 0 returns null and releases the elements' references, so the count falls back to 1.
    EXPECT_EQ(ResizeMaterialArray(materials, 0), nullptr);
    EXPECT_EQ(t.references, 1);
}

}  // namespace QEM_UNITY_ID
}  // namespace
