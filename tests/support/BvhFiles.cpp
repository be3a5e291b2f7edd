/*
 * Writes motion capture text from a BvhMotion and builds the limb fixtures that describe one
 * skeleton in two forms: a skeleton file (LimbSkeletonFixture) and a motion (LimbMotion). BvhText
 * writes the hierarchy by recursing through PutJoint from joint 0, then writes the frame block.
 * Joint order carries the tree: a joint's children are found by scanning the joints after it for
 * its index as parent, so each parent must come before its children in the list.
 */
#include "support/BvhFiles.h"

#include <cmath>
#include <sstream>

namespace qemtest {

namespace {

// Writes joint j and then, depth first, every later joint whose parent is j, one tab deeper per
// level. A parent below zero marks the root, and only the root gets the six position-and-rotation
// channels. Every other joint gets three rotations, which matches the per-joint triples of a frame
// line.
void PutJoint(std::ostringstream& out, const BvhMotion& m, size_t j, const std::string& indent) {
    const BvhJoint& joint = m.joints[j];
    out << indent << (joint.parent < 0 ? "ROOT " : "JOINT ") << joint.name << "\n" << indent << "{\n";
    const std::string inner = indent + "\t";
    out << inner << "OFFSET " << joint.offset[0] << " " << joint.offset[1] << " " << joint.offset[2] << "\n";
    out << inner
        << (joint.parent < 0 ? "CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                             : "CHANNELS 3 Zrotation Xrotation Yrotation\n");
    bool children = false;
    for (size_t k = j + 1; k < m.joints.size(); ++k) {
        if (m.joints[k].parent != int32_t(j)) continue;
        children = true;
        PutJoint(out, m, k, inner);
    }
    // Only a joint with no child joint gets an End Site block, so an endSite given to a joint that
    // has children is never written.
    if (!children) {
        const auto& e = joint.endSite;
        out << inner << "End Site\n" << inner << "{\n"
            << inner << "\tOFFSET " << e[0] << " " << e[1] << " " << e[2] << "\n" << inner << "}\n";
    }
    out << indent << "}\n";
}

// A segment with a small triangle.
SkelObject Bone(const char* name, int32_t parent, float x, float y, float z) {
    SkelObject o = SegmentObject(name, parent, x, y, z);
    o.vertices = {0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0};
    return o;
}

// The turn of `degrees` about the unit axis into the three axes of TM.
void Turn(SkelObject& o, float degrees, float ax, float ay, float az) {
    // 57.29577951308232 is degrees per radian. The rows are the x, y and z axes after the turn
    // about the unit axis. For 90 degrees about z (c = 0, s = 1, t = 1) the rows are (0, 1, 0),
    // (-1, 0, 0) and (0, 0, 1), so x turns onto y. The axis is used as given, not normalised.
    const float r = degrees / 57.29577951308232f, c = std::cos(r), s = std::sin(r), t = 1 - c;
    const float m[9] = {t * ax * ax + c,      t * ax * ay + s * az, t * ax * az - s * ay,
                        t * ax * ay - s * az, t * ay * ay + c,      t * ay * az + s * ax,
                        t * ax * az + s * ay, t * ay * az - s * ax, t * az * az + c};
    for (int k = 0; k < 9; ++k) o.tm[size_t(k)] = m[k];
}

}  // namespace

std::string BvhText(const BvhMotion& m) {
    std::ostringstream out;
    out << "HIERARCHY\n";
    if (!m.joints.empty()) PutJoint(out, m, 0, "");
    // A negative frameCount writes the number of frame lines instead, so a test can also set a
    // count that disagrees with the lines.
    out << "MOTION\nFrames: " << (m.frameCount < 0 ? int64_t(m.frames.size()) : m.frameCount) << "\n";
    out << "Frame Time: " << m.frameTime << "\n";
    for (const auto& line : m.frames) {
        for (size_t k = 0; k < line.size(); ++k) out << (k ? " " : "") << line[k];
        out << "\n";
    }
    return out.str();
}

SkelFile LimbSkeletonFixture(bool hAnim) {
    SkelFile f;
    if (hAnim) f.header = "SkelType:H-AnimLOA3\n";
    f.frames = 1;
    f.materials = "MatCount: 0\nENDMATERIALS\n";
    const char* names[10] = {"Hips",     "Spine",     "LeftCollar", "LeftShoulder", "LeftElbow",
                             "LeftWrist", "LeftHip",  "LeftKnee",   "LeftAnkle",    "LeftFoot"};
    const char* hAnimNames[10] = {"HumanoidRoot", "vt1",   "l_acromioclavicular", "l_shoulder", "l_elbow",
                                  "l_wrist",      "l_hip", "l_knee",              "l_ankle",    "l_foot"};
    const char* const* n = hAnim ? hAnimNames : names;
    f.objects = {Bone(n[0], -1, 0, 1, 0),  Bone(n[1], 0, 0, 1, 0), Bone(n[2], 1, 0.5f, 0, 0),
                 Bone(n[3], 2, 0.5f, 0, 0), Bone(n[4], 3, 2, 0, 0), Bone(n[5], 4, 2, 0, 0),
                 Bone(n[6], 0, 0.5f, -0.5f, 0), Bone(n[7], 6, 2, 0, 0), Bone(n[8], 7, 2, 0, 0),
                 Bone(n[9], 8, 0.5f, 0, 0)};
    // Turning -90 about z gives LeftHip the rows (0, -1, 0), (1, 0, 0) and (0, 0, 1). Its x axis
    // points down, so the children placed along x hang below it.
    Turn(f.objects[4], 60, 0, -1, 0);
    Turn(f.objects[6], -90, 0, 0, 1);
    Turn(f.objects[7], 30, 0, 1, 0);

    SkelObject body;
    body.name = "Body";
    body.vertices = {1, 2, 0, 3, 2, 0, 1, 3, 0};
    body.skin = "Y\n0 1 3 1\n1 1 4 1\n2 2 4 0.5 5 0.5\n";
    body.groups = {SkelGroup{0, {{0, 1, 2}}, {}}};
    f.objects.push_back(body);
    return f;
}

BvhMotion LimbMotion() {
    BvhMotion m;
    m.joints = {
        {"Hips", -1, {0, 1, 0}, {}},
        {"Chest", 0, {0, 1, 0}, {}},
        {"LeftShoulder", 1, {1, 0, 0}, {}},
        {"LeftElbow", 2, {2, 0, 0}, {}},
        {"LeftWrist", 3, {2, 0, 0}, {0.5f, 0, 0}},
        {"LeftHip", 0, {0.5f, -0.5f, 0}, {}},
        {"LeftKnee", 5, {0, -2, 0}, {}},
        {"LeftAnkle", 6, {0, -2, 0}, {}},
        {"LeftFoot", 7, {0, -0.5f, 0}, {0, 0, 0.3f}},
    };
    // Root x, y, z, then z, x, y per joint.
    std::vector<float> first = {1, 2, 3};
    std::vector<float> second = {4, 5, 6};
    for (size_t j = 0; j < m.joints.size(); ++j) {
        // Each line holds 3 + 3 * 9 = 30 values: the root's six channels plus three per other
        // joint. The first frame has all rotations zero, and the second gives joint j the
        // rotations (j, 10 + j, 20 + j).
        for (float v : {0.0f, 0.0f, 0.0f}) first.push_back(v);
        for (float v : {float(j), 10.0f + float(j), 20.0f + float(j)}) second.push_back(v);
    }
    m.frames = {first, second};
    return m;
}

}  // namespace qemtest
