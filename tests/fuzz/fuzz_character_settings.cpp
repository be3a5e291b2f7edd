// Reads arbitrary bytes as a character settings file on one of two skinned
// characters (the first byte picks: the arm with H-Anim names or the
// fixture with alternative ones) and checks that the character still holds
// together: bone scales usable, the skin's arrays their size. It is then
// posed and its skin deformed, without drawing (no GL here).
#include <cmath>
#include <cstdio>
#include <string>

#include "FuzzModelFile.h"
#include "characters/EchoFile.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "support/SkeletonFiles.h"

using fuzzmodel::Check;

namespace {

VRVarnCharacter* Load(const std::string& text) {
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    auto* c = new VRVarnCharacter;
    c->Load(file, "fuzz.txt", kVarnLoadNoTextures);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmodel::Silence();
    static const std::string arm = qemtest::SkeletonFileText(qemtest::ArmSkinFixture());
    static const std::string fixture = qemtest::SkeletonFileText(qemtest::SkeletonFixture());
    if (size == 0) return 0;
    std::unique_ptr<VRVarnCharacter> c(Load(data[0] & 1 ? fixture : arm));
    Check(c->loaded);
    VRVarnNewMeshSkin* skin = c->Skin();
    Check(skin != nullptr);
    const size_t values = skin->restPositions.size();

    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!in) return 0;
    EchoFile echo;  // closed: the echo goes nowhere
    c->ReadSettings(in, echo);
    std::fclose(in);

    for (int32_t i = 0; i < c->GetBoneCount(); ++i)
        for (float s : c->GetBone(i)->scale) Check(s != 0.0f && std::isfinite(s));
    Check(skin->restPositions.size() == values && skin->skinMesh->positions.size() == values);
    Check(skin->restNormals.size() == values);
    c->GetBone(1)->SetRotation(30, 0, 0, 1);
    c->rootBone->UpdateSkinMatrices();
    skin->RebuildGroupBones();
    skin->force = 1;
    skin->DeformAll();
    c->RestoreInitialPose();
    return 0;
}
