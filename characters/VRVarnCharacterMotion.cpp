// Motion capture on the skeleton: BVH files read into Euler samples of the
// bones' tracks, the alignment that turns each bone's x axis toward its
// first child, and the playing of one sample.
//
// A BVH file is a HIERARCHY of nested joint blocks (OFFSET, CHANNELS, child
// JOINTs or an End Site) and a MOTION section of "Frames:", "Frame Time:"
// and one line of numbers per frame: the root's position, then three
// rotations (Z, X, Y, in degrees) per joint in file order. The channel
// declarations are not interpreted: the frame lines must have that layout.
//
// Everything the file says is checked against what is there: the joint
// table and the stacks grow with the file, a "}" without an open block ends
// the reading, and a frame count larger than the bytes left is refused.
// The samples grow with the frame lines really read, so they never take
// more memory than the file describes; the frames the count names past
// those play as zero.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/AvatarMath.h"
#include "characters/EchoFile.h"
#include "characters/VRVarnCharacter.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ScannedNumber.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"

namespace {

// The largest motion file read.
constexpr uint64_t kMaxMotionFileBytes = uint64_t{256} << 20;

constexpr double kDegreesPerRadian = 57.29577951308232;

constexpr const char* kBadMotionCountWarning = "Bad count in motion file:";

struct BvhJoint {
    std::string name;
    int32_t bone = kBoneIndexUnset;
    float offset[3] = {0, 0, 0};
    // The offset of the first joint or end site inside this one.
    float firstChild[3] = {0, 0, 0};
    bool hasFirstChild = false;
    float alignment[3] = {0, 0, 0};  // degrees
};

class BvhReader {
public:
    BvhReader(VRVarnCharacter& c, FILE* file, EchoFile& echo) : m_c(c), m_file(file), m_echo(echo) {}

    void Read();

private:
    const char* Next() {
        EndFileWhenStopped(m_file);
        return TokenizerNextToken(m_file, 0);
    }
    static bool AtEnd(const char* token) { return token[0] == '\n'; }
    static bool Is(const char* token, const char* keyword) { return std::strcmp(token, keyword) == 0; }
    bool SkipTo(const char* keyword) { return TokenizerSkipTo(m_file, keyword, nullptr, nullptr, 0) != nullptr; }
    // The next number; 0 at the end of the file, which is remembered.
    float NextReal() {
        const char* token = Next();
        if (AtEnd(token)) m_ended = true;
        return LeadingReal(token);
    }
    void NextVector(float* v) {
        for (int k = 0; k < 3; ++k) v[k] = NextReal();
    }

    // The hierarchy from the root joint's name on. The token after it, or
    // null when the reading ends in it.
    const char* ReadHierarchy();
    // A joint block up to its channels, as a child of `parent` (-1: none).
    // False at the end of the file.
    bool ReadJoint(int32_t parent);
    // The motion section's frame count and frame time: false when the
    // reading ends there.
    bool ReadMotionHeader();
    // The tree reshaped for the motion and the tracks made ready for it.
    void PrepareBones(int32_t frames);
    void ComputeAlignments();
    void ReadFrames(int32_t frames);
    void EchoHierarchy();

