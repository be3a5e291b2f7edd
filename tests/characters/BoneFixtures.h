// Skeletons built in code for the bone tests: a root bone and ordinary bones
// numbered in the order they are added, owned by a character stand-in that
// counts the skin rebuilds it is asked for, and a warning recorder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRBone.h"
#include "scene/EngineServices.h"

namespace qemtest {

class TestSkeleton : public VRBoneOwner {
public:
    VRBone root;
    std::vector<std::unique_ptr<VRBone>> bones;
    int rebuilds = 0;

    TestSkeleton() {
        root.kind = kBoneRoot;
        root.index = kBoneIndexRoot;
        root.SetName("ROOT test");
        root.owner = this;
    }

    // An ordinary bone numbered like the loader numbers them, hung on
    // `parent` (the root when null) at (x, y, z).
    VRBone* Add(const char* name, VRBone* parent, float x, float y, float z) {
        bones.push_back(std::make_unique<VRBone>());
        VRBone* b = bones.back().get();
        const int32_t i = static_cast<int32_t>(bones.size()) - 1;
        b->SetName(name);
        b->kind = kBoneOrdinary;
        b->index = i;
        b->carrierIndex = i;
        b->id = i;
        b->owner = this;
        (parent ? parent : &root)->AddChild(b, x, y, z);
        return b;
    }

    int32_t GetBoneCount() const override { return static_cast<int32_t>(bones.size()); }
    VRBone* GetBone(int32_t i) override {
        return i >= 0 && i < GetBoneCount() ? bones[static_cast<size_t>(i)].get() : nullptr;
    }
    void SkinNeedsRebuild() override { ++rebuilds; }
};

// Hips - Spine - LeftShoulder - LeftElbow - LeftWrist, identity rotations,
// joints 2 apart along x from the shoulder on.
struct ArmChain : TestSkeleton {
    VRBone* hips = Add("Hips", nullptr, 0, 1, 0);
    VRBone* spine = Add("Spine", hips, 0, 1, 0);
    VRBone* shoulder = Add("LeftShoulder", spine, 1, 0, 0);
    VRBone* elbow = Add("LeftElbow", shoulder, 2, 0, 0);
    VRBone* wrist = Add("LeftWrist", elbow, 2, 0, 0);
};

// Collects the warnings reported while it lives.
class WarningRecorder {
public:
    WarningRecorder() {
        texts().clear();
        SetEngineWarningHandler([](const char* text) {
            texts().push_back(text);
            return 0;
        });
    }
    ~WarningRecorder() { SetEngineWarningHandler(nullptr); }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }
};

inline void ExpectMatricesNear(const float* expected, const float* actual, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

inline void ExpectPointNear(float x, float y, float z, const float* p, float tolerance = 1e-5f) {
    EXPECT_NEAR(x, p[0], tolerance);
    EXPECT_NEAR(y, p[1], tolerance);
    EXPECT_NEAR(z, p[2], tolerance);
}

inline float Distance(const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace qemtest
