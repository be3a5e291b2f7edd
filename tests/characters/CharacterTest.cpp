// The character record: allocation, level-of-detail choice, name lookup,
// bounding spheres and the release of shared materials; then the component
// matrices and conversions, the world box, normalisation, and the box and
// segment collisions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/CharacterFixtures.h"
#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// A character of n components, mesh i linked to component i's node, the
// nodes under the root or their parent as `parents` says.
std::unique_ptr<VRCharacter> MakeCharacter(const std::vector<int32_t>& parents) {
    auto c = std::make_unique<VRCharacter>();
    const int32_t n = int32_t(parents.size());
    c->Allocate(n, n, 0);
    c->componentCount = n;
    for (int32_t i = 0; i < n; ++i) {
        c->parents[size_t(i)] = parents[size_t(i)];
        VRObj& node = c->components[size_t(i)];
        node.id = i;
        VRObj& parent = parents[size_t(i)] < 0 ? *c->root : c->components[size_t(parents[size_t(i)])];
        parent.AddChild(&node, 0, 0, 0);
        node.LinkToNewMesh(&c->meshes[size_t(i)]);
        c->firstLevels[size_t(i)] = i;
        c->levelCounts[size_t(i)] = 1;
    }
    return c;
}

using chartest::MakeBox;

void MakeUnitCube(VRNewMesh& mesh) {
    const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
    MakeBox(mesh, min, max);
}

std::string g_errors;
int CaptureError(const char* text) {
    g_errors += text;
    g_errors += '\n';
    return 0;
}

// Sends the engine's errors to g_errors while it lives.
class ErrorCapture {
public:
    ErrorCapture() {
        g_errors.clear();
        SetEngineErrorHandler(CaptureError);
    }
    ~ErrorCapture() { SetEngineErrorHandler(nullptr); }
};

void ExpectVector(const float* expected, const float* actual, float tolerance = 1e-5f) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[k], actual[k], tolerance) << "component " << k;
}

}  // namespace

TEST(CharacterModel, AllocateSetsEveryArray) {
    VRCharacter c;
    EXPECT_EQ(-1, c.lastRootMotionFrame);
    c.Allocate(3, 3, 0);
    c.componentCount = 3;
    EXPECT_EQ(3, c.meshCount);
    EXPECT_FALSE(c.materials);
    EXPECT_EQ(0, c.materialCount);
    EXPECT_EQ(1, c.frameCount);
    EXPECT_EQ(-2, c.lastDrawnFrame);
    EXPECT_EQ(1, c.animationFlag);
    EXPECT_EQ(1, c.transparencyFlag);
    EXPECT_EQ(1, c.root->pivotScale);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ("Unknown", c.Name(i));
        EXPECT_EQ(1, c.shownFlags[size_t(i)]);
        EXPECT_EQ(-1, c.firstLevels[size_t(i)]);
        EXPECT_EQ(-1, c.currentLevels[size_t(i)]);
        EXPECT_EQ(-1, c.parents[size_t(i)]);
        EXPECT_EQ(0, c.translucentList[size_t(i)]);
        EXPECT_EQ(0.0f, c.cameraDistances[size_t(i)]);
        EXPECT_EQ(0.0f, c.orientedBoxes[size_t(i)].worldCentre[0]);
    }
    EXPECT_EQ(9u, c.centres.size());

    // Materials, when asked for, are one shared array.
    c.Allocate(2, 2, 4);
    ASSERT_TRUE(c.materials);
    EXPECT_EQ(4u, c.materials->size());
    EXPECT_EQ(4, c.materialCount);
    // A component count beyond the arrays reaches only what was allocated.
    c.componentCount = 50;
    EXPECT_EQ(2, c.Components());
    float out[3];
    EXPECT_EQ(-1, c.ComponentGetPosition(2, out));
}