    VRVarnCharacter& m_c;
    FILE* m_file;
    EchoFile& m_echo;
    std::vector<BvhJoint> m_joints;
    // The open joint blocks, innermost last.
    std::vector<int32_t> m_open;
    bool m_ended = false;
};

void BvhReader::Read() {
    if (!SkipTo("HIERARCHY") || !SkipTo("ROOT")) return;
    for (int32_t i = 0; i < m_c.GetBoneCount(); ++i) m_c.GetBone(i)->absentFromMotion = 1;
    const char* after = ReadHierarchy();
    if (!after) return;
    m_echo.Printf(Is(after, "MOTION") ? "MOTION DATA:\n" : "Errore prima di MOTION.\n");
    if (!ReadMotionHeader()) return;
    const int32_t frames = m_c.frameCount;
    PrepareBones(frames);
    ComputeAlignments();
    ReadFrames(frames);
    EchoHierarchy();
}

const char* BvhReader::ReadHierarchy() {
    int32_t parent = -1;
    const char* token = "JOINT";  // the root joint's name comes first
    for (;;) {
        if (Is(token, "JOINT")) {
            if (!ReadJoint(parent)) return Next();
            parent = int32_t(m_joints.size()) - 1;
            token = Next();
            continue;
        }
        if (!Is(token, "End")) return AtEnd(token) ? token : nullptr;
        // An end site: its offset is its joint's first child's when no
        // joint came before it. Then the blocks it closes.
        float offset[3];
        if (!SkipTo("OFFSET")) return Next();
        NextVector(offset);
        BvhJoint& joint = m_joints[size_t(parent)];
        if (!joint.hasFirstChild) {
            std::memcpy(joint.firstChild, offset, sizeof offset);
            joint.hasFirstChild = true;
        }
        Next();  // the end site's "}"
        token = Next();
        while (Is(token, "}")) {
            if (m_open.empty()) {
                m_echo.Printf("Errore STACK empty!!!\n\n");
                return nullptr;
            }
            m_echo.Printf("while_TOP: %s , %i\n", m_joints[size_t(m_open.back())].name.c_str(), int(m_open.size()));
            m_open.pop_back();
            token = Next();
        }
        if (m_open.empty()) return token;
        parent = m_open.back();
        m_echo.Printf("After All_while_POP: %s , %i\n", m_joints[size_t(parent)].name.c_str(), int(m_open.size()));
    }
}

bool BvhReader::ReadJoint(int32_t parent) {
    const char* token = Next();
    if (AtEnd(token)) return false;
    const int32_t number = int32_t(m_joints.size());
    m_joints.emplace_back();
    m_joints.back().name = token;
    m_open.push_back(number);
    BvhJoint& joint = m_joints.back();
    m_echo.Printf("PUSH: %s , %i   %i\n", joint.name.c_str(), int(m_open.size()), number);
    // A type-0 skeleton's lookup may rewrite "Chest" in place: the joint is
    // known by the rewritten name from here on.
    joint.bone = m_c.findByName(joint.name.data(), 1);
    if (joint.bone == kBoneIndexUnset) {
        m_echo.Printf("%s non \xE8 presente nel VRCharacter\n", joint.name.c_str());
    } else {
        m_echo.Printf("%s corrisponde al nodo con ID:%i\n", joint.name.c_str(), joint.bone);
        m_c.GetBone(joint.bone)->absentFromMotion = 0;
    }
    if (parent < 0)
        m_echo.Printf("\tfiglio di nessuno!\n");
    else
        m_echo.Printf("\tfiglio di %s  %i\n", m_joints[size_t(parent)].name.c_str(), parent);
    if (!SkipTo("OFFSET")) return false;
    NextVector(joint.offset);
    if (parent >= 0 && !m_joints[size_t(parent)].hasFirstChild) {
        BvhJoint& up = m_joints[size_t(parent)];
        std::memcpy(up.firstChild, joint.offset, sizeof joint.offset);
        up.hasFirstChild = true;
    }
    if (!SkipTo("CHANNELS")) return false;
    TokenizerReadLine(m_file);
    return true;
}

bool BvhReader::ReadMotionHeader() {
    if (!SkipTo("Frames:")) return false;
    const int64_t frames = LeadingInt(Next());
    if (frames < 0 || frames > int64_t(FileBytesLeft(m_file))) {
        ReportWarning(kBadMotionCountWarning, "Frames:");
        return false;
    }
    m_c.frameCount = int32_t(frames);
    if (!SkipTo("Time:")) return false;
    const float time = LeadingReal(Next());
    m_echo.Printf("Frames: %i , Frame Time: %f\n", int(frames), time);
    return true;
}

void BvhReader::PrepareBones(int32_t frames) {
    VRVarnCharacter& c = m_c;
    const int32_t n = c.GetBoneCount();
    for (int32_t i = 0; i < n; ++i) {
        VRBone* bone = c.GetBone(i);
        if (bone->kind == kBoneOrdinary && bone->absentFromMotion) bone->Collapse();
    }
    float identity[16];
    MatrixIdentity4(identity);
    for (int32_t i = 0; i < n; ++i) c.GetBone(i)->SetRotationMatrix(identity);
    for (const char* ankle : {"LeftAnkle", "RightAnkle"}) {
        const int32_t i = c.findByName(std::string(ankle), 1);
        if (VRBone* bone = c.GetBone(i)) bone->Collapse();
    }
    // The parent indexes follow the tree, so that the matrices walked up
    // them keep every bone where the tree has it.
    for (int32_t i = 0; i < n; ++i) {
        const VRBone* bone = c.GetBone(i);
        if (bone->kind == kBoneOrdinary && bone->enabled && bone->parent)
            c.parents[size_t(i)] = bone->parent->IsRoot() ? -1 : bone->parent->index;
    }

    for (int32_t i = 0; i < n; ++i) {
        VRAnimTrack& track = c.tracks[size_t(i)];
        track.positionCount = track.rotationCount = track.scaleCount = 0;
        std::vector<float>().swap(track.positionKeys);
        std::vector<float>().swap(track.rotationKeys);
        std::vector<float>().swap(track.scaleKeys);
    }
    for (size_t j = 0; j < m_joints.size(); ++j) {
        const int32_t b = m_joints[j].bone;
        if (b < 0) continue;
        VRAnimTrack& track = c.tracks[size_t(b)];
        // The keys come with the frame lines.
        track.rotationKind = kKeysSampled;
        track.rotationCount = frames;
        if (j == 0) {
            track.positionKind = kKeysSampled;
            track.positionCount = frames;
        }
    }
    m_echo.Printf("Samples Space Allocated!\n");
}

void BvhReader::ComputeAlignments() {
    for (BvhJoint& joint : m_joints) {
        if (joint.bone < 0 || !joint.hasFirstChild) continue;
        float x[3] = {1, 0, 0};
        float child[3];
        std::memcpy(child, joint.firstChild, sizeof child);
        // A zero offset keeps the alignment at zero.
        VRVarnCharacter::alignEuler(x, child, joint.alignment);
    }
    m_echo.Printf("\n\n* * * Calculating AlignEulerBVH:\nBVH, obj,          name        , AlignEuler\n");
    for (size_t j = 0; j < m_joints.size(); ++j) {
        const BvhJoint& joint = m_joints[j];
        if (joint.bone < 0) continue;
        VRBone* bone = m_c.GetBone(joint.bone);
        std::memcpy(bone->eulerAlignment, joint.alignment, sizeof joint.alignment);
        m_echo.Printf("%2i , %2i , %20s , %.1f %.1f %.1f\n", int(j), joint.bone, bone->name, joint.alignment[0],
                      joint.alignment[1], joint.alignment[2]);
    }
}

void BvhReader::ReadFrames(int32_t frames) {
    if (m_joints.empty()) return;
    const BvhJoint& root = m_joints.front();
    for (int32_t f = 0; f < frames; ++f) {
        float p[3];
        p[0] = NextReal();
        if (m_ended) break;  // the file ends before the frame
        p[1] = NextReal();
        p[2] = NextReal();
        m_echo.Printf("\nframe: %2i \nROOT:   0 %-15s xP:%.2f yP:%.2f zP:%.2f\n", f, root.name.c_str(), p[0], p[1],
                      p[2]);
        // Frame f's keys, the frames before it held.
        auto key = [f](std::vector<float>& keys, size_t size) {
            keys.resize(std::max(keys.size(), (size_t(f) + 1) * size), 0.0f);
            return &keys[size_t(f) * size];
        };
        if (root.bone >= 0) std::memcpy(key(m_c.tracks[size_t(root.bone)].positionKeys, 3), p, sizeof p);
        for (size_t l = 0; l < m_joints.size(); ++l) {
            const BvhJoint& joint = m_joints[l];
            const float z = NextReal(), x = NextReal(), y = NextReal();
            m_echo.Printf(l == 0 ? "ROOT:  %2i %-15s zR:%.2f xR:%.2f yR:%.2f\n"
                                 : "JOINT: %2i %-15s zR:%.2f xR:%.2f yR:%.2f\n",
                          int(l), joint.name.c_str(), z, x, y);
            if (joint.bone < 0) continue;
            float* sample = key(m_c.tracks[size_t(joint.bone)].rotationKeys, 4);
            sample[0] = x;
            sample[1] = y;
            sample[2] = z;
        }
    }
}

void BvhReader::EchoHierarchy() {
    m_echo.Printf("\n\t\tGerarchia BVH:\n");
    for (size_t j = 0; j < m_joints.size(); ++j) {
        const BvhJoint& joint = m_joints[j];
        if (!joint.hasFirstChild) continue;
        const float* o = joint.offset;
        const float* e = joint.firstChild;
        m_echo.Printf("JOINT: %2i %-15s  OFFSET: xP:%.2f yP:%.2f zP:%.2f\tEND_OFFSET: xP:%.2f yP:%.2f zP:%.2f\n",
                      int(j), joint.name.c_str(), o[0], o[1], o[2], e[0], e[1], e[2]);
    }
}

}  // namespace

