// Columns, arches, hole plates and cross vaults: counts, groups, the
// points that fix their shape, and faces and normals that agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "meshes/ProceduralShapeChecks.h"
#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Arcosemi.h"
#include "meshes/procedural/Colonnab.h"
#include "meshes/procedural/Loggiata.h"
#include "meshes/procedural/Oblo.h"
#include "meshes/procedural/VRShapeType.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using namespace proceduraltest;

float Horizontal(const float* p) { return std::sqrt(p[0] * p[0] + p[2] * p[2]); }

TEST(ProceduralArchitectureTest, ColumnGroupsProfileAndClosing) {
    Colonnab capped(1.0f, 11.0f, 1, 8);
    capped.Build(nullptr);
    ExpectSound(capped);
    EXPECT_EQ(Groups(capped), (std::vector<Group>{{"Side", 0, 304}, {"Top", 304, 8}, {"Bottom", 312, 8}}));
    EXPECT_EQ(FacesAgainstNormals(capped, 0, 320), 0);
    Colonnab open(1.0f, 11.0f, 0, 8);
    open.Build(nullptr);
    EXPECT_EQ(Groups(open), (std::vector<Group>{{"Side", 0, 304}}));
    // The first edge lies half a step (22.5 degrees) round from +x toward
    // -z; its bottom and top samples at the radius, the swell 3H/44 at
    // mid-height.
    const float a = static_cast<float>(22.5 * 3.141592653589 / 180);
    ExpectVec(&capped.positions[0], std::cos(a), 0, -std::sin(a));
    EXPECT_NEAR(capped.profileX[0], 0, 1e-6f);
    EXPECT_NEAR(capped.profileY[19], 11, 1e-5f);
    EXPECT_NEAR(capped.profileX[19], 0, 1e-6f);
    float widest = 0;
    for (size_t v = 0; v < capped.positions.size() / 3 && v < 3 * 304; ++v)
        widest = std::max(widest, Horizontal(&capped.positions[3 * v]));
    EXPECT_NEAR(widest, 1 + 3 * 11.0f / 44, 0.01f);
    // Normals horizontal and unit; rows of texture in twentieths.
    ExpectVec(&capped.normals[0], std::cos(a), 0, -std::sin(a));
    float top = 0;
    for (int32_t t = 0; t < 304; ++t)
        for (int k = 0; k < 3; ++k) top = std::max(top, capped.texCoords[6 * static_cast<size_t>(t) + 2 * k + 1] + 1);
    EXPECT_FLOAT_EQ(top, 0.95f);

    // Seven segments close: the last segment's far edge is the first
    // segment's near edge.
    Colonnab seven(1.0f, 2.0f, 0, 7);
    seven.Build(nullptr);
    const size_t last = 9 * static_cast<size_t>(2 * 19 * 6);
    ExpectVec(&seven.positions[last + 3], seven.positions[0], seven.positions[1], seven.positions[2]);
}

TEST(ProceduralArchitectureTest, ArchCountsDiagonalsAndFacing) {
    for (int32_t n : {0, -5}) {
        Arcosemi arch(1.0f, 2.0f, 1.0f, n);
        arch.Build(nullptr);
        EXPECT_EQ(Groups(arch), (std::vector<Group>{{"Arcata", 0, 40}, {"Front_Back", 40, 80}, {"Side", 120, 6}}));
    }
    Arcosemi arch(1.0f, 2.0f, -0.5f, 4);
    arch.Build(nullptr);
    ExpectSound(arch);
    EXPECT_EQ(Groups(arch), (std::vector<Group>{{"Arcata", 0, 8}, {"Front_Back", 8, 16}, {"Side", 24, 6}}));
    // Step 1 (2i < 3) cuts its front quad from F2 to TF1, step 2 from F2
    // to TF3.
    const float s = std::sqrt(0.5f);
    const float* step1 = &arch.positions[9 * (8 + 4)];
    ExpectVec(step1, -s, s, 0);
    ExpectVec(step1 + 3, 0, 1, 0);
    ExpectVec(step1 + 6, -0.5f, 2, 0);
    const float* step2 = &arch.positions[9 * (8 + 8)];
    ExpectVec(step2, s, s, 0);
    ExpectVec(step2 + 3, 0.5f, 2, 0);
    ExpectVec(step2 + 6, 0, 1, 0);
    // The opening's surface faces the axis, with normals to match; the
    // front +z, the back -z; the sides and top outward.
    EXPECT_EQ(FacesAgainstNormals(arch, 0, 30), 0);
    for (int32_t t = 0; t < 8; ++t) {
        float n[3];
        FaceNormal(arch, t, n);
        const float* p = &arch.positions[9 * static_cast<size_t>(t)];
        EXPECT_LT(n[0] * p[0] + n[1] * p[1], 0) << t;
    }
    for (int32_t t = 8; t < 24; ++t) {
        float n[3];
        FaceNormal(arch, t, n);
        EXPECT_GT(n[2] * (arch.positions[9 * static_cast<size_t>(t) + 2] < 0 ? -1 : 1), 0) << t;
    }
    const float centre[3] = {0, 1, -0.25f};
    EXPECT_EQ(FacingInward(arch, 24, 6, centre), 0);
}

