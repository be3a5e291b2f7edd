// Reads arbitrary bytes as a skeleton character file (no textures) and
// checks that a character that loads holds together: every mesh as the
// model targets check them, parents and skin influences naming bones, group
// vertices inside the skin. It is then posed for its first frames, measured,
// searched and put back in its loaded pose, without drawing (no GL here).
#include <algorithm>
#include <cstdio>

#include "FuzzModelFile.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"

using fuzzmodel::Check;

namespace {

void CheckCharacter(VRVarnCharacter& c) {
    const int32_t n = c.GetBoneCount();
    Check(c.rootBone != nullptr);
    for (int32_t i = 0; i < n; ++i) {
        const VRBoneMesh& mesh = c.boneMeshes[size_t(i)];
        fuzzmodel::CheckMesh(mesh);
        Check(c.parents[size_t(i)] >= -1 && c.parents[size_t(i)] < n && c.parents[size_t(i)] != i);
        const VRBone* bone = c.GetBone(i);
        Check(bone->kind == kBoneOrdinary || bone->kind == kBoneSkin);
        if (bone->kind == kBoneOrdinary) Check(bone->parent != nullptr && bone->parent->kind != kBoneSkin);
    }
    if (const VRVarnNewMeshSkin* skin = c.Skin()) {
        for (const VertexInfluences& v : skin->influences) {
            Check(v.count >= 0 && v.count <= kMaxSkinInfluences);
            for (int k = 0; k < v.count; ++k) Check(v.entries[k].bone >= 0 && v.entries[k].bone < n);
        }
        for (const auto& group : skin->groupVertices)
            for (int32_t v : group) Check(v >= 0 && v < skin->skinMesh->vertexCount);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmodel::Silence();
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    VRVarnCharacter c;
    if (!c.Load(file, "fuzz.txt", kVarnLoadNoTextures)) return 0;
    CheckCharacter(c);

    c.drawOptions = 0;
    for (int32_t f = -1; f <= std::min(c.frameCount, 3); ++f) c.UpdateAndDraw(f, 0);
    float box[6], m[16], hit[3], normal[3];
    c.ComputeBoundingBox(box);
    c.Normalize(1);
    for (int32_t i = 0; i < c.GetBoneCount(); ++i) c.GetBoneWorldMatrix(i, m, 0);
    c.IsColliding(0, 0, 10, 0, 0, -10, hit, normal, nullptr, nullptr, 0);
    for (const char* name : {"Hips", "Chest", "vt1"}) c.findByName(std::string(name), 0);
    c.RestoreInitialPose();
    return 0;
}
