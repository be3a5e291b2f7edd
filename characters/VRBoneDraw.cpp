// Drawing and segment tests of skeleton bones.
#include <GL/gl.h>

#include <cstring>

#include "characters/AvatarMath.h"
#include "characters/BoneMatrixStack.h"
#include "characters/VRBone.h"
#include "scene/EngineMath.h"

namespace {

// A candidate hit in the frame of the bone under test, so children's and the bone's own hits can
// be compared before one is mapped out.
struct SegmentHit {
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    int32_t id = -1;
    int32_t face = -1;  // the triangle of the mesh hit
};

}  // namespace

// --- Drawing -----------------------------------------------------------------

int32_t VRBone::Draw(int32_t flags, int32_t level, int32_t billboardFlags) {
    glMatrixMode(GL_MODELVIEW);
    float base[16];
    // The caller's model-view matrix seeds the stack, so bones draw where the caller placed the
    // skeleton, and it is reloaded when the walk ends.
    glGetFloatv(GL_MODELVIEW_MATRIX, base);
    BoneMatrixStack stack(base);
    const int32_t result = DrawWalk(stack, flags, level, billboardFlags);
    glLoadMatrixf(base);
    return result;
}

int32_t VRBone::DrawWalk(BoneMatrixStack& stack, int32_t flags, int32_t level, int32_t billboardFlags) {
    // The level of detail is chosen first, so currentLod below belongs to this draw.
    ChooseLevelOfDetail(flags, level);

    stack.Push();
    // Without kDrawStoreLocal only ordinary and root bones add L, so skin and unset bones draw at
    // their parent's matrix.
    if (flags & kDrawStoreLocal) {
        LocalMatrix(drawMatrix);
        stack.Multiply(drawMatrix);
    } else if (IsOrdinary() || IsRoot()) {
        float l[16];
        LocalTransform(l);
        stack.Multiply(l);
    }
    // This overwrites a local matrix stored just above.
    if (flags & kDrawStoreModelView) MatrixCopy4(stack.Top(), drawMatrix);

    // Children get level and billboard flags 0; only this bone's meshes see the caller's values.
    if (!(flags & kDrawNoChildren))
        for (VRBone* child : childBones)
            if (child) child->DrawWalk(stack, flags, 0, 0);

    // The children loaded their own matrices.
    glLoadMatrixf(stack.Top());
    int32_t result = -1;
    // A currentLod out of range gives no mesh, and the result stays -1.
    VRObjLodMesh* lodMesh = currentLod >= 0 && currentLod < kObjLodLevels ? lodMeshes[currentLod] : nullptr;
    if (lodMesh && !(flags & kDrawBoxOnly)) result = lodMesh->Draw(flags, level, billboardFlags);
    if (mesh) mesh->Draw(index, flags, level, billboardFlags);
    if (flags & kDrawAxis) DrawAxis();
    if (flags & kBoneDrawBoundingBox) DrawBoundingBox(0, 1);
    if (text) text->Draw(flags);
    if (page) page->Draw(flags);
    if (billboard) billboard->Draw(0, 0);
    // With kDrawBoxOnly the mesh is not drawn; its bounding box is drawn last instead.
    if (lodMesh && (flags & kDrawBoxOnly)) DrawBoundingBox(0, 1);
    stack.Pop();
    return result;
}

void VRBone::DrawAxis() {
    if (IsRoot()) return;
    float max[3] = {0, 0, 0}, min[3] = {0, 0, 0};
    if (lodMeshes[0])
        lodMeshes[0]->GetBoundingBox(max, min);
    else if (mesh)
        mesh->GetBoundingBox(max, min);
    glDisable(GL_LIGHTING);
    DrawAxisLines((max[0] - min[0]) / 20, (max[1] - min[1]) / 20, (max[2] - min[2]) / 20);
    glEnable(GL_LIGHTING);
}

// --- Segment tests -----------------------------------------------------------