TEST(CharacterModel, LevelsOfDetailFitTheComponentSize) {
    VRCharacter c;
    c.Allocate(2, 8, 0);
    c.componentCount = 2;
    c.firstLevels[0] = 4;
    c.levelCounts[0] = 3;
    c.largestSize = 3.0f;
    struct Case {
        float size;
        float largest;
        int32_t mesh;
    };
    // One third of the largest size: trunc(0.6666667 x 3) = 2. A size of 0
    // or below, and NaN, stay inside the levels; no reference size gives
    // the first level.
    for (const Case& k : {Case{3, 3, 4}, Case{1, 3, 6}, Case{2, 3, 5}, Case{0, 3, 6}, Case{-5, 3, 6},
                          Case{NAN, 3, 4}, Case{1, 0, 4}, Case{1, -1, 4}}) {
        c.sizes[0] = k.size;
        c.largestSize = k.largest;
        EXPECT_EQ(0, c.LinkFittingLods());
        EXPECT_EQ(k.mesh, c.currentLevels[0]) << k.size << " of " << k.largest;
        EXPECT_EQ(&c.meshes[size_t(k.mesh)], c.components[0].newMesh);
    }
    c.LinkWorstLods();
    EXPECT_EQ(6, c.currentLevels[0]);
    c.LinkBestLods();
    EXPECT_EQ(4, c.currentLevels[0]);
    // Component 1 has no levels: its node keeps what it had.
    EXPECT_EQ(nullptr, c.components[1].newMesh);
    EXPECT_EQ(-1, c.currentLevels[1]);
    // Levels past the meshes link nothing.
    c.firstLevels[1] = 7;
    c.levelCounts[1] = 3;
    c.LinkWorstLods();
    EXPECT_EQ(-1, c.currentLevels[1]);
}

TEST(CharacterModel, ComponentsAreFoundByNameOrPrefix) {
    VRCharacter c;
    c.Allocate(3, 3, 0);
    c.componentCount = 3;
    c.SetName(0, "arm_l");
    c.SetName(1, "Arm_r");
    c.SetName(2, "arm");
    EXPECT_EQ(std::vector<int32_t>({0, 2}), c.FindComponentsByName("arm", 1));
    EXPECT_EQ(std::vector<int32_t>({2}), c.FindComponentsByName("arm", 0));
    EXPECT_TRUE(c.FindComponentsByName("leg", 1).empty());
    // Names are cut to fit their 255 bytes.
    c.SetName(1, std::string(400, 'x'));
    EXPECT_EQ(254u, c.Name(1).size());
}

TEST(CharacterModel, BoundingSphereAndInformation) {
    auto c = MakeCharacter({-1, 0});
    // Without a mesh of its own and without children: centre 0, size 0.
    c->firstLevels[1] = -1;
    EXPECT_EQ(0.0f, c->ComputeBoundingSphere(1));
    EXPECT_EQ(0.0f, c->centres[3]);

    MakeUnitCube(c->meshes[1]);
    c->firstLevels[1] = 1;
    // Each size is the distance to the corner of the cube around a sphere:
    // the child's is sqrt 3 times its mesh radius, and component 0, with no
    // mesh of its own, takes the cube around the child's, sqrt 3 again.
    c->firstLevels[0] = -1;
    const float r = c->ComputeBoundingSphere(0);
    EXPECT_NEAR(std::sqrt(3.0f) * c->meshes[1].sphereRadius, c->sizes[1], 1e-5);
    EXPECT_NEAR(3.0f * c->meshes[1].sphereRadius, r, 1e-5);
    EXPECT_NEAR(0.5f, c->centres[0], 1e-5);

    int32_t n, vertices, triangles, materials, shaders;
    c->GetInformation(&n, &vertices, &triangles, &materials, nullptr);
    EXPECT_EQ(2, n);
    EXPECT_EQ(8, vertices);
    EXPECT_EQ(12, triangles);
    EXPECT_EQ(0, materials);
    c->GetInformation(nullptr, nullptr, nullptr, nullptr, &shaders);
    EXPECT_EQ(0, shaders);

    // The scaled radius takes the scales down the chain, the root's not.
    c->SetScale(7, 7, 7);
    c->components[0].SetScale(3, 3, 3);
    c->components[1].SetScale(2, 2, 2);
    EXPECT_NEAR(6.0f * c->meshes[1].sphereRadius, c->ComputeScaledRadius(1), 1e-5);
    EXPECT_EQ(0.0f, c->ComputeScaledRadius(5));

    // Fewer meshes than components: component 1 has none of its own.
    VRCharacter few;
    few.Allocate(2, 1, 0);
    few.componentCount = 2;
    MakeUnitCube(few.meshes[0]);
    few.GetInformation(nullptr, &vertices, nullptr, nullptr, nullptr);
    EXPECT_EQ(8, vertices);
    EXPECT_EQ(nullptr, few.ComponentMesh(1));

    // A forged node id that leads back up the tree does not recurse for ever.
    c->components[1].id = 0;
    c->ComputeBoundingSphere(0);
}

