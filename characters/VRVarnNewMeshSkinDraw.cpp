// Drawing the skin's groups: the deformed shape (recorded into the group's
// display list once its bones stand still) and the rest shape.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/GLListCalls.h"

namespace {

// The vertex the debug view marks.
constexpr int32_t kSkinDebugVertex = 0;

}  // namespace

int32_t VRVarnNewMeshSkin::DrawGroupDeformed(int32_t flags, int32_t g, bool compile) {
    return SendGroup(flags, g, true, compile);
}

int32_t VRVarnNewMeshSkin::DrawGroupRest(int32_t flags, int32_t g) { return SendGroup(flags, g, false, false); }

// Used by both draws. It chooses whether to record into the subset's list for the pass, then sends
// the group's triangles between glBegin and glEnd. The vertices come from the deformed mesh arrays
// or from the rest arrays.
int32_t VRVarnNewMeshSkin::SendGroup(int32_t flags, int32_t g, bool deformed, bool compile) {
    // Returns 0 for a missing mesh or a group without a subset.
    if (!skinMesh || g < 0 || g >= skinMesh->SubsetCount()) return 0;
    VRBoneMesh& mesh = *skinMesh;
    VRMeshSubset& s = mesh.subsets[size_t(g)];
    const bool secondPass = (flags & kMeshDrawSecondLayer) != 0;
    const VRMaterial* material = mesh.DrawnMaterial(g);
    // In a second-layer pass without a second texture, nothing is drawn and 0 is returned.
    if (secondPass && !(material && material->secondTexture[0].Get())) return 0;

    // The deformed shape is recorded without being drawn (the caller calls
    // the list), the rest shape recorded as it is drawn. Inside a list
    // compiled already (a script's) neither can be: the group is drawn
    // directly, that list records it, and its own is recorded later.
    uint32_t& slot = secondPass ? s.secondDisplayList : s.displayList;
    const bool listsAllowed = !(flags & kMeshDrawImmediate);
    const bool hasValidFlag = size_t(g) < groupListValid.size();
    GLuint recording = 0;
    bool putOff = false;
    // A deformed recording needs compile set, lists allowed, a list-valid flag for the group, and
    // that flag clear.
    if (deformed && compile && listsAllowed && hasValidFlag && !groupListValid[size_t(g)]) {
        // The subset's list is reused when it has one; otherwise a new name is made.
        recording = slot ? slot : EngineGL::GenLists(1);
        // The flag is set as soon as recording starts, so this group is not recorded again until
        // InvalidateGroups clears it.
        if (recording && EngineGL::NewList(recording, GL_COMPILE)) {
            groupListValid[size_t(g)] = 1;
            ++listsRecorded;
        } else if (recording) {
            // Only a freshly made name is deleted; the subset's existing list stays.
            if (recording != slot) EngineGL::DeleteLists(recording, 1);
            recording = 0;
            // putOff makes the call return 2, and the group is drawn directly this time.
            putOff = true;
        }
    } else if (!deformed && !slot && listsAllowed) {
        recording = EngineGL::GenLists(1);
        // What the group's list holds is no deformation any more.
        if (recording && EngineGL::NewList(recording, GL_COMPILE_AND_EXECUTE)) {
            if (hasValidFlag) groupListValid[size_t(g)] = 0;
        } else if (recording) {
            EngineGL::DeleteLists(recording, 1);
            recording = 0;
        }
    }

    const std::vector<float>& positions = deformed ? mesh.positions : restPositions;
    const std::vector<float>& normals = deformed ? mesh.vertexNormals : restNormals;
    // Vertices are bounded by the positions held and by the influence records, because a deformed
    // corner reads influences[v].
    const size_t vertices = std::min(HeldEntries(mesh.vertexCount, positions.size(), 3), influences.size());
    const size_t texCoords = HeldEntries(mesh.texCoordCount, mesh.texCoords.size(), 2);
    const bool texOn = s.textureTriangleCount + s.textureQuadCount != 0 && !(flags & kMeshDrawNoTexture);
    // kBoneIndexUnset when the shape is not deformed or the mesh has no owner, so no corner gets
    // the highlight colour.
    const int32_t highlighted = deformed && mesh.owner ? mesh.owner->highlightedBone : kBoneIndexUnset;

    // Corner k of the group's triangle t, vertex v; the normal times `sign`.
    auto corner = [&](size_t t, int k, int32_t v, float sign) {
        if (deformed) {
            const VertexInfluences& record = influences[size_t(v)];
            // Vertices weighed on by the highlighted bone turn redder with the weight: a weight of
            // 0.5 gives red 0.75.
            for (int e = 0; e < std::min<int>(record.count, kMaxSkinInfluences); ++e)
                if (record.entries[e].weight > 0.0f && record.entries[e].bone == highlighted)
                    glColor3f(0.5f + 0.5f * record.entries[e].weight, 0.1f, 0.1f);
            // The debug vertex's colour overrides any highlight colour.
            if (v == kSkinDebugVertex) glColor3f(0.4f, 0.3f, 1.0f);
        }
        if (texOn) {
            float u = 0.0f, w = 0.0f;
            // Texture indexes run three per triangle from firstTextureIndex. Triangles beyond
            // textureTriangleCount, and indexes out of range, get (0,0).
            const int64_t p = int64_t{s.firstTextureIndex} + int64_t(t) * 3 + k;
            if (int64_t(t) < s.textureTriangleCount && p >= 0 && size_t(p) < mesh.textureIndexes.size()) {
                const int32_t c = mesh.textureIndexes[size_t(p)];
                if (c >= 0 && size_t(c) < texCoords) {
                    u = mesh.texCoords[size_t(c) * 2];
                    w = mesh.texCoords[size_t(c) * 2 + 1];
                }
            }
            if (material) material->TransformTexCoord(u, w, secondPass ? 1 : 0);
            // The second texture coordinate is sent negated.
            glTexCoord2f(u, -w);
        }
        const size_t at = size_t(v) * 3;
        // A vertex without a normal keeps the last normal sent.
        if (at + 3 <= normals.size()) glNormal3f(sign * normals[at], sign * normals[at + 1], sign * normals[at + 2]);
        glVertex3fv(&positions[at]);
    };

    if (!texOn) glDisable(GL_TEXTURE_2D);
    if (secondPass) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    }
    // Blended or bulged normals need not be unit length, and GL_NORMALIZE rescales them.
    glEnable(GL_NORMALIZE);
    uint64_t sent = 0;
    glBegin(GL_TRIANGLES);
    const size_t held = HeldEntries(mesh.triangleCount, mesh.triangles.size(), 3) * 3;
    const size_t first = s.firstIndex >= 0 ? size_t(s.firstIndex) : held;
    const size_t count = first < held ? HeldEntries(s.triangleCount, held - first, 3) : 0;
    for (size_t t = 0; t < count; ++t) {
        const int32_t* v = &mesh.triangles[first + t * 3];
        bool drawn = true;
        for (int k = 0; k < 3 && drawn; ++k)
            drawn = v[k] >= 0 && size_t(v[k]) < vertices && !(deformed && Frozen(v[k]));
        if (!drawn) continue;
        for (int k = 0; k < 3; ++k) corner(t, k, v[k], 1.0f);
        sent += 3;
        if (flags & kMeshDrawDoubleSided) {
            // The back face repeats the corners in reverse winding with negated normals.
            for (int k = 2; k >= 0; --k) corner(t, k, v[k], -1.0f);
            sent += 3;
        }
    }
    glEnd();
    // The count covers every vertex sent, back faces included.
    EngineGL::Drew(sent);
    glDisable(GL_NORMALIZE);
    if (secondPass) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    if (recording) {
        // The state changes above are issued before the list is closed, so they are recorded too;
        // the slot then takes the list's name.
        EngineGL::EndList();
        slot = recording;
    }
    return putOff ? 2 : 1;
}
