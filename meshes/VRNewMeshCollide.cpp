// Segment and box tests of a mesh.
#include "meshes/VRNewMesh.h"

// No collision tests yet: nothing is ever hit.
bool VRNewMesh::IsColliding(const float* /*start*/, const float* /*end*/, float* /*hitPoint*/, float* /*hitNormal*/,
                            int32_t* /*faceIndex*/, uint8_t /*skipHidden*/, float* /*nearest*/) {
    return false;
}

bool VRNewMesh::IsCollidingBBoxOnly(const float* /*start*/, const float* /*end*/) { return false; }

bool VRNewMesh::BoxOverlaps(const float* /*world*/, const float* /*otherMax*/, const float* /*otherMin*/,
                            const float* /*otherWorld*/) {
    return false;
}

void VRNewMesh::SetBoxHit() { collisionMark = 1; }
