#include "characters/VRBoneMesh.h"

#include <GL/gl.h>

#include "characters/AvatarMath.h"
#include "characters/VRVarnCharacter.h"
#include "scene/GLListCalls.h"
#include "scene/ModelViewScope.h"

namespace {

// The deformed skin's box is measured again on every this many draws.
constexpr int32_t kSkinBoxRefreshPeriod = 30;

}  // namespace

VRBoneMesh::~VRBoneMesh() {
    // The materials are the character's: this mesh only lets go of them.
    materials.reset();
    deformer.reset();
}

bool VRBoneMesh::Deforming() const { return skin && deformer && owner && (owner->drawOptions & kVarnDeformSkin); }

int32_t VRBoneMesh::Draw(int32_t boneIndex, int32_t flags, int32_t b, int32_t c) {
    if (boneIndex == kBoneIndexRoot) return -3;
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    if (Deforming()) {
        m_drawCount = (m_drawCount + 1) % kSkinBoxRefreshPeriod;
        if (m_drawCount == 1) {
            ComputeBoundingBox();
            ComputeSubsetBoundingBoxes();
        }
    }
    if (ViewVolumeTest(box) == kViewOutside) return -1;
    if (Deforming() && owner->highlightedBone != m_shownHighlight) {
        // The debug colours of the highlighted bone are in the lists.
        m_shownHighlight = owner->highlightedBone;
        deformer->InvalidateGroups();
    }
    if (skin && deformer && owner && (owner->drawOptions & kVarnShowWeights)) DrawWeightsChart(flags);
    m_bone = boneIndex;
    const int32_t result = VRNewMesh::Draw(flags, b, c, nullptr);
    m_bone = -1;
    return result;
}

void VRBoneMesh::DrawSubsetGeometry(int32_t flags, int32_t i, bool translucentPass) {
    if (skin && deformer) {
        if (Deforming())
            DrawSkinGroup(m_bone, flags, SubsetGetDList(flags, i), i);
        else
            deformer->DrawGroupRest(flags, i);
        return;
    }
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

void VRBoneMesh::DrawSkinGroup(int32_t /*boneIndex*/, int32_t flags, int32_t list, int32_t g) {
    if (!deformer) return;
    VRVarnNewMeshSkin& d = *deformer;
    const bool lighting = (flags & kMeshDrawWireframe) && glIsEnabled(GL_LIGHTING);
    if (lighting) glDisable(GL_LIGHTING);
    const int32_t r = d.DeformGroup(g);
    const bool valid = g >= 0 && size_t(g) < d.groupListValid.size() && d.groupListValid[size_t(g)];
    if (list > 0 && r == 2 && valid) {
        EngineGL::CallList(GLuint(list));
    } else if (r == 2) {
        // A group drawn directly because its list was put off has no list
        // to call and stays to be recorded.
        if (d.DrawGroupDeformed(flags, g, true) != 2) {
            // Without lists the group was drawn as it is: an older list
            // would draw it a second time.
            const int32_t recorded = (flags & kMeshDrawImmediate) ? 0 : SubsetGetDList(flags, g);
            if (recorded > 0) EngineGL::CallList(GLuint(recorded));
            if (g >= 0 && size_t(g) < d.groupListValid.size()) d.groupListValid[size_t(g)] = 1;
        }
    } else {
        d.DrawGroupDeformed(flags, g, false);
        if (g >= 0 && size_t(g) < d.groupListValid.size()) d.groupListValid[size_t(g)] = 0;
    }
    if (lighting) glEnable(GL_LIGHTING);
}

void VRBoneMesh::DrawWeightsChart(int32_t flags) {
    const VRVarnNewMeshSkin& d = *deformer;
    DrawBox(0.2f, 0.2f, 0.2f);
    glDisable(GL_LIGHTING);
    const bool lines = !(flags & kMeshDrawWireframe);
    if (lines) glPolygonMode(GL_FRONT, GL_LINE);
    if (!(flags & kMeshDrawNoTexture)) glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    {
        ModelViewScope scope;
        glScalef(1, 100, 40);
        glTranslatef(100, 0, 0);
        const float V = float(vertexCount), n = float(owner->GetBoneCount());
        {
            ModelViewScope frame;
            glTranslatef(V * 0.005f + 0.4f, 0, n * 0.023f);
            DrawBox(V * 0.01f, 1, n * 0.05f);
        }
        for (size_t v = 0; v < d.influences.size(); ++v) {
            const VertexInfluences& record = d.influences[v];
            for (int e = 0; e < std::min<int>(record.count, kMaxSkinInfluences); ++e) {
                const float w = record.entries[e].weight;
                const bool highlighted = record.entries[e].bone == owner->highlightedBone;
                glPointSize(highlighted ? 3.0f : 1.0f);
                if (highlighted)
                    glColor3f(1, w, 1);
                else
                    glColor3f(1, 1 - w, 0);
                glBegin(GL_POINTS);
                glVertex3f(float(v) * 0.01f + 0.5f, w - 0.5f, float(record.entries[e].bone) * 0.05f);
                glEnd();
                EngineGL::Drew(1);
            }
        }
    }
    glEnable(GL_LIGHTING);
    if (lines) glPolygonMode(GL_FRONT, GL_FILL);
    if (!(flags & kMeshDrawNoTexture)) glEnable(GL_TEXTURE_2D);
}
