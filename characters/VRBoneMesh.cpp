#include "characters/VRBoneMesh.h"

#include <GL/gl.h>

#include "characters/VRVarnCharacter.h"

VRBoneMesh::~VRBoneMesh() {
    // The materials are the character's: this mesh only lets go of them.
    materials.reset();
    deformer.reset();
}

int32_t VRBoneMesh::Draw(int32_t boneIndex, int32_t flags, int32_t b, int32_t c) {
    if (boneIndex == kBoneIndexRoot) return -3;
    m_bone = boneIndex;
    const int32_t result = VRNewMesh::Draw(flags, b, c, nullptr);
    m_bone = -1;
    return result;
}

void VRBoneMesh::DrawSubsetGeometry(int32_t flags, int32_t i, bool translucentPass) {
    const VRBone* bone = owner ? owner->GetBone(m_bone) : nullptr;
    const bool marked = bone && (m_bone == owner->highlightedBone || bone->skinMatrixChanged);
    if (skin || translucentPass || !marked) {
        VRNewMesh::DrawSubsetGeometry(flags, i, translucentPass);
        return;
    }
    // A segment that is highlighted or moved this frame shows in blue,
    // unlit, and its list keeps the normal look.
    const bool lighting = glIsEnabled(GL_LIGHTING) != GL_FALSE;
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 0.2f, 1.0f);
    DrawSubset(flags | kMeshDrawImmediate, i, 0);
    if (lighting) glEnable(GL_LIGHTING);
}