TEST(CharacterModel, MaterialsAreReleasedOnceForEveryTypeCode) {
    for (int32_t type : {kCharacterAam, kCharacterAsf, kCharacterVrml, kCharacterVrml2Reading, kCharacterCollada}) {
        SCOPED_TRACE(type);
        std::weak_ptr<VRMaterialArray> shared, own;
        {
            VRCharacter c;
            c.Allocate(2, 2, 3);
            c.componentCount = 2;
            c.typeCode = type;
            shared = c.materials;
            c.meshes[0].materials = c.materials;
            // A mesh with its own array.
            c.meshes[1].materials = std::make_shared<VRMaterialArray>(2);
            own = c.meshes[1].materials;
        }
        EXPECT_TRUE(shared.expired());
        EXPECT_TRUE(own.expired());
    }
}

TEST(CharacterTransform, ParentMatricesAndConversions) {
    auto c = MakeCharacter({-1, 0, 1});
    c->SetPosition(1, 2, 3);
    c->SetScale(2, 2, 2);
    float m[16];
    ASSERT_EQ(0.0f, c->ComponentGetParentMatrix(0, m));
    EXPECT_FLOAT_EQ(2.0f, m[0]);
    EXPECT_FLOAT_EQ(1.0f, m[12]);
    const float x[3] = {1, 0, 0};
    float out[3];
    ASSERT_EQ(0, c->ParentToWorld(0, x, out));
    const float expected[3] = {3, 2, 3};
    ExpectVector(expected, out);
    // Back again, through the virtual slot's inverse.
    float back[3];
    ASSERT_EQ(0, c->WorldToParent(0, out, back));
    ExpectVector(x, back);

    // The no-scale flag drops the component's own scale only.
    c->components[0].SetScale(3, 3, 3);
    c->components[0].SetPosition(1, 0, 0);
    float abs[16], noScale[16];
    c->ComponentGetAbsMatrix(0, abs, 0);
    c->ComponentGetAbsMatrix(0, noScale, 1);
    EXPECT_FLOAT_EQ(6.0f, abs[0]);
    EXPECT_FLOAT_EQ(2.0f, noScale[0]);
    EXPECT_FLOAT_EQ(3.0f, abs[12]);
    const float p[3] = {1, 1, 1};
    float local[3], world[3];
    ASSERT_EQ(0, c->LocalToWorld(0, p, world, 0));
    const float expectedWorld[3] = {1 + 2 * (1 + 3), 2 + 6, 3 + 6};
    ExpectVector(expectedWorld, world);
    ASSERT_EQ(0, c->WorldToLocal(0, world, local, 0));
    ExpectVector(p, local);

    // A direction loses the inverse's translation.
    const float dir[3] = {2, 0, 0};
    ASSERT_EQ(0, c->WorldToParentDirection(0, dir, out));
    const float expectedDir[3] = {1, 0, 0};
    ExpectVector(expectedDir, out);

    // Component 2 sits under 1 under 0: its parent matrix holds them all.
    c->components[1].SetPosition(0, 1, 0);
    ASSERT_EQ(0.0f, c->ComponentGetParentMatrix(2, m));
    const float origin[3] = {0, 0, 0};
    c->ParentToWorld(2, origin, out);
    const float expectedOrigin[3] = {1 + 2 * 1, 2 + 2 * 3 * 1, 3};
    ExpectVector(expectedOrigin, out);
    c->ComponentGetPositionABS(1, out);
    ExpectVector(expectedOrigin, out);

    // Bad indexes change nothing and answer -1.
    EXPECT_EQ(-1.0f, c->ComponentGetParentMatrix(3, m));
    EXPECT_EQ(-1.0f, c->ComponentGetLocalMatrix(-1, m));
    EXPECT_EQ(-1, c->ParentToWorld(3, x, out));
    EXPECT_EQ(-1, c->ComponentSetPosition(7, 0, 0, 0));
    // A singular parent (root scale 0): the inverse conversions refuse.
    c->SetScale(0, 0, 0);
    out[0] = 42;
    EXPECT_EQ(-1, c->WorldToParent(0, x, out));
    EXPECT_EQ(-1, c->ComponentSetPositionABS(0, 1, 1, 1));
    EXPECT_FLOAT_EQ(42.0f, out[0]);
}

