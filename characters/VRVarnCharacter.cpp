// The skeleton character's bones: the name lookup, posing from the tracks
// and drawing, the root transform, matrices through the parent indexes, the
// world box and size, segment tests and the loaded pose.
#include "characters/VRVarnCharacter.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "characters/VRBoneMesh.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/ModelViewScope.h"

namespace {

// The joint names of the two schemes. The forward map turns an alternative
// name into the H-Anim name of its row (H-Anim skeletons), the reverse map
// an H-Anim name into the alternative one (the other skeletons); rows 1 and
// 2 differ between the two.
struct JointNameRow {
    const char* alternative;
    const char* forward;
    const char* reverse;
};

constexpr JointNameRow kJointNames[] = {
    {"Hips", "HumanoidRoot", "HumanoidRoot"},
    {"Chest", "vt1", "sacroiliac"},
    {"Chest2", "vl5", "vt1"},
    {"Neck", "vc4", "vc4"},
    {"Head", "skullbase", "skullbase"},
    {"LeftHip", "l_hip", "l_hip"},
    {"LeftKnee", "l_knee", "l_knee"},
    {"LeftAnkle", "l_ankle", "l_ankle"},
    {"LeftCollar", "l_acromioclavicular", "l_acromioclavicular"},
    {"LeftShoulder", "l_shoulder", "l_shoulder"},
    {"LeftElbow", "l_elbow", "l_elbow"},
    {"LeftWrist", "l_wrist", "l_wrist"},
    {"RightHip", "r_hip", "r_hip"},
    {"RightKnee", "r_knee", "r_knee"},
    {"RightAnkle", "r_ankle", "r_ankle"},
    {"RightCollar", "r_acromioclavicular", "r_acromioclavicular"},
    {"RightShoulder", "r_shoulder", "r_shoulder"},
    {"RightElbow", "r_elbow", "r_elbow"},
    {"RightWrist", "r_wrist", "r_wrist"},
};

constexpr double kDegreesPerRadian = 57.29577951308232;

// The axis mode of Bezier position keys: the keyframe-file character type
// gives back the file's axes, the scene-file one keeps the keys' own.
constexpr int32_t kAxesFromFile = kCharacterAam;
constexpr int32_t kAxesAsStored = kCharacterAsf;

}  // namespace

VRVarnCharacter::VRVarnCharacter() = default;

VRVarnCharacter::~VRVarnCharacter() { ReleaseSkeleton(); }

void VRVarnCharacter::ReleaseSkeleton() {
    savedParents.clear();
    for (auto& chain : ikChains) chain.reset();
    rootBone.reset();
    // The meshes let go of the materials, which the character then frees
    // with the other component records.
    boneMeshes.reset();
    skinBone.reset();
    bones.reset();
}

// --- Bones -----------------------------------------------------------------------

int32_t VRVarnCharacter::GetBoneCount() const { return bones ? Components() : 0; }

VRBone* VRVarnCharacter::GetBone(int32_t index) { return ValidBone(index) ? &bones[size_t(index)] : nullptr; }

VRVarnNewMeshSkin* VRVarnCharacter::Skin() const {
    if (!skinBone || !boneMeshes || !ValidBone(skinBone->index)) return nullptr;
    return boneMeshes[size_t(skinBone->index)].deformer.get();
}

void VRVarnCharacter::SkinNeedsRebuild() {
    if (VRVarnNewMeshSkin* skin = Skin()) skin->rebuild = 1;
}

int32_t VRVarnCharacter::findByName(const std::string& name, uint8_t mapFlag) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    return findByName(text.data(), mapFlag);
}

int32_t VRVarnCharacter::findByName(char* name, uint8_t mapFlag) {
    if (!name) return kBoneIndexUnset;
    // The mapped name is a copy of the table's; without a mapping it is
    // the caller's own text.
    std::string mapped;
    bool copied = false;
    auto use = [&](const char* text) {
        mapped = text;
        copied = true;
    };
    if (skeletonType == kSkeletonHAnim) {
        if (mapFlag)
            for (const JointNameRow& row : kJointNames)
                if (std::strcmp(name, row.alternative) == 0) {
                    use(row.forward);
                    break;
                }
    } else {
        if (!mapFlag)
            for (const JointNameRow& row : kJointNames)
                if (std::strcmp(name, row.reverse) == 0) {
                    use(row.alternative);
                    break;
                }
        // The spine of these skeletons is "Spine" and "Spine-c".
        const char* current = copied ? mapped.c_str() : name;
        if (std::strcmp(current, "Chest") == 0) {
            if (copied)
                mapped = "Spine";
            else
                std::memcpy(name, "Spine", sizeof "Spine");  // as long as "Chest"
        } else if (std::strcmp(current, "Chest2") == 0) {
            use("Spine-c");
        }
    }
    const char* wanted = copied ? mapped.c_str() : name;
    for (int32_t i = 0; i < GetBoneCount(); ++i) {
        const VRBone& bone = bones[size_t(i)];
        if (std::strcmp(bone.name, wanted) != 0) continue;
        if (bone.index == kBoneIndexUnset) break;  // the skin's entry
        return bone.index;
    }
    if (!SilentFlag) ReportWarning(kNoBoneWarning, wanted);
    return kBoneIndexUnset;
}