bool VRVarnCharacter::LoadAnimation(const char* name) {
    sampledRotationMode = 0;
    RestoreInitialPose();
    ReadBVH(name);
    SkinNeedsRebuild();
    motionStep = 0;
    ResetIKChains();
    return true;
}

void VRVarnCharacter::ReadBVH(const char* name) {
    const std::string path = std::string(BaseDirectory()) + (name ? name : "");
    ScriptFile opened = ScriptFile::Open(PathResolver::Shared().Resolve(path), kMaxMotionFileBytes);
    if (!opened.IsOpen()) {
        const std::string refusal = opened.Refusal();
        ReportWarning(kCannotReadFileWarning, refusal.empty() ? path.c_str() : refusal.c_str());
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(opened.TakeStdio(), &std::fclose);
    const std::string echoPath = std::string(BaseDirectory()) + kMotionEchoFile;
    EchoFile echo;
    if (!file || !echo.Open(PathResolver::Shared().Resolve(echoPath))) {
        ReportWarning(kCannotWriteFileWarning, echoPath.c_str());
        return;
    }
    echo.Printf("Parsing del file %s\n", name ? name : "");
    TokenizerReset();
    BvhReader(*this, file.get(), echo).Read();
}

int32_t VRVarnCharacter::alignEuler(float* a, float* b, float* out) {
    if (VectorNormalize(a, 3) == 0.0f || VectorNormalize(b, 3) == 0.0f) return 0;
    float axis[3];
    VectorCross(a, b, axis);
    // Opposite directions: any axis across them serves.
    if (VectorNormalize(axis, 3) == 0.0f) {
        axis[0] = 0;
        axis[1] = 1;
        axis[2] = 0;
    }
    const float angle = VectorAngle(a, b);
    if (std::isnan(angle)) {
        ReportWarning(kAlignEulerWarning, nullptr);
        return 0;
    }
    float m[16], rowMajor[16], euler[4];
    RotationMatrix(angle * kRadiansToDegrees, axis[0], axis[1], axis[2], m);
    MatrixTranspose4(m, rowMajor);
    EulerFromMatrix(euler, rowMajor, kEulerOrderXYZRotating);
    // + 0 turns a negative zero into a plain one for the trace.
    for (int k = 0; k < 3; ++k) out[k] = float(euler[k] * kDegreesPerRadian) + 0.0f;
    return 1;
}

void VRVarnCharacter::PoseFromEulerSample(VRBone& bone, const float* sample) {
    static const float kNone[3] = {0, 0, 0};
    const float* p = bone.parent ? bone.parent->eulerAlignment : kNone;
    const float* a = bone.eulerAlignment;
    MatrixStack m;
    m.Rotate(-p[2], 0, 0, 1);
    m.Rotate(-p[1], 0, 1, 0);
    m.Rotate(-p[0], 1, 0, 0);
    m.Rotate(sample[2], 0, 0, 1);
    m.Rotate(sample[0], 1, 0, 0);
    m.Rotate(sample[1], 0, 1, 0);
    m.Rotate(a[0], 1, 0, 0);
    m.Rotate(a[1], 0, 1, 0);
    m.Rotate(a[2], 0, 0, 1);
    bone.SetRotationMatrix(m.Top());
}