TEST(CharacterTransform, AbsoluteScalingAndTranslation) {
    auto c = MakeCharacter({-1, 0});
    c->SetScale(5, 5, 5);
    c->components[0].SetScale(3, 3, 3);
    c->components[1].SetScale(2, 2, 2);
    float s[3];
    ASSERT_EQ(0, c->ComponentGetAbsScaling(1, s));
    EXPECT_FLOAT_EQ(6.0f, s[0]);

    // The translation goes through the point conversion: under a parent at
    // (10, 0, 0) a move by (1, 0, 0) becomes (-9, 0, 0).
    auto t = MakeCharacter({-1, 0});
    t->components[0].SetPosition(10, 0, 0);
    ASSERT_EQ(0, t->ComponentTranslateABS(1, 1, 0, 0));
    float p[3];
    t->ComponentGetPosition(1, p);
    const float moved[3] = {-9, 0, 0};
    ExpectVector(moved, p);

    // Setting a world position puts the component there.
    ASSERT_EQ(0, t->ComponentSetPositionABS(1, 12, 1, 0));
    t->ComponentGetPositionABS(1, p);
    const float placed[3] = {12, 1, 0};
    ExpectVector(placed, p);

    // A parent cycle from a forged file ends the walk.
    t->parents[0] = 1;
    t->parents[1] = 0;
    EXPECT_EQ(0, t->ComponentGetAbsScaling(1, s));
    float m[16];
    EXPECT_EQ(0.0f, t->ComponentGetParentMatrix(1, m));
}

TEST(CharacterTransform, PivotPoints) {
    auto c = MakeCharacter({-1});
    c->SetPosition(1, 0, 0);
    ASSERT_EQ(0, c->SetPivotPointABS(3, 2, 1));
    EXPECT_FLOAT_EQ(2.0f, c->root->pivot[0]);
    float p[3];
    c->GetPivotPointABS(p);
    const float world[3] = {3, 2, 1};
    ExpectVector(world, p);

    c->components[0].SetScale(2, 2, 2);
    ASSERT_EQ(0, c->ComponentSetPivotPointABS(0, 4, 2, 0));
    c->ComponentGetPivotPoint(0, p);
    // The pivot is kept without the component's scale.
    const float local[3] = {3, 2, 0};
    ExpectVector(local, p);
    c->ComponentGetPivotPointABS(0, p);
    const float back[3] = {4, 2, 0};
    ExpectVector(back, p);
}

