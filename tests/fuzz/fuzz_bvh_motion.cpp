// Reads arbitrary bytes as a motion file on a fixed skeleton with arms and
// legs, and checks that the character still holds together: bones in the
// tree hang from a parent that is in the tree, the parent indexes agree with
// it, every track holds whole samples and no more than it counts (a file cut
// short holds fewer; the frames past them play as zero). The motion is then
// played, the limb chains set up on its tree, and the motion loaded a second
// time and undone, without drawing (no GL here).
#include <algorithm>
#include <memory>
#include <string>

#include "FuzzModelFile.h"
#include "characters/VRVarnCharacter.h"
#include "support/BvhFiles.h"
#include "support/SkeletonFiles.h"

using fuzzmodel::Check;

namespace {

std::unique_ptr<VRVarnCharacter> Skeleton() {
    static const std::string text = qemtest::SkeletonFileText(qemtest::LimbSkeletonFixture());
    std::string copy = text;
    auto c = std::make_unique<VRVarnCharacter>();
    c->Load(fmemopen(copy.data(), copy.size(), "rb"), "fuzz.txt", kVarnLoadNoTextures);
    Check(c->loaded);
    c->drawOptions = 0;
    return c;
}

void CheckCharacter(VRVarnCharacter& c) {
    const int32_t n = c.GetBoneCount();
    Check(c.frameCount >= 0);
    for (int32_t i = 0; i < n; ++i) {
        const VRBone* bone = c.GetBone(i);
        if (bone->kind == kBoneOrdinary && bone->enabled) {
            Check(bone->parent != nullptr && (bone->parent->IsRoot() || bone->parent->enabled));
            Check(c.parents[size_t(i)] == (bone->parent->IsRoot() ? -1 : bone->parent->index));
        }
        const VRAnimTrack& t = c.tracks[size_t(i)];
        Check(t.positionKeys.size() % 3 == 0 && t.positionKeys.size() <= size_t(t.positionCount) * 3);
        Check(t.rotationKeys.size() % 4 == 0 && t.rotationKeys.size() <= size_t(t.rotationCount) * 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmodel::WriteFile("motion.bvh", data, size);
    auto c = Skeleton();
    c->LoadAnimation("motion.bvh");
    CheckCharacter(*c);
    for (int32_t f = -1; f <= std::min(c->frameCount, 3); ++f) c->UpdateAndDraw(f, 0);
    // The limbs set up from the motion's tree and solved toward it.
    for (int32_t k = 0; k < kIKChainCount; ++k) c->ApplyIKChain(k);
    c->LoadAnimation("motion.bvh");
    CheckCharacter(*c);
    c->RestoreInitialPose();
    for (int32_t i = 0; i < c->GetBoneCount(); ++i) Check(c->GetBone(i)->enabled);
    return 0;
}
