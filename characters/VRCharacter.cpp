/*
 * Builds and maintains the keyframe character's per-component arrays, and answers queries and
 * level-of-detail links from them. Allocate releases the previous contents, releasing the
 * materials first, then sizes every per-component vector to n and fills it with defaults.
 * Components, ComponentMesh and LinkedMesh hold indexes to the lengths Allocate really made, so a
 * component or mesh count set later by a loader never reaches past the arrays. BoundingSphere
 * walks node children recursively to store each component's centre and size. LinkFittingLods then
 * compares those sizes with largestSize to choose a mesh level through LinkLevel.
 */
#include "characters/VRCharacter.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"

namespace {

// Callers pass n already held to 0 or above: a negative n would turn into a huge size_t.
template <class T>
void Fill(std::vector<T>& v, int32_t n, T value) {
    v.assign(size_t(n), value);
}

}  // namespace

VRCharacter::VRCharacter() : root(new VRObj()) {
    root->pivotScale = 1;
    // Balanced by DecrementLiveObjects in the destructor.
    IncrementLiveObjects();
}

VRCharacter::~VRCharacter() {
    // Must run while the meshes still exist, since ReleaseMaterials reads each mesh's materials
    // reference.
    ReleaseMaterials();
    // Nodes do not own their children or meshes: the arrays go whole.
    meshes.reset();
    components.reset();
    tracks.reset();
    root.reset();
    DecrementLiveObjects();
}

void VRCharacter::ReleaseMaterials() {
    if (materials) {
        if (typeCode == kCharacterVrml || typeCode == kCharacterVrml2Reading) {
            // Scene-file meshes of at most one subset use the character's
            // materials; the others keep their own.
            for (int32_t j = 0; j < m_allocatedMeshes; ++j)
                if (meshes[size_t(j)].SubsetCount() <= 1) meshes[size_t(j)].materials.reset();
        } else if (typeCode == kCharacterAam || typeCode == kCharacterCollada) {
            for (int32_t j = 0; j < m_allocatedMeshes; ++j) meshes[size_t(j)].materials.reset();
        }
        // Skeleton-file meshes keep their references: the array lives as
        // long as one of them does.
        if (materials.use_count() == 1)
            for (VRMaterial& material : *materials)
                if (material.displayList) EngineGL::DeleteLists(material.displayList, 1);
        materials.reset();
    }
    // Zeroed even when there was no array to release.
    materialCount = 0;
}

void VRCharacter::Allocate(int32_t n, int32_t m, int32_t k) {
    n = std::max(n, 0);
    m = std::max(m, 0);
    // The old meshes are still alive here, so their references to the materials can be released
    // first.
    ReleaseMaterials();
    meshes.reset();
    components.reset();
    tracks.reset();

    meshCount = m;
    // Kept apart from meshCount: loaders may change meshCount later, while the accessors hold
    // indexes to this length.
    m_allocatedMeshes = m;
    meshes.reset(new VRNewMesh[size_t(m)]);
    components.reset(new VRObj[size_t(n)]);
    m_allocated = n;
    Fill(transparencyClasses, n, int32_t(kComponentInvisible));
    // Value-initialised, so every byte after "Unknown" is zero and Name stops at the first zero.
    std::array<char, kCharacterNameSize> unknown{};
    std::strcpy(unknown.data(), "Unknown");
    names.assign(size_t(n), unknown);
    root.reset(new VRObj());
    root->pivotScale = 1;
    if (k > 0) {
        materialCount = k;
        materials = std::make_shared<VRMaterialArray>(size_t(k));
    } else {
        materialCount = 0;
    }
    sceneRead = 0;
    Fill(hiddenStates, n, 0);
    Fill(levelCounts, n, 0);
    Fill(currentLevels, n, -1);
    Fill(firstLevels, n, -1);
    // Loaders set the parents; until then every component hangs from the
    // root.
    Fill(parents, n, -1);
    Fill(sizes, n, 0.0f);
    Fill(centres, 3 * n, 0.0f);
    tracks.reset(new VRAnimTrack[size_t(n)]);
    Fill(drawnFlags, n, 0);
    Fill(shownFlags, n, 1);
    lastDrawnFrame = -2;
    animationFlag = 1;
    transparencyFlag = 1;
    // Dumps carry the scratch arrays: zeros, never leftover heap bytes.
    Fill(translucentList, n, 0);
    Fill(cameraDistances, n, 0.0f);
    Fill(listCopy, n, 0);
    Fill(sortedOrder, n, 0);
    orientedBoxes.assign(size_t(n), VROrientedBox());
    frameCount = 1;
}

