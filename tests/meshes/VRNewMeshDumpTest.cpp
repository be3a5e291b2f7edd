// Mesh dumps: the byte layout of the mesh, subset and box blocks, round
// trips, and restores of short, forged and inconsistent blocks, which must
// leave the mesh as it was.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"
#include "support/GlWindowFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace meshtest;

namespace {

// Dumps m into a string. EXPECT_TRUE records a failure when Dump reports an error, but whatever
// bytes were written are still returned, so a size check can still show what went out.
std::string DumpOf(const VRNewMesh& m, uint8_t withMaterials) {
    std::ostringstream out;
    EXPECT_TRUE(m.Dump(out, withMaterials));
    return out.str();
}

// A stream that cannot seek, as a pipe: it cannot tell how much it holds.
class OneWayBuffer : public std::streambuf {
public:
    // The get area points into m_bytes, which the buffer owns, so every read stays inside live
    // storage. Only setg is set and no seek member is overridden, so std::streambuf's default
    // seekoff and seekpos fail. A reader therefore cannot learn how many bytes remain by seeking
    // to the end.
    explicit OneWayBuffer(std::string bytes) : m_bytes(std::move(bytes)) {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

private:
    std::string m_bytes;
};

// Feeds the same bytes to Restore through either a seekable istringstream or a OneWayBuffer.
// Callers loop over both, so a refusal that works only when the stream length is known would show
// up as a failure.
bool RestoreFrom(VRNewMesh& m, const std::string& bytes, uint8_t withMaterials, bool seekable = true) {
    if (seekable) {
        std::istringstream in(bytes);
        return m.Restore(in, withMaterials);
    }
    OneWayBuffer buffer(bytes);
    std::istream in(&buffer);
    return m.Restore(in, withMaterials);
}

// Reads the 4 bytes at at as a native int32 through memcpy, which is fine at unaligned offsets.
// The subset block puts words at odd offsets such as 49 and 99.
int32_t WordAt(const std::string& d, size_t at) {
    int32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
float FloatAt(const std::string& d, size_t at) {
    float v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
// Overwrites one word in place, so a good dump can be turned into a forged one without changing
// its length.
void PutWord(std::string& d, size_t at, int32_t v) { std::memcpy(&d[at], &v, 4); }

// Writes two lowercase hex digits per byte, high nibble first; byte 0x3f becomes "3f". Comparing
// hex strings makes a failed byte comparison print readably.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ASSERT_EQ inside a void helper returns only from the helper. A failed SetGeometry is reported,
// but the calling test goes on.
void Build(VRNewMesh& m, const Geometry& g) { ASSERT_EQ(m.SetGeometry(g.View()), 0); }

// Offsets in the dump of Triangle() with materials.
constexpr size_t kV = 0, kT = 76, kM = 104, kTi = 180, kK = 196, kS = 224, kSubset = 228, kF = 380, kQ = 393,
                 kKAgain = 397, kForcedFlag = 405, kSeparate = 409;

}  // namespace

// Sizes traced: the empty mesh is 94 bytes with flag 0 and 98 with flag 1, because the M count
// word is then written. One default material adds its 72-byte record (98 + 72 = 170). Without
// materials the triangle loses 4 + 72 = 76 bytes (410 - 76 = 334).
TEST(VRNewMeshDumpTest, SizesFollowTheCountsAndTheMaterialsFlag) {
    VRNewMesh empty, emptyWithMaterial, triangle;
    emptyWithMaterial.materials = std::make_shared<VRMaterialArray>(1);
    Build(triangle, Triangle());
    const struct {
        const VRNewMesh* mesh;
        uint8_t flag;
        size_t size;
    } cases[] = {
        {&empty, 0, 94},   {&empty, 1, 98},     {&emptyWithMaterial, 1, 170}, {&emptyWithMaterial, 0, 94},
        {&emptyWithMaterial, 2, 94},  // only a flag of exactly 1 writes materials
        {&triangle, 1, 410}, {&triangle, 0, 334},
    };
    for (const auto& c : cases) EXPECT_EQ(DumpOf(*c.mesh, c.flag).size(), c.size) << int(c.flag);
}

// The golden bytes follow the empty dump field by field: six zero count words, a 28-byte zero box,
// four modulation floats of 1, and then the trailing words and flags. In total 24 + 28 + 16 + 12 +
// 1 + 16 + 1 = 98 bytes, as in the sizes test.
TEST(VRNewMeshDumpTest, EmptyMeshDumpsItsResetValues) {
    const std::string counts(24, '\0');  // V, T, M, Ti, K, S
    const std::string box(28, '\0');
    std::string golden = counts + box;
    for (int i = 0; i < 4; ++i) golden += std::string("\x00\x00\x80\x3f", 4);  // modulation 1
    golden += std::string("\0\0\0\0", 4) + std::string("\4\0\0\0", 4) + std::string("\0\0\0\0", 4);  // F, 4, normals
    golden += std::string("\1", 1);                                    // smoothing-groups flag
    golden += std::string(16, '\0') + std::string(1, '\0');            // Q, K, draw state, forced, separate
    VRNewMesh m;
    EXPECT_EQ(Hex(DumpOf(m, 1)), Hex(golden));
}

// Traced layout: V at 0, then 3 positions and 3 normals of 12 bytes each (4 + 36 + 36 = 76). T is
// at 76, with the triangle's 3 indexes at 80 and its face normal at 92. M is at 104, with one
// 72-byte material from 108 to 180. Ti is at 180 with 3 texture indexes, and K at 196 with 3
// two-float coordinates ending at 224. S is at 224 and the subset block starts at 228. Then come
// the box, modulation and trailing words, up to the separate byte at 409.
TEST(VRNewMeshDumpTest, TriangleMeshLaysOutItsItemsInOrder) {
    VRNewMesh m;
    Build(m, Triangle());
    const std::string d = DumpOf(m, 1);
    ASSERT_EQ(d.size(), 410u);
    const struct {
        size_t at;
        int32_t word;
    } words[] = {{kV, 3},           {4 + 4, 0},         {kT, 1},    {80 + 8, 2},     {kM, 1},
                 {kTi, 1},          {kK, 3},            {kS, 1},    {kSubset + 4, -1}, {kSubset + 99, 0x0901},
                 {kF, 1},           {384, 4},           {388, 1},   {kQ, 0},         {kKAgain, 3},
                 {kForcedFlag, 0}};
    // Each mismatch reports its offset, so a field that has shifted can be found in the layout.
    for (const auto& w : words) EXPECT_EQ(WordAt(d, w.at), w.word) << "at " << w.at;
    EXPECT_EQ(FloatAt(d, 4 + 12), 1.0f);         // second vertex x
    EXPECT_EQ(FloatAt(d, 40 + 8), 1.0f);         // first normal z
    EXPECT_EQ(FloatAt(d, 92 + 8), 1.0f);         // face normal z
    EXPECT_EQ(FloatAt(d, 108), 0.5f);            // ambient red
    EXPECT_EQ(FloatAt(d, 108 + 64), 0.0f);       // shininess
    EXPECT_EQ(FloatAt(d, 200 + 20), 1.0f);       // third texture coordinate v
    EXPECT_EQ(d[kSubset + 48], 1);               // visible
    EXPECT_EQ(d[392], 0);                        // smoothing-groups flag
    EXPECT_EQ(FloatAt(d, 336), 1.0f);            // mesh box max x
    EXPECT_EQ(FloatAt(d, 364 + 12), 1.0f);       // modulation alpha
    EXPECT_EQ(d[kSeparate], 0);
}

// Checks one subset block alone. A single visible byte at 48 pushes pixel size to 49; then come
// twoCoordinateSets at 53, the forced flag at 54, and a 28-byte box at 55 (max, min, then radius
// at 79). Modulation follows at 83, front face at 99 and doubleSided at 103.
TEST(VRNewMeshDumpTest, SubsetBlockHasItsBytesAtUnalignedOffsets) {
    VRMaterial forcedColour;
    forcedColour.ambient[0] = 0.25f;
    VRMeshSubset s;
    s.materialIndex = 2;
    s.triangleCount = 5;
    s.wrapMode = kWrapClampS;
    s.displayList = 7;
    s.secondDisplayList = 8;
    s.visible = 0;
    s.pixelSize = 33;
    s.twoCoordinateSets = 1;
    s.box = std::make_unique<VRBoundingBox>();
    s.box->max[0] = 2.0f;
    s.box->radius = 3.0f;
    s.modulation[3] = 0.5f;
    s.frontFace = kSubsetFrontCW;
    s.doubleSided = 1;
    s.description = "Arm@Body";

    const auto dump = [](const VRMeshSubset& r) {
        std::ostringstream out;
        EXPECT_TRUE(r.Dump(out));
        return out.str();
    };
    std::string d = dump(s);
    ASSERT_EQ(d.size(), kSubsetDumpSize);
    EXPECT_EQ(WordAt(d, 0), 2);
    EXPECT_EQ(WordAt(d, 36), kWrapClampS);
    EXPECT_EQ(WordAt(d, 40), 7);
    EXPECT_EQ(d[48], 0);
    EXPECT_EQ(WordAt(d, 49), 33);
    EXPECT_EQ(d[53], 1);
    EXPECT_EQ(d[54], 0);
    EXPECT_EQ(FloatAt(d, 55), 2.0f);
    EXPECT_EQ(FloatAt(d, 79), 3.0f);
    EXPECT_EQ(FloatAt(d, 83 + 12), 0.5f);
    EXPECT_EQ(WordAt(d, 99), kSubsetFrontCW);
    EXPECT_EQ(d[103], 1);

    // A forced flag of 1 with nothing to write goes out as 0.
    s.forced = 1;
    // With forced set but no forcedMaterial, the block keeps its base size and writes a 0 flag.
    // Once a material is set, the flag goes out as 1 and its 72-byte record sits at 99. Front face
    // moves to 171 and doubleSided to 175.
    EXPECT_EQ(dump(s).size(), kSubsetDumpSize);
    s.forcedMaterial = &forcedColour;
    d = dump(s);
    ASSERT_EQ(d.size(), kSubsetDumpSize + 72);
    EXPECT_EQ(d[54], 1);
    EXPECT_EQ(FloatAt(d, 99), 0.25f);
    EXPECT_EQ(WordAt(d, 171), kSubsetFrontCW);
    EXPECT_EQ(d[175], 1);

    // Read back: the forced material read past and dropped, no list names,
    // no strings, a box of its own.
    std::istringstream in(d + "tail");
    VRMeshSubset r;
    // description is set first, so the later check shows Restore clears strings rather than
    // leaving old ones.
    r.description = "old";
    ASSERT_TRUE(r.Restore(in));
    EXPECT_EQ(in.tellg(), std::streampos(176));
    EXPECT_EQ(r.materialIndex, 2);
    EXPECT_EQ(r.triangleCount, 5);
    EXPECT_EQ(r.displayList + r.secondDisplayList, 0u);
    EXPECT_EQ(r.visible, 0);
    EXPECT_EQ(r.pixelSize, 33);
    EXPECT_EQ(r.twoCoordinateSets, 1);
    EXPECT_EQ(r.forced, 0);
    EXPECT_EQ(r.forcedMaterial, nullptr);
    ASSERT_TRUE(r.box);
    EXPECT_EQ(r.box->max[0], 2.0f);
    EXPECT_EQ(r.modulation[3], 0.5f);
    EXPECT_EQ(r.frontFace, kSubsetFrontCW);
    EXPECT_EQ(r.doubleSided, 1);
    EXPECT_FALSE(r.description || r.url || r.userProperties);

    // Short blocks leave the record as it was.
    for (size_t n : {size_t(0), size_t(50), size_t(103), size_t(175)}) {
        // The cuts are: nothing at all, inside the pixel-size word, just before doubleSided, and
        // one byte short of a block carrying a forced material. Each must fail with materialIndex
        // still 9 and no box made.
        std::istringstream shortIn(d.substr(0, n));
        VRMeshSubset kept;
        kept.materialIndex = 9;
        EXPECT_FALSE(kept.Restore(shortIn)) << n;
        EXPECT_EQ(kept.materialIndex, 9);
        EXPECT_FALSE(kept.box);
    }
}

TEST(VRNewMeshDumpTest, DumpWritesWhatTheMeshLacksAsZeros) {
    VRNewMesh m;
    Build(m, Triangle());
    // Normals through indexes: fewer normals than vertices.
    m.vertexNormals = {0, 1, 0};
    m.vertexNormalCount = 1;
    m.normalIndexes = {0, 0, 0};
    m.separateNormalIndexes = 1;
    m.subsets[0].box.reset();
    const std::string d = DumpOf(m, 1);
    ASSERT_EQ(d.size(), 410u);
    EXPECT_EQ(FloatAt(d, 40 + 4), 1.0f);
    for (size_t at = 40 + 12; at < 76; at += 4) EXPECT_EQ(FloatAt(d, at), 0.0f) << at;
    for (size_t at = kSubset + 55; at < kSubset + 83; at += 4) EXPECT_EQ(FloatAt(d, at), 0.0f) << at;
    EXPECT_EQ(d[kSeparate], 0);
}

// Sets non-default subset, material, mesh-modulation, translucent and draw-state values, so the
// round trip covers fields that a fresh mesh would hold at their reset values.
TEST(VRNewMeshDumpTest, RoundTripGivesTheMeshBack) {
    VRNewMesh m;
    Build(m, TwoSubsets());
    VRMeshSubset& s = m.subsets[1];
    s.visible = 0;
    s.frontFace = kSubsetFrontCW;
    s.doubleSided = 1;
    s.wrapMode = kWrapClampT;
    s.pixelSize = 17;
    s.modulation[3] = 0.5f;
    m.modulation[3] = 0.25f;
    VRMaterial& mat = *m.Material(1);
    mat.diffuse[0] = 0.75f;
    mat.specular[2] = 0.125f;
    mat.emission[1] = 0.5f;
    mat.shininess = 64.0f;
    mat.transparency = 0.5f;
    m.translucent[1] = 1;
    m.drawState = 1;
    const std::string d = DumpOf(m, 1);

    VRNewMesh r;
    // The restore targets a fresh mesh, so every checked value must come from the bytes.
    ASSERT_TRUE(RestoreFrom(r, d, 1));
    EXPECT_EQ(r.vertexCount, 4);
    EXPECT_EQ(r.triangleCount, 2);
    EXPECT_EQ(r.texCoordCount, 4);
    EXPECT_EQ(r.textureIndexCount, 2);
    EXPECT_EQ(r.vertexNormalCount, 4);
    EXPECT_EQ(r.positions, m.positions);
    EXPECT_EQ(r.vertexNormals, m.vertexNormals);
    EXPECT_EQ(r.triangles, m.triangles);
    EXPECT_EQ(r.faceNormals, m.faceNormals);
    EXPECT_EQ(r.textureIndexes, m.textureIndexes);
    EXPECT_EQ(r.texCoords, m.texCoords);
    EXPECT_EQ(r.translucent, m.translucent);
    ASSERT_EQ(r.SubsetCount(), 2);
    ASSERT_EQ(r.MaterialCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const VRMeshSubset &a = m.subsets[size_t(i)], &b = r.subsets[size_t(i)];
        EXPECT_EQ(b.materialIndex, a.materialIndex);
        EXPECT_EQ(b.firstIndex, a.firstIndex);
        EXPECT_EQ(b.triangleCount, a.triangleCount);
        EXPECT_EQ(b.firstTextureIndex, a.firstTextureIndex);
        EXPECT_EQ(b.textureTriangleCount, a.textureTriangleCount);
        EXPECT_EQ(b.visible, a.visible);
        EXPECT_EQ(b.frontFace, a.frontFace);
        EXPECT_EQ(b.doubleSided, a.doubleSided);
        EXPECT_EQ(b.wrapMode, a.wrapMode);
        EXPECT_EQ(b.pixelSize, a.pixelSize);
        EXPECT_EQ(std::vector<float>(b.modulation, b.modulation + 4), std::vector<float>(a.modulation, a.modulation + 4));
        ASSERT_TRUE(b.box);
        EXPECT_EQ(std::vector<float>(b.box->max, b.box->max + 3), std::vector<float>(a.box->max, a.box->max + 3));
        EXPECT_EQ(std::vector<float>(b.box->min, b.box->min + 3), std::vector<float>(a.box->min, a.box->min + 3));
        EXPECT_EQ(b.box->radius, a.box->radius);
        EXPECT_FALSE(b.description);  // strings are not stored
        EXPECT_TRUE(r.Material(i)->Equals(*m.Material(i)));
    }
    EXPECT_EQ(r.Material(1)->diffuse[0], 0.75f);
    EXPECT_EQ(r.Material(1)->transparency, 0.5f);
    EXPECT_EQ(r.modulation[3], 0.25f);
    EXPECT_EQ(r.box.max[1], 3.0f);
    EXPECT_EQ(r.box.min[0], -2.0f);
    EXPECT_EQ(r.sphereRadius, m.sphereRadius);
    EXPECT_EQ(r.frameCount, 1);
    EXPECT_EQ(r.drawState, 1);
    // The restored mesh dumps the same bytes, with materials or without.
    EXPECT_EQ(Hex(DumpOf(r, 1)), Hex(d));
    EXPECT_EQ(Hex(DumpOf(r, 0)), Hex(DumpOf(m, 0)));
}

// A dump without materials, restored with flag 0, keeps the receiving mesh's own material array.
// Subset indexes are fitted to that array.
TEST(VRNewMeshDumpTest, RestoreWithoutMaterialsKeepsTheMeshMaterials) {
    VRNewMesh source;
    Build(source, TwoSubsets());  // subsets name materials 0 and 1
    const std::string d = DumpOf(source, 0);

    VRNewMesh three;
    three.materials = std::make_shared<VRMaterialArray>(3);
    const auto kept = three.materials;
    ASSERT_TRUE(RestoreFrom(three, d, 0));
    // The check is on the same shared_ptr, not an equal copy.
    EXPECT_EQ(three.materials, kept);
    EXPECT_EQ(three.subsets[1].materialIndex, 1);

    VRNewMesh one;
    one.materials = std::make_shared<VRMaterialArray>(1);
    ASSERT_TRUE(RestoreFrom(one, d, 0));
    EXPECT_EQ(one.MaterialCount(), 1);
    EXPECT_EQ(one.subsets[1].materialIndex, 0);  // the one it lacks

    VRNewMesh none;
    ASSERT_TRUE(RestoreFrom(none, d, 0));
    EXPECT_EQ(none.MaterialCount(), 1);  // a default record made for the subsets
    EXPECT_EQ(none.subsets[0].materialIndex, 0);
    EXPECT_EQ(none.subsets[1].materialIndex, 0);

    VRNewMesh emptySource, stillNone;
    // A source with no subsets needs no material, so none is created.
    ASSERT_TRUE(RestoreFrom(stillNone, DumpOf(emptySource, 0), 0));
    EXPECT_EQ(stillNone.MaterialCount(), 0);  // no subsets, nothing needed
}

namespace {

// A used mesh: a restore that fails must leave every byte of it as it was.
struct UsedMesh {
    VRNewMesh mesh;
    std::string before;
    // Kept to check afterwards that the mesh still holds the very same array, not a replacement.
    std::shared_ptr<VRMaterialArray> materials;
    // Quad geometry plus 12 colour floats (4 RGB colours). The dump does not carry the colours, so
    // ExpectUnchanged checks them apart from the bytes.
    UsedMesh() {
        EXPECT_EQ(mesh.SetGeometry(Quad().View()), 0);
        mesh.colours.assign(12, 0.5f);
        mesh.colourCount = 4;
        materials = mesh.materials;
        before = DumpOf(mesh, 1);
    }
    // The byte comparison covers what the dump holds. The subset name and the colours are not in
    // it, so they are checked directly.
    void ExpectUnchanged(const std::string& what) {
        EXPECT_EQ(Hex(DumpOf(mesh, 1)), Hex(before)) << what;
        EXPECT_EQ(mesh.materials, materials) << what;
        EXPECT_STREQ(mesh.subsets[0].Name(), "Quad") << what;
        EXPECT_EQ(mesh.colours.size(), 12u) << what;
    }
};

}  // namespace

// Every proper prefix of three dumps must be refused, on both stream kinds. The dumps are the
// triangle with and without materials, and two subsets where subset 0's block carries a forced
// material record.
TEST(VRNewMeshDumpTest, EveryTruncationIsRefused) {
    VRNewMesh triangle, two;
    Build(triangle, Triangle());
    Build(two, TwoSubsets());
    two.subsets[0].forced = 1;  // a subset block with its material
    two.subsets[0].forcedMaterial = two.Material(1);
    const struct {
        std::string bytes;
        uint8_t flag;
    } dumps[] = {{DumpOf(triangle, 1), 1}, {DumpOf(triangle, 0), 0}, {DumpOf(two, 1), 1}};
    UsedMesh used;
    for (const auto& d : dumps) {
        for (bool seekable : {true, false}) {
            for (size_t n = 0; n < d.bytes.size(); ++n) {
                EXPECT_FALSE(RestoreFrom(used.mesh, d.bytes.substr(0, n), d.flag, seekable)) << n;
                // Stops at the first failure, so a broken check does not print one failure per
                // byte of every dump.
                if (HasFailure()) return;
            }
            used.ExpectUnchanged("truncated");
            VRNewMesh whole;
            // Restoring the whole dump must succeed. This shows that the prefixes were refused for
            // being short, not for bad content.
            EXPECT_TRUE(RestoreFrom(whole, d.bytes, d.flag, seekable));
        }
    }
}

// Each count word is forged to -1, INT_MAX or INT_MIN. The non-seekable stream means the refusal
// cannot rest on comparing a count with the bytes left.
TEST(VRNewMeshDumpTest, AbsurdCountsAreRefused) {
    VRNewMesh m;
    Build(m, Triangle());
    const std::string good = DumpOf(m, 1);
    const struct {
        size_t at;
        const char* name;
    } counts[] = {{kV, "V"}, {kT, "T"}, {kM, "M"}, {kTi, "Ti"}, {kK, "K"}, {kS, "S"}, {kKAgain, "K again"}};
    UsedMesh used;
    for (const auto& c : counts) {
        for (int32_t value : {-1, INT_MAX, INT_MIN}) {
            for (bool seekable : {true, false}) {
                std::string d = good;
                PutWord(d, c.at, value);
                EXPECT_FALSE(RestoreFrom(used.mesh, d, 1, seekable)) << c.name << " " << value;
            }
        }
    }
    std::string d = good;
    // F is the word at 380.
    PutWord(d, kF, -1);
    EXPECT_FALSE(RestoreFrom(used.mesh, d, 1));
    used.ExpectUnchanged("absurd counts");
}

// Each case changes one word of the triangle dump so that an index or range reaches outside what
// the dump declares: V = 3, T = 1, M = 1, Ti = 1 and K = 3.
TEST(VRNewMeshDumpTest, IndexesOutsideTheBlockAreRefused) {
    VRNewMesh m;
    Build(m, Triangle());
    const std::string good = DumpOf(m, 1);
    const struct {
        size_t at;
        int32_t value;
        const char* what;
    } cases[] = {
        {80 + 4, 3, "triangle index = V"},
        {80, -1, "negative triangle index"},
        {184 + 8, 3, "texture index = K"},
        {kSubset, 1, "material index = M"},
        {kSubset, -1, "negative material index"},
        {kSubset + 8, 2, "triangles past T"},
        {kSubset + 8, -1, "negative triangle count"},
        {kSubset + 28, 3, "first index past T"},
        {kSubset + 28, -3, "negative first index"},
        {kSubset + 16, -1, "negative texture triangle count"},
        {kSubset + 32, 3, "first texture index past Ti"},
        {kSubset + 32, -1, "negative first texture index"},
    };
    UsedMesh used;
    for (const auto& c : cases) {
        std::string d = good;
        PutWord(d, c.at, c.value);
        EXPECT_FALSE(RestoreFrom(used.mesh, d, 1)) << c.what;
    }
    // Two coordinate sets need six texture indexes a triangle.
    std::string d = good;
    // kSubset + 53 is the twoCoordinateSets byte. With Ti = 1 only three texture indexes exist.
    d[kSubset + 53] = 1;
    EXPECT_FALSE(RestoreFrom(used.mesh, d, 1)) << "two sets";
    used.ExpectUnchanged("inconsistent");
    // Without materials the material index is not checked against M.
    d = DumpOf(m, 0);
    // Without materials, the M word and the 72-byte record are gone, so every later offset moves
    // back 76. kSubset - 76 is therefore the subset's material index.
    PutWord(d, kSubset - 76, 5);
    EXPECT_TRUE(RestoreFrom(used.mesh, d, 0));
    // An index beyond the kept materials ends up as 0, as in RestoreWithoutMaterials.
    EXPECT_EQ(used.mesh.subsets[0].materialIndex, 0);
}

// Forges fields that the restore resets rather than takes from the block: the Q count, the mesh
// forced flag, the separate byte, the shader index, both subset quad counts, and the display-list
// names at 40 and 44.
TEST(VRNewMeshDumpTest, WhatABlockCannotCarryIsClearedOnRestore) {
    VRNewMesh m;
    Build(m, Triangle());
    std::string d = DumpOf(m, 1);
    PutWord(d, kQ, 7);
    PutWord(d, kForcedFlag, 1);
    d[kSeparate] = 1;
    PutWord(d, kSubset + 4, 4);   // shader index
    PutWord(d, kSubset + 12, 3);  // quad count
    PutWord(d, kSubset + 20, 2);  // texture quad count
    PutWord(d, kSubset + 40, 99999);
    PutWord(d, kSubset + 44, 99998);
    // The subset's forced flag with its material block.
    d[kSubset + 54] = 1;
    VRMaterial red;
    red.diffuse[0] = 1.0f;
    std::ostringstream material;
    red.Dump(material);
    d.insert(kSubset + 99, material.str());

    UsedMesh used;
    // The mesh points at red beforehand; the restore must clear this to null.
    used.mesh.forcedMaterial = &red;
    used.mesh.forcedMaterialFlag = 1;
    ASSERT_TRUE(RestoreFrom(used.mesh, d, 1));
    VRNewMesh& r = used.mesh;
    EXPECT_EQ(r.vertexCount, 3);
    EXPECT_EQ(r.quadCount, 0);
    EXPECT_EQ(r.forcedMaterialFlag, 0);
    EXPECT_EQ(r.forcedMaterial, nullptr);
    EXPECT_EQ(r.separateNormalIndexes, 0);
    ASSERT_EQ(r.SubsetCount(), 1);
    const VRMeshSubset& s = r.subsets[0];
    EXPECT_EQ(s.shaderIndex, -1);
    EXPECT_EQ(s.quadCount + s.textureQuadCount, 0);
    EXPECT_EQ(s.displayList + s.secondDisplayList, 0u);
    EXPECT_EQ(s.forced, 0);
    EXPECT_EQ(s.forcedMaterial, nullptr);
    EXPECT_EQ(s.textureTriangleCount, 1);
    // Replaced whole: nothing of the quad that was there stays.
    EXPECT_FALSE(s.description);
    EXPECT_TRUE(r.colours.empty());
    EXPECT_EQ(r.colourCount, 0);
    EXPECT_EQ(r.translucent.size(), 1u);
    EXPECT_EQ(r.subsetScratch.size(), 1u);
    // The material array is replaced by the dump's. Its ambient red of 0.5 is the value written at
    // 108 in the layout test.
    EXPECT_NE(r.materials, used.materials);
    EXPECT_EQ(r.Material(0)->ambient[0], 0.5f);
}

// creaseAngle survives the restore, while sizeCullingFactor returns to its Init value.
TEST(VRNewMeshDumpTest, RestoreKeepsTheCreaseAngleAndNoExtraObjects) {
    VRNewMesh source;
    Build(source, Triangle());
    const std::string d = DumpOf(source, 1);
    VRNewMesh m;
    m.creaseAngle = 0.5f;
    m.sizeCullingFactor = 9;
    // Sampled before both a good restore and a failed one. Afterwards the count must be back at
    // this value.
    const int32_t live = LiveObjectCount;
    ASSERT_TRUE(RestoreFrom(m, d, 1));
    EXPECT_FALSE(RestoreFrom(m, d.substr(0, 200), 1));
    EXPECT_EQ(LiveObjectCount, live);
    EXPECT_EQ(m.creaseAngle, 0.5f);
    EXPECT_EQ(m.sizeCullingFactor, 1);  // as after Init
}

using qemtest::GlWindowFixture;

// Supplies a GL window, so display lists can be made and queried.
class VRNewMeshDumpGl : public GlWindowFixture {};

// Three empty compiled lists are given to subset 0, subset 1's second slot and the mesh itself.
TEST_F(VRNewMeshDumpGl, RestoreDeletesTheListsOfTheOldContentsOnly) {
    VRNewMesh source;
    Build(source, Triangle());
    const std::string d = DumpOf(source, 1);

    VRNewMesh m;
    Build(m, TwoSubsets());
    const GLuint lists = glGenLists(3);
    for (GLuint i = 0; i < 3; ++i) {
        glNewList(lists + i, GL_COMPILE);
        glEndList();
    }
    m.subsets[0].displayList = lists;
    m.subsets[1].secondDisplayList = lists + 1;
    m.displayList = lists + 2;
    // A 300-byte prefix fails, and the lists must survive. Only the successful restore that
    // follows deletes them.
    EXPECT_FALSE(RestoreFrom(m, d.substr(0, 300), 1));
    EXPECT_TRUE(glIsList(lists) && glIsList(lists + 1) && glIsList(lists + 2));
    ASSERT_TRUE(RestoreFrom(m, d, 1));
    EXPECT_FALSE(glIsList(lists) || glIsList(lists + 1) || glIsList(lists + 2));
    // The restored mesh holds no list, since dumps carry no list names.
    EXPECT_EQ(m.displayList, 0u);
}

}  // namespace QEM_UNITY_ID
}  // namespace
