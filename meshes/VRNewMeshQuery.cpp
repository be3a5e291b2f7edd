// Subset control: finding subsets by index, name and group, hiding them,
// forcing, replacing and tinting their materials, texture parameters,
// winding; picking a subset under the mouse and finding the one around a
// point.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "meshes/VRMeshFaces.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineMath.h"
#include "scene/GLListCalls.h"
#include "scene/VRScene.h"

namespace {

// --- Name rules ------------------------------------------------------------------

bool BeginsWith(const std::string& text, const std::string& start) {
    // An empty start always matches.
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// The description must start with the name and either end right there or go on with '@': for
// "door", both "door" and "door@north" match, "doorway" does not; a subset without description
// never matches.
bool ExactMatch(const VRMeshSubset& s, const std::string& name) {
    if (!s.description || !BeginsWith(*s.description, name)) return false;
    return s.description->size() == name.size() || (*s.description)[name.size()] == '@';
}

// An empty name matches every subset, even one without description; otherwise the description only
// has to start with the name, so "door" also takes "doorway".
bool PrefixMatch(const VRMeshSubset& s, const std::string& name) {
    return name.empty() || (s.description && BeginsWith(*s.description, name));
}

// Runs `set` (which answers below 0 on failure) on the exact rule's first
// subset, or on every subset of the prefix rule: how many it changed.
template <class Setter>
int32_t SetByName(VRNewMesh& mesh, const std::string& name, uint8_t prefix, Setter set) {
    // Hide and Unhide answer 1 and the material and winding setters 0 on success, so both are
    // counted; the exact rule takes only the lowest-indexed match.
    if (!prefix) {
        const int32_t i = mesh.GetSubsetIndex(name);
        return i >= 0 && set(i) >= 0 ? 1 : 0;
    }
    int32_t changed = 0;
    for (int32_t i = 0; i < mesh.SubsetCount(); ++i)
        if (PrefixMatch(mesh.subsets[static_cast<size_t>(i)], name) && set(i) >= 0) ++changed;
    return changed;
}

template <class Test>
std::vector<int32_t> SubsetsWhere(const std::vector<VRMeshSubset>& subsets, Test test) {
    std::vector<int32_t> found;
    for (size_t i = 0; i < subsets.size(); ++i)
        if (test(subsets[i])) found.push_back(static_cast<int32_t>(i));
    return found;
}

// Reads the member that field points to from subset i; an index out of range and a subset whose
// field is empty both give nullopt.
std::optional<std::string> StringOf(const std::vector<VRMeshSubset>& subsets, int32_t i,
                                    std::optional<std::string> VRMeshSubset::*field) {
    if (i < 0 || static_cast<size_t>(i) >= subsets.size()) return std::nullopt;
    return subsets[static_cast<size_t>(i)].*field;
}

// The file name of a texture record's path: after its last '\' or '/'.
std::string TextureFileName(const char* path) {
    // For "maps\brick.png" the pointer moves past each separator and ends on "brick.png"; a path
    // with no separator comes back whole.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

bool HasTextureFile(const VRTextureRef& texture, const std::string& file) {
    // A reference without a record never matches, and the comparison keeps letter case.
    const VRTexture* record = texture.Get();
    return record && TextureFileName(record->name) == file;
}

// The subsets using material m record their geometry again.
void DeleteListsOfUsers(VRNewMesh& mesh, int32_t m) {
    // SubsetsUsingMaterial overwrites subsetScratch, so only its first users entries hold the
    // subset indexes to clear.
    const int32_t users = mesh.SubsetsUsingMaterial(m, mesh.subsetScratch);
    for (int32_t k = 0; k < users; ++k) mesh.DeleteSubsetDLists(mesh.subsetScratch[static_cast<size_t>(k)], 1);
}

}  // namespace

// --- Visibility --------------------------------------------------------------------

int32_t VRNewMesh::Hide(int32_t i) {
    // An index out of range answers -1, success 1.
    if (i < 0 || i >= SubsetCount()) return -1;
    subsets[static_cast<size_t>(i)].visible = 0;
    return 1;
}

int32_t VRNewMesh::Unhide(int32_t i) {
    if (i < 0 || i >= SubsetCount()) return -1;
    subsets[static_cast<size_t>(i)].visible = 1;
    return 1;
}

// Answers the number of subsets touched, 0 for a mesh with none.
int32_t VRNewMesh::HideAll() {
    for (VRMeshSubset& s : subsets) s.visible = 0;
    return SubsetCount();
}

int32_t VRNewMesh::UnhideAll() {
    for (VRMeshSubset& s : subsets) s.visible = 1;
    return SubsetCount();
}

// 1 for hidden, 0 for visible, -1 for an index out of range.
int32_t VRNewMesh::IsHidden(int32_t i) const {
    if (i < 0 || i >= SubsetCount()) return -1;
    return subsets[static_cast<size_t>(i)].visible ? 0 : 1;
}

int32_t VRNewMesh::HideByName(const std::string& name, uint8_t prefix) {
    return SetByName(*this, name, prefix, [this](int32_t i) { return Hide(i); });
}

int32_t VRNewMesh::UnhideByName(const std::string& name, uint8_t prefix) {
    return SetByName(*this, name, prefix, [this](int32_t i) { return Unhide(i); });
}

// A name no subset matches gives index -1, which IsHidden turns into -1 as well.
int32_t VRNewMesh::IsHiddenByName(const std::string& name) const { return IsHidden(GetSubsetIndex(name)); }

// --- Lookup ------------------------------------------------------------------------

int32_t VRNewMesh::GetSubsetIndex(const std::string& name) const {
    // The first subset passing ExactMatch wins, so among subsets with the same name only the
    // lowest-indexed one is ever found here.
    for (size_t i = 0; i < subsets.size(); ++i)
        if (ExactMatch(subsets[i], name)) return static_cast<int32_t>(i);
    return -1;
}

std::vector<int32_t> VRNewMesh::GetSubsetsFromName(const std::string& name, uint8_t noGroup) const {
    // A name holding '@' can never equal the start of a description with
    // no '@' in it.
    if (name.find('@') != std::string::npos) return {};
    return SubsetsWhere(subsets, [&](const VRMeshSubset& s) {
        // An empty name passes every subset; otherwise the description must start with it.
        if (!name.empty() && (!s.description || !BeginsWith(*s.description, name))) return false;
        // With noGroup set, a subset goes when an '@' follows the matched start: for "door",
        // "door@north" is dropped and "doorway" kept; a subset without description stays.
        return !noGroup || !s.description || s.description->find('@', name.size()) == std::string::npos;
    });
}

std::vector<int32_t> VRNewMesh::GetSubsetsFromGroup(const std::string& group, uint8_t prefix) const {
    return SubsetsWhere(subsets, [&](const VRMeshSubset& s) {
        // The group is everything after the first '@': "door@north@east" belongs to "north@east";
        // descriptions without '@' belong to no group.
        const size_t at = s.description ? s.description->find('@') : std::string::npos;
        if (at == std::string::npos) return false;
        const std::string own = s.description->substr(at + 1);
        return prefix ? BeginsWith(own, group) : own == group;
    });
}

int32_t VRNewMesh::GetSubsetFromTriIndex(int32_t t, std::optional<std::string>* description) const {
    for (size_t i = 0; i < subsets.size(); ++i) {
        const VRMeshSubset& s = subsets[i];
        // firstIndex counts indexes, three per triangle: firstIndex 30 with 5 triangles covers
        // triangles 10 to 14. The first subset whose range holds t wins.
        const int64_t first = s.firstIndex / 3;
        if (first <= t && t < first + s.triangleCount) {
            // The description is filled only on a hit, and only when a place for it was passed.
            if (description) *description = s.description;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

std::optional<std::string> VRNewMesh::SubsetGetUrl(int32_t i) const { return StringOf(subsets, i, &VRMeshSubset::url); }

std::optional<std::string> VRNewMesh::SubsetGetDescription(int32_t i) const {
    return StringOf(subsets, i, &VRMeshSubset::description);
}

std::optional<std::string> VRNewMesh::SubsetGetUserproperties(int32_t i) const {
    return StringOf(subsets, i, &VRMeshSubset::userProperties);
}

VRMaterial* VRNewMesh::SubsetGetMaterial(int32_t i) const {
    if (i < 0 || i >= SubsetCount()) return nullptr;
    return Material(subsets[static_cast<size_t>(i)].materialIndex);
}

void VRNewMesh::GetInformation(int32_t* subsetCount, int32_t* vertexTotal, int32_t* triangleTotal,
                               int32_t* materialTotal, int32_t* shaderTotal) const {
    // Each output is optional; null pointers are skipped.
    if (subsetCount) *subsetCount = SubsetCount();
    if (vertexTotal) *vertexTotal = vertexCount;
    if (triangleTotal) *triangleTotal = triangleCount;
    if (materialTotal) *materialTotal = MaterialCount();
    if (shaderTotal) *shaderTotal = ShaderCount();
}

// --- Materials ---------------------------------------------------------------------

int32_t VRNewMesh::SubsetForceMaterial(int32_t i, const VRMaterial* material) {
    if (i < 0 || i >= SubsetCount()) return -1;
    VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    // A null material clears the forcing; only the pointer is stored, so the material has to
    // outlive the forcing.
    s.forced = material ? 1 : 0;
    s.forcedMaterial = material;
    return 0;
}

int32_t VRNewMesh::SubsetForceMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material) {
    return SetByName(*this, name, prefix, [&](int32_t i) { return SubsetForceMaterial(i, material); });
}

int32_t VRNewMesh::SubsetSetMaterial(int32_t i, const VRMaterial* material) {
    // Answers -1 when the subset or its material record is missing, -2 for a null material and 0
    // otherwise, also when both are the same record.
    VRMaterial* target = SubsetGetMaterial(i);
    if (!target) return -1;
    if (!material) return -2;
    if (material == target) return 0;
    // The record keeps its own display list: sharing the giver's list name
    // would leave two records deleting one list.
    const uint32_t list = target->displayList;
    const int32_t state = target->displayListState;
    const int32_t recorded = target->recordedResult;
    target->CopyFrom(*material);
    target->displayList = list;
    target->displayListState = state;
    target->recordedResult = recorded;
    target->InvalidateDisplayList();
    // Recorded geometry carries the old texture transform.
    DeleteListsOfUsers(*this, subsets[static_cast<size_t>(i)].materialIndex);
    return 0;
}

int32_t VRNewMesh::SetMaterial(const VRMaterial* material) {
    if (!material) return -2;
    // The per-subset answers are ignored, and subsets sharing one record copy into it once for
    // each of them.
    for (int32_t i = 0; i < SubsetCount(); ++i) SubsetSetMaterial(i, material);
    return 0;
}

int32_t VRNewMesh::SubsetSetMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material) {
    return SetByName(*this, name, prefix, [&](int32_t i) { return SubsetSetMaterial(i, material); });
}

int32_t VRNewMesh::SubsetModulateMaterial(int32_t i, const float* colour) {
    if (i < 0 || i >= SubsetCount()) return -1;
    VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    // Negative channels clamp to 0 with no upper bound, and colour must hold four floats. Only the
    // material's recorded state is invalidated here, not the subset's geometry lists.
    for (int k = 0; k < 4; ++k) s.modulation[k] = std::max(colour[k], 0.0f);
    if (VRMaterial* own = Material(s.materialIndex)) own->InvalidateDisplayList();
    return 0;
}

int32_t VRNewMesh::FindMaterialByTexture(const std::string& file, uint8_t* secondLayer, int32_t start) const {
    if (secondLayer) *secondLayer = 0;
    // secondLayer is cleared first so a miss leaves it 0; a start outside the materials answers -1
    // at once.
    if (start < 0 || start >= MaterialCount()) return -1;
    for (int32_t m = start; m < MaterialCount(); ++m) {
        const VRMaterial& material = *Material(m);
        // Only the first entry of each layer is compared, the first layer before the second, so a
        // file on both layers of one material reports the first layer.
        if (HasTextureFile(material.texture[0], file)) return m;
        if (HasTextureFile(material.secondTexture[0], file)) {
            if (secondLayer) *secondLayer = 1;
            return m;
        }
    }
    return -1;
}

int32_t VRNewMesh::ChangeTextureParams(int32_t m, int32_t code, float value, uint8_t layer) {
    VRMaterial* material = Material(m);
    if (!material) return -1;
    // A null from TextureParam skips the change, yet the geometry lists are still deleted and 0 is
    // answered.
    if (float* param = material->TextureParam(layer, code)) {
        *param = value;
        // The layer amounts are part of the material's recorded state.
        material->InvalidateDisplayList();
    }
    // Texture coordinates are turned as the geometry is recorded.
    DeleteListsOfUsers(*this, m);
    return 0;
}

int32_t VRNewMesh::ChangeTextureParamsByName(const std::string& file, int32_t code, float value, uint8_t layer) {
    int32_t result = -1;
    // Each search resumes one past the last hit, so every material holding the file is changed
    // once; the answer is the last change's result, or -1 when no material holds it.
    for (int32_t m = FindMaterialByTexture(file, nullptr, 0); m >= 0; m = FindMaterialByTexture(file, nullptr, m + 1))
        result = ChangeTextureParams(m, code, value, layer);
    return result;
}

int32_t VRNewMesh::SubsetsUsingMaterial(int32_t m, std::vector<int32_t>& out) const {
    // out is sized to the subset count and zero-filled; only its first count entries are subset
    // indexes.
    out.assign(subsets.size(), 0);
    int32_t count = 0;
    for (size_t i = 0; i < subsets.size(); ++i)
        if (subsets[i].materialIndex == m) out[static_cast<size_t>(count++)] = static_cast<int32_t>(i);
    return count;
}

int32_t VRNewMesh::MergeDuplicateMaterials() {
    for (VRMeshSubset& s : subsets) {
        const VRMaterial* own = Material(s.materialIndex);
        if (!own) continue;
        // The first equal material is never one that moved to another.
        for (int32_t j = 0; j < s.materialIndex; ++j) {
            // The later record is marked unused but stays in the array, so no other material index
            // moves; the subset then points at the earliest equal record.
            if (Material(j)->Equals(*own)) {
                (*materials)[static_cast<size_t>(s.materialIndex)].inUse = 0;
                s.materialIndex = j;
                break;
            }
        }
    }
    return 0;
}

// --- Winding -----------------------------------------------------------------------

int32_t VRNewMesh::SubsetSetFrontFace(int32_t i, int32_t mode) {
    if (i < 0 || i >= SubsetCount()) return -1;
    subsets[static_cast<size_t>(i)].frontFace = mode;
    // The recorded lists hold the old winding, so they are deleted and the deletion's result is
    // answered.
    return DeleteSubsetDLists(i, 1);
}

int32_t VRNewMesh::SubsetSetDoubleSide(int32_t i, uint8_t doubleSided) {
    if (i < 0 || i >= SubsetCount()) return -1;
    subsets[static_cast<size_t>(i)].doubleSided = doubleSided;
    return DeleteSubsetDLists(i, 1);
}

int32_t VRNewMesh::SubsetSetFrontFaceByName(const std::string& name, uint8_t prefix, int32_t mode) {
    return SetByName(*this, name, prefix, [&](int32_t i) { return SubsetSetFrontFace(i, mode); });
}

int32_t VRNewMesh::SubsetSetDoubleSideByName(const std::string& name, uint8_t prefix, uint8_t doubleSided) {
    return SetByName(*this, name, prefix, [&](int32_t i) { return SubsetSetDoubleSide(i, doubleSided); });
}

// --- Picking and inspection --------------------------------------------------------

namespace {

// Phase of the highlight's pulse, shared by every mesh.
float g_pickPhase = 0.0f;

// Sends the positions of a subset's faces.
void SendFaces(const VRMeshFaces& faces, const VRSubsetFaces& range) {
    // Triangles and quads go in two batches; faces the face table refuses are skipped and left out
    // of the vertex counts passed to EngineGL::Drew.
    const float* corner[4];
    uint64_t sent = 0;
    glBegin(GL_TRIANGLES);
    for (size_t t = range.triangle; t < range.triangleEnd; ++t)
        if (faces.Triangle(t, corner)) {
            for (int k = 0; k < 3; ++k) glVertex3fv(corner[k]);
            sent += 3;
        }
    glEnd();
    EngineGL::Drew(sent);
    sent = 0;
    glBegin(GL_QUADS);
    for (size_t q = range.quad; q < range.quadEnd; ++q)
        if (faces.Quad(q, corner)) {
            for (int k = 0; k < 4; ++k) glVertex3fv(corner[k]);
            sent += 4;
        }
    glEnd();
    EngineGL::Drew(sent);
}

// The lowest name in the hit records of a selection buffer, -1 for none.
int64_t LowestHitName(const std::vector<GLuint>& buffer, GLint hits) {
    // Each hit record is a name count, two depths, then the names; the lowest subset index wins,
    // not the nearest face. Records [1,d,d,4] and [1,d,d,2] give 2. A negative hit count reads
    // nothing.
    int64_t lowest = -1;
    size_t at = 0;
    for (GLint h = 0; h < hits && at < buffer.size(); ++h) {
        const size_t names = buffer[at];
        at += 3;  // name count, minimum and maximum depth
        for (size_t k = 0; k < names && at < buffer.size(); ++k, ++at)
            if (lowest < 0 || buffer[at] < lowest) lowest = buffer[at];
    }
    return lowest;
}

}  // namespace

int32_t VRNewMesh::Pick(int32_t /*unused*/, int32_t x, int32_t y) {
    const VRMeshFaces faces(*this);
    const std::vector<VRSubsetFaces> ranges = faces.SubsetRanges();

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // One record of 4 words (name count, two depths, one name) per subset
    // that may be hit.
    const size_t words = std::min<size_t>(ranges.size() * 4 + 4, INT_MAX);
    std::vector<GLuint> buffer(words, 0);
    glSelectBuffer(static_cast<GLsizei>(words), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // A placeholder entry for glLoadName to replace for each subset.
    glPushName(~0u);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // OpenGL counts rows from the bottom and window y from the top, so y is flipped; the 1 by 1
    // pick region keeps only faces under that pixel, within the scene's projection.
    gluPickMatrix(x, viewport[3] - y, 1, 1, viewport);
    glMultMatrixf(SceneProjectionMatrix);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    for (size_t i = 0; i < ranges.size(); ++i) {
        glLoadName(static_cast<GLuint>(i));
        SendFaces(faces, ranges[i]);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Leaving selection mode answers the number of hit records written to the buffer.
    const GLint hits = glRenderMode(GL_RENDER);
    const int64_t subset = LowestHitName(buffer, hits);

    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // v swings between 0.5 and 1.0 as the shared phase grows 0.1 per call: at phase 0, v is 0.75
    // and the colour is (0.15, 0.25, 0.25, 0.4).
    const float v = (std::sin(g_pickPhase) + 1.0f) * 0.25f + 0.5f;
    g_pickPhase += 0.1f;
    glColor4f(0.9f - v, 1.0f - v, 1.0f - v, 0.4f);
    glLineWidth(3.0f);
    if (subset >= 0 && static_cast<size_t>(subset) < ranges.size()) SendFaces(faces, ranges[static_cast<size_t>(subset)]);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glDisable(GL_BLEND);

    // A hit answers its subset index plus 2; no hit, or a name beyond the ranges, answers -1.
    return subset >= 0 && static_cast<size_t>(subset) < ranges.size() ? static_cast<int32_t>(subset) + 2 : -1;
}

int32_t VRNewMesh::Inspect(float x, float y, float z) const {
    const float p[3] = {x, y, z};
    const VRMeshFaces faces(*this);
    const std::vector<VRSubsetFaces> ranges = faces.SubsetRanges();
    // Every face of the run has a corner and the point on its inner side; a
    // face the mesh cannot show fails.
    auto inside = [&](size_t first, size_t end, bool quads) {
        const float* corner[4];
        float n[3];
        for (size_t f = first; f < end; ++f) {
            if (quads ? !faces.Quad(f, corner) : !faces.Triangle(f, corner)) return false;
            if (quads)
                faces.QuadNormal(f, corner, n);
            else
                faces.TriangleNormal(f, corner, n);
            // n·corner is the face plane's offset, so the point is outside when n·p exceeds it; a
            // point lying on the plane still counts as inside.
            if (VectorDot(n, p) - VectorDot(n, corner[0]) > 0.0f) return false;
        }
        return true;
    };
    // Triangles and quads are tested apart: a subset qualifies when either of its non-empty runs
    // wholly holds the point, and the lowest such subset wins.
    for (size_t i = 0; i < subsets.size(); ++i) {
        const VRSubsetFaces& r = ranges[i];
        if (r.triangleEnd > r.triangle && inside(r.triangle, r.triangleEnd, false)) return static_cast<int32_t>(i);
        if (r.quadEnd > r.quad && inside(r.quad, r.quadEnd, true)) return static_cast<int32_t>(i);
    }
    return -1;
}
