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
    // frame, is drawn unlit in blue and not recorded. -3 for bone -1 (the
    // root has no mesh of its own); otherwise the view-volume result.
    int32_t Draw(int32_t boneIndex, int32_t flags, int32_t b, int32_t c) override;
    using VRNewMesh::Draw;
    void GetBoundingBox(float* max, float* min) const override { VRNewMesh::GetBoundingBox(max, min); }
    bool IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                             int32_t* faceIndex) const override {
        return VRNewMesh::IsCollidingAllFaces(p0, p1, hitPoint, hitNormal, faceIndex);
    }

protected:
    void DrawSubsetGeometry(int32_t flags, int32_t i, bool translucentPass) override;

private:
    // The bone of the draw in progress.
    int32_t m_bone = -1;
};