TEST(CharacterTransform, WorldBoxAndNormalize) {
    ErrorCapture errors;
    auto c = MakeCharacter({-1});
    float box[6];
    c->GetBoundingBox(box);
    const float empty[6] = {-10000, -10000, -10000, 10000, 10000, 10000};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(empty[k], box[k]);
    EXPECT_EQ(-1.0f, c->Normalize(2));
    EXPECT_EQ("Cannot normalize character \n", g_errors);
    EXPECT_FLOAT_EQ(1.0f, c->root->scale[0]);

    MakeUnitCube(c->meshes[0]);
    c->GetBoundingBox(box);
    const float unit[6] = {1, 1, 1, 0, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(unit[k], box[k]);
    float centre[3];
    ASSERT_EQ(0, c->ComponentGetBBoxCenterABS(0, centre));
    const float half[3] = {0.5f, 0.5f, 0.5f};
    ExpectVector(half, centre);

    // A 4 x 1 x 1 box normalised to 2: scale 0.5, pivot at centre / 4.
    const float min[3] = {0, 0, 0}, max[3] = {4, 1, 1};
    MakeBox(c->meshes[0], min, max);
    EXPECT_FLOAT_EQ(0.5f, c->Normalize(2));
    EXPECT_FLOAT_EQ(0.5f, c->root->scale[1]);
    const float pivot[3] = {0.5f, 0.125f, 0.125f};
    ExpectVector(pivot, c->root->pivot);

    // A box that is a point has no size: refused, nothing changed.
    g_errors.clear();
    const float point[3] = {1, 1, 1};
    MakeBox(c->meshes[0], point, point);
    EXPECT_EQ(-1.0f, c->Normalize(2));
    EXPECT_EQ("Cannot normalize character \n", g_errors);
    EXPECT_FLOAT_EQ(0.5f, c->root->scale[0]);
}

TEST(CharacterCollision, BoxesStopAtTheFirstOverlap) {
    auto a = MakeCharacter({-1, -1});
    auto b = MakeCharacter({-1, -1});
    for (auto* c : {a.get(), b.get()})
        for (int i = 0; i < 2; ++i) MakeUnitCube(c->meshes[size_t(i)]);
    // Both of a's cubes overlap both of b's.
    b->SetPosition(0.5f, 0, 0);
    EXPECT_TRUE(a->IsCollidingBBox(*b));
    EXPECT_EQ(1, a->meshes[0].collisionMark);
    EXPECT_EQ(0, a->meshes[1].collisionMark);
    EXPECT_EQ(1, b->meshes[0].collisionMark);
    EXPECT_EQ(0, b->meshes[1].collisionMark);
    // The boxes follow the root's placement.
    a->meshes[0].collisionMark = b->meshes[0].collisionMark = 0;
    b->SetPosition(5, 0, 0);
    EXPECT_FALSE(a->IsCollidingBBox(*b));
    EXPECT_EQ(0, a->meshes[0].collisionMark);

    // A scene node whose last draw put it over the character.
    VRNewMesh mesh;
    MakeUnitCube(mesh);
    VRObj node(&mesh);
    EXPECT_TRUE(a->IsCollidingBBox(&node));
    EXPECT_EQ(1, mesh.collisionMark);
    node.worldMatrix[12] = 20;
    EXPECT_FALSE(a->IsCollidingBBox(&node));
}

TEST(CharacterCollision, SegmentHitsInWorldCoordinates) {
    auto c = MakeCharacter({-1, 0});
    MakeUnitCube(c->meshes[1]);
    c->components[1].SetPosition(1, 0, 0);
    c->SetScale(2, 2, 2);
    c->SetPosition(0, 0, -10);
    // The cube spans x 2..4, y 0..2, z -10..-8 in the world.
    const float start[3] = {3, 1, 0}, end[3] = {3, 1, -20};
    float hit[3], normal[3];
    int32_t face = -1, id = -1;
    ASSERT_TRUE(c->IsColliding(start, end, hit, normal, &face, &id, 0));
    const float expected[3] = {3, 1, -8};
    ExpectVector(expected, hit, 1e-4f);
    EXPECT_NEAR(1.0f, std::fabs(normal[2]), 1e-5);
    EXPECT_EQ(1, id);
    EXPECT_GE(face, 0);
    const float missStart[3] = {0, 5, 0}, missEnd[3] = {0, 5, -20};
    EXPECT_FALSE(c->IsColliding(missStart, missEnd, hit, normal, nullptr, nullptr, 0));
    // Hidden components are passed over on request.
    c->components[1].hidden = 1;
    EXPECT_FALSE(c->IsColliding(start, end, hit, normal, nullptr, nullptr, 1));
}

}  // namespace QEM_UNITY_ID
}  // namespace