// --- Posing and drawing ------------------------------------------------------------

int32_t VRVarnCharacter::UpdateAndDraw(int32_t frame, int32_t drawFlags) {
    if (frame > frameCount || frame < -1) {
        ReportError(kFrameTooLargeError, nullptr);
        return -1;
    }
    if (!rootBone) return 0;
    if (currentIKChain >= 0) UpdateCurrentIKChain(drawFlags);
    if (frame != -1) {
        for (int32_t i = 0; i < GetBoneCount(); ++i) {
            const VRBone& bone = bones[size_t(i)];
            if (bone.kind == kBoneOrdinary && bone.enabled && !bone.ikHold) PoseFromTrack(i, frame);
        }
    }
    rootBone->UpdateSkinMatrices();
    if (drawOptions & kVarnDrawBones) rootBone->Draw(drawFlags, 0, 0);
    if ((drawOptions & kVarnDrawSkin) && skinBone) DrawSkin(drawFlags);
    return 0;
}

namespace {

// The sampled key of a frame the track counts; zeros for one whose sample
// the file did not hold (a motion cut short plays as zero). Null for a
// frame the track does not count.
const float* SampleOrZero(const float* sample, int32_t kind, int32_t count, int32_t frame) {
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (sample) return sample;
    return kind == kKeysSampled && frame >= 0 && frame < count ? kZero : nullptr;
}

}  // namespace

void VRVarnCharacter::PoseFromTrack(int32_t i, int32_t frame) {
    VRBone& bone = bones[size_t(i)];
    const VRAnimTrack& track = tracks[size_t(i)];
    if (track.positionCount > 0) {
        if (track.positionKind == kKeysBezier) {
            float p[3];
            if (track.GetBezierPosition(frame, p) == 0) {
                if (typeCode == kAxesFromFile)
                    bone.SetPosition(p[0], -p[2], p[1]);
                else if (typeCode == kAxesAsStored)
                    bone.SetPosition(p[0], p[1], p[2]);
            }
        } else if (const float* p = SampleOrZero(track.SampledPosition(frame), track.positionKind, track.positionCount, frame)) {
            // Stored (x, z, -y): the file's own axes again.
            bone.SetPosition(p[0], -p[2], p[1]);
        }
    }
    if (track.rotationCount > 0) {
        if (track.rotationKind != kKeysSampled) {
            float r[4];
            if (track.GetRotation(frame, r) == 0) bone.SetRotation(r[3], r[0], r[1], r[2]);
        } else if (const float* r = SampleOrZero(track.SampledRotation(frame), track.rotationKind, track.rotationCount, frame)) {
            if (sampledRotationMode == 1)
                bone.SetRotation(float(-r[3] * kDegreesPerRadian), r[0], r[1], r[2]);
            else if (sampledRotationMode == 0)
                PoseFromEulerSample(bone, r);
        }
    }
}

void VRVarnCharacter::DrawSkin(int32_t drawFlags) {
    float root[16];
    rootBone->LocalMatrix(root);
    VRVarnNewMeshSkin* skin = Skin();
    {
        ModelViewScope scope;
        glMultMatrixf(root);
        if (skin && skin->rebuild) skin->RebuildGroupBones();
        if (skinBone->mesh) skinBone->mesh->Draw(skinBone->index, drawFlags, 0, 0);
    }
    if (skin) skin->force = 0;
}

// --- The root bone ------------------------------------------------------------------

void VRVarnCharacter::SetPosition(float x, float y, float z) {
    if (rootBone) rootBone->SetPosition(x, y, z);
}

void VRVarnCharacter::Translate(float x, float y, float z) {
    if (rootBone) rootBone->Translate(x, y, z);
}

void VRVarnCharacter::SetRotation(float angle, float x, float y, float z) {
    if (rootBone) rootBone->SetRotation(angle, x, y, z);
}

void VRVarnCharacter::Rotate(float angle, float x, float y, float z) {
    if (rootBone) rootBone->VRObj::Rotate(angle, x, y, z);
}

void VRVarnCharacter::RotateABS(float angle, float x, float y, float z) {
    if (rootBone) rootBone->VRObj::RotateABS(angle, x, y, z);
}

void VRVarnCharacter::SetScale(float x, float y, float z) {
    if (rootBone) rootBone->SetScale(x, y, z);
}

void VRVarnCharacter::SetRootPivot(float x, float y, float z) {
    if (rootBone) rootBone->SetPivotPoint(x, y, z);
}

// --- Matrices, box and size ------------------------------------------------------------

void VRVarnCharacter::ParentChainMatrix(int32_t i, float* out) const {
    std::vector<int32_t> chain;
    ParentChain(i, chain);
    MatrixStack stack;
    float local[16];
    rootBone->LocalMatrix(local);
    stack.Multiply(local);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bones[size_t(*it)].LocalMatrix(local);
        stack.Multiply(local);
    }
    stack.ReadInto(out);
}