// A count of 12 over 10 allocated gives 10; a negative count gives 0.
int32_t VRCharacter::Components() const { return std::min(std::max(componentCount, 0), m_allocated); }

VRNewMesh* VRCharacter::ComponentMesh(int32_t i) const {
    if (i < 0 || i >= std::min(std::max(meshCount, 0), m_allocatedMeshes)) return nullptr;
    return &meshes[size_t(i)];
}

VRNewMesh* VRCharacter::LinkedMesh(int32_t i) const {
    if (!Valid(i) || !components[size_t(i)].newMesh) return nullptr;
    // Null when the node's linked object is not a VRNewMesh.
    return dynamic_cast<VRNewMesh*>(components[size_t(i)].newMesh);
}

std::string VRCharacter::Name(int32_t i) const {
    if (i < 0 || i >= m_allocated) return std::string();
    const auto& name = names[size_t(i)];
    // strnlen keeps the read inside the slot even when it holds no terminating zero.
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

bool VRCharacter::SetName(int32_t i, const std::string& name) {
    if (i < 0 || i >= m_allocated) return false;
    auto& slot = names[size_t(i)];
    slot.fill(0);
    // At most 254 bytes are copied, so the last byte left zero by fill always terminates the name.
    std::memcpy(slot.data(), name.data(), std::min(name.size(), slot.size() - 1));
    return true;
}

float VRCharacter::ComputeBoundingSphere(int32_t i) {
    if (!Valid(i)) return 0.0f;
    // Every index the walk reaches passes Valid, so this Components()-long mark array covers them
    // all.
    std::vector<uint8_t> onPath(size_t(Components()), 0);
    return BoundingSphere(i, onPath);
}

float VRCharacter::BoundingSphere(int32_t i, std::vector<uint8_t>& onPath) {
    onPath[size_t(i)] = 1;
    VRObj& node = components[size_t(i)];
    // A component whose first level is -1 has no mesh of its own and contributes only its
    // children.
    const VRNewMesh* mesh = firstLevels[size_t(i)] != -1 ? LinkedMesh(i) : nullptr;
    float min[3], max[3];
    if (mesh) {
        const float r0 = mesh->sphereRadius;
        for (int k = 0; k < 3; ++k) {
            min[k] = mesh->sphereCentre[k] - r0;
            max[k] = mesh->sphereCentre[k] + r0;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            // Inverted sentinels: with no mesh and no accepted child, max stays below min, which
            // the check below detects.
            min[k] = 2147483648.0f;
            max[k] = -2147483648.0f;
        }
    }
    for (int32_t c = 0; c < node.childCount; ++c) {
        const VRObj* child = node.children[c];
        const int32_t a = child ? child->id : -1;
        // Only a child that is component a's own node, and not one whose
        // id leads back up the path (forged ids).
        if (!Valid(a) || child != &components[size_t(a)] || onPath[size_t(a)]) continue;
        const float ra = BoundingSphere(a, onPath);
        float parent[16];
        ParentMatrix(a, parent);
        const float centre[4] = {centres[size_t(a) * 3], centres[size_t(a) * 3 + 1], centres[size_t(a) * 3 + 2], 1};
        // The transpose: the matrix's translation does not enter.
        float p[4];
        MatrixTransposeMultiplyVector4(parent, centre, p);
        for (int k = 0; k < 3; ++k) {
            if (p[k] - ra < min[k]) min[k] = p[k] - ra;
            if (p[k] + ra > max[k]) max[k] = p[k] + ra;
        }
    }
    float size = 0.0f;
    float* centre = &centres[size_t(i) * 3];
    // Nothing measured: centre (0, 0, 0) and size 0.
    if (max[0] < min[0]) {
        centre[0] = centre[1] = centre[2] = 0.0f;
    } else {
        for (int k = 0; k < 3; ++k) centre[k] = (min[k] + max[k]) / 2;
        // Half the box diagonal: min (-1,-2,0) and max (1,2,2) give centre (0,0,1) and size
        // sqrt(6), about 2.449.
        size = VectorDistance(centre, max);
    }
    sizes[size_t(i)] = size;
    // Cleared on return, so the mark covers only the current recursion path: a cycle is cut, but a
    // node reached under two parents is measured under each.
    onPath[size_t(i)] = 0;
    return size;
}

float VRCharacter::ComputeScaledRadius(int32_t i) {
    if (!Valid(i)) return 0.0f;
    float size = 0.0f;
    if (const VRNewMesh* mesh = LinkedMesh(i)) {
        float scaling[3];
        ComponentGetAbsScaling(i, scaling);
        // Only the x component of the absolute scaling enters the radius.
        size = mesh->sphereRadius * scaling[0];
    }
    sizes[size_t(i)] = size;
    return size;
}

void VRCharacter::LinkLevel(int32_t i, int32_t t) {
    // Summed in 64 bits so that a large first level plus t cannot overflow before the range check.
    const int64_t index = int64_t(firstLevels[size_t(i)]) + t;
    if (index < 0 || index >= std::min(std::max(meshCount, 0), m_allocatedMeshes)) return;
    currentLevels[size_t(i)] = int32_t(index);
    components[size_t(i)].LinkToNewMesh(&meshes[size_t(index)]);
}

int32_t VRCharacter::LinkBestLods() {
    for (int32_t i = 0; i < Components(); ++i)
        if (firstLevels[size_t(i)] != -1) LinkLevel(i, 0);
    return 0;
}

int32_t VRCharacter::LinkWorstLods() {
    for (int32_t i = 0; i < Components(); ++i)
        if (firstLevels[size_t(i)] != -1) LinkLevel(i, std::max(levelCounts[size_t(i)], 1) - 1);
    return 0;
}

int32_t VRCharacter::LinkFittingLods() {
    for (int32_t i = 0; i < Components(); ++i) {
        if (firstLevels[size_t(i)] == -1) continue;
        const int32_t levels = std::max(levelCounts[size_t(i)], 1);
        int32_t t = 0;
        // Without a reference size every component takes its first level.
        if (largestSize > 0.0f) {
            // (1 - size / largest) as one quotient, rounded to float: a third
            // of the largest size gives 0.6666667, which times 3 levels is 2.
            const float share = (largestSize - sizes[size_t(i)]) / largestSize;
            // With largest 10 and 4 levels, size 8 gives share 0.2 and fitted 0.8, so t is 0; size
            // 2 gives fitted 3.2, which reaches 3, so t is 3.
            const float fitted = share * float(levels);
            // Held to the component's levels: a size of 0 or below would
            // pass the last one, a NaN size has none.
            if (fitted >= float(levels - 1))
                t = levels - 1;
            else if (fitted > 0.0f)
                t = int32_t(fitted);
        }
        LinkLevel(i, t);
    }
    return 0;
}

std::vector<int32_t> VRCharacter::FindComponentsByName(const std::string& text, uint8_t prefix) const {
    std::vector<int32_t> found;
    for (int32_t i = 0; i < Components(); ++i) {
        const std::string name = Name(i);
        // With prefix, an empty text matches every name, and a name shorter than the text never
        // matches.
        if (prefix ? name.compare(0, text.size(), text) == 0 : name == text) found.push_back(i);
    }
    return found;
}

void VRCharacter::GetInformation(int32_t* componentsOut, int32_t* vertices, int32_t* triangles,
                                 int32_t* materialTotal, int32_t* shaders) const {
    // Summed in 64 bits, then held to INT32_MAX when written out.
    int64_t vertexSum = 0, triangleSum = 0;
    for (int32_t i = 0; i < Components(); ++i)
        if (const VRNewMesh* mesh = ComponentMesh(i)) {
            vertexSum += mesh->vertexCount;
            triangleSum += mesh->triangleCount;
        }
    auto held = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
    // Reports the raw component count, not the count held by Components().
    if (componentsOut) *componentsOut = componentCount;
    if (vertices) *vertices = held(vertexSum);
    if (triangles) *triangles = held(triangleSum);
    if (materialTotal) *materialTotal = materialCount;
    if (shaders) {
        // The shader count comes from mesh 0 only; it is 0 when there is no mesh 0.
        const VRNewMesh* mesh = ComponentMesh(0);
        *shaders = mesh ? mesh->ShaderCount() : 0;
    }
}
