// The mesh of one object of a skeleton character: a rigid segment that
// moves with its bone, or, for the one object marked as skin, the skin that
// the bones deform (its deformer owned here).
//
// The materials are the character's array, shared by reference: the mesh
// lets go of it first when it is destroyed, since it belongs to the
// character.
#pragma once

#include <cstdint>
#include <memory>

#include "characters/VRBoneLinks.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "meshes/VRNewMesh.h"

class VRVarnCharacter;

class VRBoneMesh : public VRNewMesh, public VRBoneMeshLink {
public:
    uint8_t skin = 0;
    VRVarnCharacter* owner = nullptr;  // not owned
    std::unique_ptr<VRVarnNewMeshSkin> deformer;  // the skin's only

    VRBoneMesh() = default;
    ~VRBoneMesh() override;

    // Draws the mesh for bone `boneIndex` as VRNewMesh::Draw draws it (b
    // and c its subset arguments), except that a rigid segment whose bone
    // is the character's highlighted one, or whose skin matrix changed this
    // frame, is drawn unlit in blue and not recorded, and that the skin
    // draws its groups through its deformer: deformed from the bones while
    // the owner's draw options say so (DrawSkinGroup), else in the rest
    // shape. The deformed skin measures its box again on its first and then
    // every 30th draw; with the weights view option it draws the weights
    // chart first. -3 for bone -1 (the root has no mesh of its own), -1 when
    // the box is outside the view volume, otherwise the view-volume result.
    int32_t Draw(int32_t boneIndex, int32_t flags, int32_t b, int32_t c) override;
    // Skin group g: deformed when its bones moved and drawn as it is, or,
    // when nothing moved, its display list `list` called while it is valid
    // or recorded again and called. Unlit under the wireframe flag.
    void DrawSkinGroup(int32_t boneIndex, int32_t flags, int32_t list, int32_t g);
    using VRNewMesh::Draw;
    void GetBoundingBox(float* max, float* min) const override { VRNewMesh::GetBoundingBox(max, min); }
    bool IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                             int32_t* faceIndex) const override {
        return VRNewMesh::IsCollidingAllFaces(p0, p1, hitPoint, hitNormal, faceIndex);
    }

protected:
    void DrawSubsetGeometry(int32_t flags, int32_t i, bool translucentPass) override;
    bool SendsOwnSubsetGeometry() const override { return false; }

private:
    // The skin is drawn deformed from the bones.
    bool Deforming() const;
    // Every skin weight as a point of a chart beside the skin.
    void DrawWeightsChart(int32_t flags);

    // The bone of the draw in progress.
    int32_t m_bone = -1;
    // The deformed skin's draws, modulo the box refresh period.
    int32_t m_drawCount = 0;
    // The highlighted bone the skin's lists were recorded with.
    int32_t m_shownHighlight = -10;
};