bool VRBone::IntersectSegment(float sx, float sy, float sz, float ex, float ey, float ez, float* hitPoint,
                              float* hitNormal, float* bestDistance, int32_t* hitId, uint8_t skipHidden,
                              float limit, int32_t* faceIndex) {
    const float start[3] = {sx, sy, sz}, end[3] = {ex, ey, ez};
    // Without bestDistance a tracker starting at limit is shared by every mesh test of the walk;
    // local id and face catch the outputs the caller leaves null.
    float tracker = limit;
    int32_t id = -1, face = -1;
    return SegmentWalk(start, end, hitPoint, hitNormal, hitId ? hitId : &id, faceIndex ? faceIndex : &face,
                       skipHidden, bestDistance ? bestDistance : &tracker);
}

bool VRBone::SegmentWalk(const float* start, const float* end, float* hitPoint, float* hitNormal, int32_t* hitId,
                         int32_t* faceIndex, uint8_t skipHidden, float* nearest) {
    // A hidden bone is skipped with its whole subtree.
    if (skipHidden && hidden) return false;
    // The node's own transform: the bone scale plays no part in hits.
    float m[16], scratch[16], inverse[16];
    LocalMatrix(m);
    MatrixCopy4(m, scratch);
    // A nonzero return from MatrixInverse4 means no inverse, and the bone and its children report
    // no hit.
    if (MatrixInverse4(scratch, inverse) != 0) return false;  // flattened: nothing to hit
    float localStart[3], localEnd[3];
    // Children receive the segment in this bone's frame, which is their parent frame.
    TransformPoint(inverse, start, localStart);
    TransformPoint(inverse, end, localEnd);

    bool childHit = false;
    float childDistance = 0.0f;
    SegmentHit best;
    for (VRBone* child : childBones) {
        SegmentHit hit;
        if (!child || !child->SegmentWalk(localStart, localEnd, hit.point, hit.normal, &hit.id, &hit.face, skipHidden,
                                          nearest))
            continue;
        // Child hits are ranked by squared distance from the local start.
        const float d = VectorDistanceSquared(localStart, hit.point);
        if (!childHit || d < childDistance) {
            childHit = true;
            childDistance = d;
            best = hit;
        }
    }

    SegmentHit own;
    bool ownHit = false;
    int32_t& face = own.face;
    VRObjLodMesh* lodMesh = currentLod >= 0 && currentLod < kObjLodLevels ? lodMeshes[currentLod] : nullptr;
    // The bone's mesh link tests all faces; failing that the level-of-detail mesh uses the shared
    // nearest tracker; failing that the billboard, whose face stays -1.
    if (mesh)
        ownHit = mesh->IsCollidingAllFaces(localStart, localEnd, own.point, own.normal, &face);
    else if (lodMesh)
        ownHit = lodMesh->IsColliding(localStart, localEnd, own.point, own.normal, &face, nearest);
    else if (billboard)
        ownHit = billboard->IntersectSegment(localStart, localEnd, own.point, own.normal);
    own.id = id;
    if (!childHit && !ownHit) return false;
    // The own hit stands unless a child's lies nearer the start.
    if (ownHit && !(childHit && childDistance < VectorDistanceSquared(localStart, own.point))) best = own;

    // The point returns to the parent's frame through m; the normal goes through m's 3x3 part only
    // and is renormalised, since scale in m changes its length.
    TransformPoint(m, best.point, hitPoint);
    const float n[3] = {m[0] * best.normal[0] + m[4] * best.normal[1] + m[8] * best.normal[2],
                        m[1] * best.normal[0] + m[5] * best.normal[1] + m[9] * best.normal[2],
                        m[2] * best.normal[0] + m[6] * best.normal[1] + m[10] * best.normal[2]};
    std::memcpy(hitNormal, n, sizeof n);
    VectorNormalize(hitNormal, 3);
    *hitId = best.id;
    *faceIndex = best.face;
    return true;
}
