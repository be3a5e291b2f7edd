// Motion capture files written from a description: the joint tree with its
// offsets and end sites, then the frame count, frame time and frame lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/SkeletonFiles.h"

namespace qemtest {

struct BvhJoint {
    std::string name;
    // The joint it is nested in (its position in the list), -1 for the
    // root. Joints are listed in file order: each after its parent and its
    // elder siblings' subtrees.
    int32_t parent = -1;
    std::array<float, 3> offset = {0, 0, 0};
    // The end site that a joint without child joints holds.
    std::array<float, 3> endSite = {0, 0, 0};
};

struct BvhMotion {
    std::vector<BvhJoint> joints;
    // The "Frames:" value as written; -1: the frame lines written.
    int64_t frameCount = -1;
    std::string frameTime = "0.033333";
    // One line per frame: the root's x, y, z, then z, x, y per joint.
    std::vector<std::vector<float>> frames;
};

std::string BvhText(const BvhMotion& motion);

// A skeleton character with arms and legs (alternative names, root at the
// origin, joints in the parent's frame):
//   0 "Hips"          root child, joint (0, 1, 0)
//   1 "Spine"         child of Hips, (0, 1, 0)
//   2 "LeftCollar"    child of Spine, (0.5, 0, 0)
//   3 "LeftShoulder"  child of LeftCollar, (0.5, 0, 0)
//   4 "LeftElbow"     child of LeftShoulder, (2, 0, 0), bent at rest: turned
//                     60 degrees about -y
//   5 "LeftWrist"     child of LeftElbow, (2, 0, 0)
//   6 "LeftHip"       child of Hips, (0.5, -0.5, 0), turned -90 degrees
//                     about z (the leg hangs down its x axis)
//   7 "LeftKnee"      child of LeftHip, (2, 0, 0), turned 30 degrees about y
//   8 "LeftAnkle"     child of LeftKnee, (2, 0, 0)
//   9 "LeftFoot"      child of LeftAnkle, (0.5, 0, 0)
//  10 "Body"          the skin: one triangle weighed to the arm
// One frame of keyframe tracks (none). With `hAnim`, the H-Anim tag and
// names ("HumanoidRoot", "vt1", "l_acromioclavicular", "l_shoulder", ...).
SkelFile LimbSkeletonFixture(bool hAnim = false);

// A motion for it naming every bone but LeftCollar ("Chest" for the spine,
// as motion files do), with an End Site after LeftWrist and LeftFoot; two
// frames.
BvhMotion LimbMotion();

}  // namespace qemtest