TEST(ProceduralArchitectureTest, HolePlateQuartersAndFrame) {
    struct Row {
        int32_t segments;
        uint8_t frame;
        std::vector<Group> groups;
    };
    const Row rows[] = {
        {8, 0, {{"Side", 0, 16}, {"Hole", 16, 16}}},
        {8, 1, {{"Side", 0, 16}, {"Hole", 16, 16}, {"Frame", 32, 8}}},
        {6, 0, {{"Side", 0, 8}, {"Hole", 8, 8}}},
        {3, 1, {{"Side", 0, 0}, {"Hole", 0, 0}, {"Frame", 0, 8}}},
        {-3, 1, {{"Side", 0, 0}, {"Hole", 0, 0}, {"Frame", 0, 8}}},
        {-9, 0, {{"Side", 0, 40}, {"Hole", 40, 40}}},  // 20 segments
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.segments) + " frame " + std::to_string(row.frame));
        Oblo plate(1.0f, 0.5f, row.frame, row.segments);
        plate.Build(nullptr);
        ExpectSound(plate);
        EXPECT_EQ(Groups(plate), row.groups);
        const int32_t t = plate.TriangleCount();
        EXPECT_EQ(FacesAgainstNormals(plate, 0, t), 0);
        // Front +z and back -z; the frame outward.
        const int32_t side = row.groups[0].count;
        for (int32_t k = 0; k < side; ++k) {
            float n[3];
            FaceNormal(plate, k, n);
            EXPECT_GT(k % 2 ? -n[2] : n[2], 0) << k;
        }
        const float centre[3] = {0, 0, -0.25f};
        if (row.frame) {
            EXPECT_EQ(FacingInward(plate, t - 8, 8, centre), 0);
        }
    }
    // With 6 segments the hole's u runs to 4/6 only.
    Oblo six(1.0f, 0.5f, 0, 6);
    six.Build(nullptr);
    float widest = 0;
    for (size_t k = 6 * 8; k < six.texCoords.size(); k += 2) widest = std::max(widest, six.texCoords[k]);
    EXPECT_FLOAT_EQ(widest, 4.0f / 6);
}

TEST(ProceduralArchitectureTest, VaultGroupsBayAndCrowns) {
    struct Row {
        int32_t segments;
        std::vector<Group> groups;
    };
    const std::vector<Group> two = {{"Vault_A", 0, 16}, {"Frame_A", 16, 12}, {"Vault_B", 28, 16},
                                    {"Frame_B", 44, 12}, {"Top", 56, 2}};
    const std::vector<Group> topOnly = {{"Vault_A", 0, 0}, {"Frame_A", 0, 0}, {"Vault_B", 0, 0},
                                        {"Frame_B", 0, 0}, {"Top", 0, 2}};
    const Row rows[] = {{4, two}, {5, two}, {1, topOnly}, {-1, topOnly}, {0, topOnly}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.segments);
        Loggiata vault(1.0f, 1.5f, row.segments);
        vault.Build(nullptr);
        ExpectSound(vault);
        EXPECT_EQ(Groups(vault), row.groups);
    }
    Loggiata wide(1.0f, 1.5f, -6);
    wide.Build(nullptr);
    EXPECT_EQ(wide.TriangleCount(), 24 * 10 + 10);

    Loggiata vault(1.0f, 1.5f, 4);
    vault.Build(nullptr);
    EXPECT_EQ(FacesAgainstNormals(vault, 0, 58), 0);
    // The bay's corners at (+-0.7071, 0, +-0.7071), the wall crowns at
    // 0.7071, the centre crown at (0, 1, 0); the vault cells face down.
    const float s = std::sqrt(0.5f);
    float low[3] = {9, 9, 9}, high[3] = {-9, -9, -9};
    bool centreCrown = false, wallCrown = false;
    for (size_t v = 0; v < vault.positions.size(); v += 3) {
        const float* p = &vault.positions[v];
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
        centreCrown |= std::fabs(p[0]) < 1e-5f && std::fabs(p[1] - 1) < 1e-5f && std::fabs(p[2]) < 1e-5f;
        wallCrown |= std::fabs(p[0] - s) < 1e-5f && std::fabs(p[1] - s) < 1e-5f && std::fabs(p[2]) < 1e-5f;
    }
    ExpectVec(low, -s, 0, -s);
    ExpectVec(high, s, 1.5f, s);
    EXPECT_TRUE(centreCrown);
    EXPECT_TRUE(wallCrown);
    for (int32_t t = 0; t < 16; ++t) {
        float n[3];
        FaceNormal(vault, t, n);
        if (!Sliver(vault, t)) {
            EXPECT_LT(n[1], 0) << t;
        }
    }
    ExpectVec(&vault.normals[9 * 56], 0, 1, 0);
}

TEST(ProceduralArchitectureTest, ShapeCodesBuildTheirDefaults) {
    struct Row {
        int32_t code, segments;
        std::vector<float> params;
        int32_t triangles, subsets;
    };
    const Row rows[] = {
        {kShapeArch, -1, {}, 126, 3},
        {kShapeArch, 4, {1, 2, -1}, 30, 3},  // a parameter missing: the default arch, segments kept
        {kShapeArch, 4, {1, 2, 1}, 30, 3},
        {kShapeColumn, -1, {}, 800, 3},
        {kShapeColumn, 4, {1, 2}, 160, 3},  // the capped flag missing: capped
        {kShapeColumn, 4, {1, 2, 0}, 152, 1},
        {kShapeColumn, -7, {1, 2, 0}, 760, 1},
        {kShapeVault, -1, {}, 250, 5},
        {kShapeVault, 4, {1, 1.5f}, 58, 5},
        {kShapeHolePlate, -1, {}, 80, 2},  // no frame without a segment count
        {kShapeHolePlate, 8, {}, 40, 3},
        {kShapeHolePlate, 8, {1, 0.5f, 0}, 32, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.code) + " segments " + std::to_string(row.segments));
        ExpectCounts(VRNewMesh(row.code, row.segments, row.params), row.triangles, row.subsets);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