int32_t VRVarnCharacter::GetParentChainMatrix(int32_t i, float* out) const {
    if (!ValidBone(i)) return -1;
    ParentChainMatrix(i, out);
    return 0;
}

int32_t VRVarnCharacter::GetBoneWorldMatrix(int32_t i, float* out, uint8_t omitScale) const {
    if (!ValidBone(i)) return -1;
    const VRBone& bone = bones[size_t(i)];
    float m[16];
    ParentChainMatrix(i, m);
    MatrixStack stack;
    stack.Load(m);
    stack.Translate(bone.position[0], bone.position[1], bone.position[2]);
    stack.Multiply(bone.rotation);
    if (!omitScale) stack.Scale(bone.scale[0], bone.scale[1], bone.scale[2]);
    stack.ReadInto(out);
    return 0;
}

void VRVarnCharacter::ComputeBoundingBox(float* out) const {
    float min[3] = {10000, 10000, 10000};
    float max[3] = {-10000, -10000, -10000};
    for (int32_t i = 0; i < GetBoneCount() && boneMeshes; ++i) {
        const VRBoneMesh& mesh = boneMeshes[size_t(i)];
        if (mesh.vertexCount <= 0) continue;
        float m[16];
        if (bones[size_t(i)].kind == kBoneOrdinary)
            GetBoneWorldMatrix(i, m, 0);
        else if (skinBone && skinBone->index == i)
            rootBone->LocalMatrix(m);  // the skin is drawn in the root's frame
        else
            continue;
        GrowWorldBox(mesh.box, m, min, max);
    }
    std::memcpy(out, min, sizeof min);
    std::memcpy(out + 3, max, sizeof max);
}

float VRVarnCharacter::Normalize(float size) {
    float box[6];
    ComputeBoundingBox(box);
    float k = 0.0f, pivot[3];
    if (!NormalizeBox(box, box + 3, rootBone ? rootBone->scale[0] : 1.0f, size, &k, pivot)) return -1.0f;
    SetScale(k, k, k);
    SetRootPivot(pivot[0], pivot[1], pivot[2]);
    return k;
}

bool VRVarnCharacter::IsColliding(float sx, float sy, float sz, float ex, float ey, float ez, float* hitPoint,
                                  float* hitNormal, float* bestDistance, int32_t* hitId, uint8_t skipHidden,
                                  int32_t* faceIndex) {
    if (!rootBone) return false;
    if (bestDistance) *bestDistance = FLT_MAX;
    return rootBone->IntersectSegment(sx, sy, sz, ex, ey, ez, hitPoint, hitNormal, bestDistance, hitId, skipHidden,
                                      FLT_MAX, faceIndex);
}

// --- The loaded pose ------------------------------------------------------------------

void VRVarnCharacter::SaveInitialPose() {
    savedParents = parents;
    for (int32_t i = 0; i < GetBoneCount(); ++i) bones[size_t(i)].SaveState();
}

void VRVarnCharacter::RestoreInitialPose() {
    for (int32_t i = 0; i < GetBoneCount(); ++i) bones[size_t(i)].RestoreState();
    if (savedParents.size() == parents.size()) parents = savedParents;
    SkinNeedsRebuild();
}

void VRVarnCharacter::ComputeBindPose() {
    if (!rootBone) return;
    rootBone->ComputeInverseBindMatrices();
    rootBone->UpdateSkinMatrices();
}

void VRVarnCharacter::RebindSkin() {
    if (!rootBone) return;
    rootBone->UpdateSkinMatrices();
    if (VRVarnNewMeshSkin* skin = Skin()) {
        if (skin->rebuild) skin->RebuildGroupBones();
        // Every vertex from the rest shape, whatever moved since the skin
        // was last drawn: the skin in the pose is what becomes the rest.
        const uint8_t force = skin->force;
        skin->force = 1;
        skin->DeformAll();
        skin->force = force;
        skin->CaptureRestPositions();
        skin->CaptureRestNormals();
    }
    ComputeBindPose();
    SkinNeedsRebuild();
}

void VRVarnCharacter::InvalidateSkinLists() {
    if (VRVarnNewMeshSkin* skin = Skin()) skin->InvalidateGroups();
}

void VRVarnCharacter::InitialSpherifySetting(int32_t k, float t, float dmax, float radius) {
    VRVarnNewMeshSkin* skin = Skin();
    if (!skin) return;
    if (!ValidBone(k)) {
        ReportWarning(kSpherifyRangeWarning, nullptr);
        return;
    }
    if (bones[size_t(k)].kind != kBoneOrdinary) {
        ReportWarning(kSpherifySkinWarning, nullptr);
        return;
    }
    if (!std::isfinite(t) || !std::isfinite(dmax) || !std::isfinite(radius)) {
        ReportWarning(kSpherifyValueWarning, nullptr);
        return;
    }
    skin->Spherify(k, t, dmax, radius);
    skin->CaptureRestPositions();
    skin->CaptureRestNormals();
    // The bulge was made on the skin as posed: that pose is its bind pose
    // from now on, or the next deformation would pose it twice.
    ComputeBindPose();
}
