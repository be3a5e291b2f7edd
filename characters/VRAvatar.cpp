/*
 * Forwards script operations on an avatar to its VRVarnCharacter, adding index checks, root-scale
 * conversions and defaults around those calls. Each joint call first looks the bone up through
 * Bone, and does nothing or writes zeros when no bone is found. World positions are divided by the
 * root scale going in and multiplied by it coming out, and IK goals are shifted by the root offset
 * the same way. Breathing and muscle bulging keep their state in process-wide variables, not in
 * the avatar. The export functions flatten the skin mesh and the bones into plain float and index
 * arrays.
 */
#include "characters/VRAvatar.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "characters/AvatarMath.h"
#include "characters/VRBone.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRIKChain.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/ModelViewScope.h"

namespace {

// 180 / pi: atan and acos results times this become degrees, and degrees divided by it become
// radians for sin.
constexpr double kDegreesPerRadian = 57.29577951308232;

// The look-at limits, in degrees; the bounds themselves pass. A NaN angle
// (a target straight above or below) is outside them.
constexpr float kYawMin = -85.0f, kYawMax = 40.0f;
constexpr float kPitchMin = -80.0f, kPitchMax = 80.0f;

bool Within(float v, float low, float high) { return v >= low && v <= high; }

// Breathing: degrees per breath, and the amplitude of the scale.
constexpr int32_t kBreathStep = 6;
// With a 6-degree step, one breath cycle takes 60 calls, and each call's scale factor stays within
// 1 ± 0.005.
constexpr double kBreathAmplitude = 0.005;
// Muscle bulging: the elbow range (degrees) and the gain.
constexpr float kBulgeFrom = 60.0f, kBulgeTo = 180.0f;
// With the elbow at 90 degrees, sin(90 - 60 degrees) · 0.2 = 0.1 is added to the reference scale.
constexpr double kBulgeGain = 0.2;

// Shared by every avatar for the life of the process.
int32_t g_breathingAngle = 0;
// Taken on the first MuscleBulging call after start or after ResetSharedEffects: that muscle's y
// scale, the base of every later bulge, whichever avatar calls.
bool g_muscleReferenceTaken = false;
float g_muscleReference = 0.0f;

void Zero(float* out, int n) { std::fill(out, out + n, 0.0f); }

}  // namespace

VRAvatar::VRAvatar() : character(std::make_unique<VRVarnCharacter>()) {}

VRAvatar::VRAvatar(const char* name, int32_t loadFlags)
    : character(std::make_unique<VRVarnCharacter>(name, loadFlags)), flags(loadFlags) {
    // A loaded character keeps the constructor's flags; otherwise the warning carries the
    // character's refusal text when it has one, and the name when it has none.
    if (character->loaded) return;
    // The script goes on with an avatar that has no skeleton.
    ReportWarning(kCannotLoadAvatarWarning, character->refusal.empty() ? name : character->refusal.c_str());
    character = std::make_unique<VRVarnCharacter>();
}

VRAvatar::~VRAvatar() = default;

VRBone* VRAvatar::Bone(int32_t i) const { return character->GetBone(i); }

void VRAvatar::RootScale(float* out) const {
    const VRBone* root = character->rootBone.get();
    // Components of 0 become 1, so the divisions by this in JointSetPositionABS and RootOffset
    // never divide by zero.
    for (int k = 0; k < 3; ++k) out[k] = root && root->scale[k] != 0.0f ? root->scale[k] : 1.0f;
}

// --- The whole body -------------------------------------------------------------

int32_t VRAvatar::FindByName(const std::string& name, bool map) { return character->findByName(name, map ? 1 : 0); }

void VRAvatar::SetScale(float x, float y, float z) { character->SetScale(x, y, z); }

float VRAvatar::Normalize(float size) { return character->Normalize(size); }

void VRAvatar::SetPosition(float x, float y, float z) { character->SetPosition(x, y, z); }

void VRAvatar::Translate(float x, float y, float z) { character->Translate(x, y, z); }

void VRAvatar::GetPosition(float* out) const {
    // Zeroed first, so a character without a root bone reads as the origin.
    Zero(out, 3);
    if (character->rootBone) character->rootBone->GetPosition(out);
}

void VRAvatar::SetRotation(float angle, float x, float y, float z) { character->SetRotation(angle, x, y, z); }

void VRAvatar::Rotate(float angle, float x, float y, float z) { character->Rotate(angle, x, y, z); }

void VRAvatar::RotateABS(float angle, float x, float y, float z) { character->RotateABS(angle, x, y, z); }

bool VRAvatar::IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal, int32_t* triangle,
                           int32_t* hitId, uint8_t skipHidden) {
    // Hits land in locals first, so the caller's outputs change only on a hit and any null output
    // pointer is skipped; face and id start at -1.
    float point[3], normal[3];
    int32_t face = -1, id = -1;
    if (!character->IsColliding(start[0], start[1], start[2], end[0], end[1], end[2], point, normal, nullptr, &id,
                                skipHidden, &face))
        return false;
    if (hitPoint) std::memcpy(hitPoint, point, sizeof point);
    if (hitNormal) std::memcpy(hitNormal, normal, sizeof normal);
    if (triangle) *triangle = face;
    if (hitId) *hitId = id;
    return true;
}

int32_t VRAvatar::GetFrames() const { return character->frameCount; }

int32_t VRAvatar::BoneCount() const { return character->GetBoneCount(); }

void VRAvatar::Draw(int32_t frame, int32_t drawFlags) {
    ModelViewScope scope;
    character->UpdateAndDraw(frame, drawFlags);
}

void VRAvatar::AnimateAvatar(int32_t drawFlags) {
    // The skin flag and the flags are set before the mode test, so they take effect even when
    // animationMode stops the draw.
    if (VRVarnNewMeshSkin* skin = character->Skin()) skin->force = 1;
    flags = drawFlags;
    if (animationMode != 0) return;
    const int32_t step = character->motionStep;
    Draw(step, drawFlags);
    // A character without frames stays at frame 0 rather than divide by 0.
    const int32_t frames = character->frameCount;
    // Stepping wraps: with 10 frames, step 9 draws frame 9 and leaves 0. The sum is taken in 64
    // bits, so a step of INT32_MAX does not overflow.
    character->motionStep = frames > 0 ? int32_t((int64_t(step) + 1) % frames) : 0;
}

bool VRAvatar::LoadAnimation(const char* name) { return character->LoadAnimation(name); }

void VRAvatar::CharacterSetUp(const char* name) {
    character->ReadSettingsFile(name);
    character->InvalidateSkinLists();
}

void VRAvatar::SkinSpherify(int32_t bone, float t, float maxDistance, float radius) {
    character->InitialSpherifySetting(bone, t, maxDistance, radius);
}

// --- Joints ------------------------------------------------------------------------

void VRAvatar::JointSetScale(int32_t i, float x, float y, float z) {
    if (VRBone* b = Bone(i)) b->ScaleJoint(x, y, z);
}

void VRAvatar::JointSetPosition(int32_t i, float x, float y, float z) {
    if (VRBone* b = Bone(i)) b->SetPosition(x, y, z);
}

void VRAvatar::JointSetPositionABS(int32_t i, float x, float y, float z) {
    VRBone* b = Bone(i);
    if (!b) return;
    float s[3];
    RootScale(s);
    // World to pre-scale terms: a root scale of (2, 2, 2) turns the point (4, 0, 6) into (2, 0, 3)
    // before it is moved into the parent's frame.
    const float q[3] = {x / s[0], y / s[1], z / s[2]};
    // A frame that cannot be inverted writes nothing: the joint stays.
    float r[3] = {b->position[0], b->position[1], b->position[2]};
    b->WorldToParent(q, r);
    b->SetPosition(r);
}

void VRAvatar::JointGetPosition(int32_t i, float* out) const {
    Zero(out, 3);
    if (const VRBone* b = Bone(i)) b->GetPosition(out);
}

void VRAvatar::JointGetPositionABS(int32_t i, float* out) const {
    Zero(out, 3);
    const VRBone* b = Bone(i);
    if (!b) return;
    const float origin[3] = {0, 0, 0};
    // The joint's own origin in world terms, then multiplied by the root scale: the reverse of the
    // division in JointSetPositionABS.
    b->LocalToWorld(origin, out);
    float s[3];
    RootScale(s);
    for (int k = 0; k < 3; ++k) out[k] *= s[k];
}

void VRAvatar::JointGetRotationMatrix(int32_t i, float* out) const {
    Zero(out, 16);
    if (const VRBone* b = Bone(i)) b->GetRotationMatrix(out);
}

void VRAvatar::JointGetRotationMatrixABS(int32_t i, float* out) const {
    Zero(out, 16);
    const VRBone* b = Bone(i);
    if (!b) return;
    std::vector<int32_t> chain;
    // The product is the root's rotation, then the chain from its last entry to its first, then
    // the joint's own rotation.
    character->ParentChain(i, chain);
    MatrixCopy4(character->rootBone->rotation, out);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) MatrixProduct4(out, out, Bone(*it)->rotation);
    MatrixProduct4(out, out, b->rotation);
}

void VRAvatar::JointGetMatrixABS(int32_t i, float* out) const {
    Zero(out, 16);
    const VRBone* b = Bone(i);
    if (!b) return;
    std::vector<int32_t> chain;
    character->ParentChain(i, chain);
    // The root's own T R S: its bone scale takes no part.
    const VRBone& root = *character->rootBone;
    float m[16];
    root.VRObj::LocalMatrix(out);
    // Ancestors come in the same reversed order as in JointGetRotationMatrixABS, each local
    // transform multiplied on the right; m is reused for every factor.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Bone(*it)->LocalTransform(m);
        MatrixProduct4(out, out, m);
    }
    b->LocalTransform(m);
    MatrixProduct4(out, out, m);
}

void VRAvatar::JointGetScale(int32_t i, float* out) const {
    Zero(out, 3);
    if (const VRBone* b = Bone(i)) std::memcpy(out, b->scale, 3 * sizeof(float));
}

// parents is read only after Bone has accepted the index.
int32_t VRAvatar::JointGetParent(int32_t i) const { return Bone(i) ? character->parents[size_t(i)] : -1; }

void VRAvatar::JointSetRotation(int32_t i, float angle, float x, float y, float z) {
    if (VRBone* b = Bone(i)) b->SetRotation(angle, x, y, z);
}

void VRAvatar::JointRotate(int32_t i, float angle, float x, float y, float z) {
    // The VRObj version is called by name, so no VRBone override of Rotate runs.
    if (VRBone* b = Bone(i)) b->VRObj::Rotate(angle, x, y, z);
}

int32_t VRAvatar::JointSetDirectionByVector(int32_t i, float x, float y, float z) {
    VRBone* b = Bone(i);
    return b ? b->PointXAxisAt(x, y, z) : 0;
}

int32_t VRAvatar::LookAt(int32_t j, const float* target) {
    VRBone* bone = Bone(j);
    if (!bone) return 0;
    float l[3] = {0, 0, 0};
    // The target in the joint's own frame. The markers are drawn before any test, so they show
    // even for a refused target.
    bone->WorldToLocal(target, l);
    DrawLookAtMarkers(*bone, target, l);

    float f[3] = {l[0], l[1], l[2]};
    // A target at the joint's own origin has no direction, so the answer is 0.
    if (VectorNormalize(f, 3) == 0.0f) return 0;
    // Angles are measured from the forward z axis: the local direction (1, 0, 1) gives a yaw of 45
    // degrees, outside -85 .. 40, so 0; (-1, 0, 1) gives -45 and passes.
    const float yaw = float(std::atan(f[0] / f[2]) * kDegreesPerRadian);
    const float pitch = float(std::atan(f[1] / f[2]) * kDegreesPerRadian);
    if (!Within(yaw, kYawMin, kYawMax) || !Within(pitch, kPitchMin, kPitchMax)) return 0;

    const float up[3] = {0, 1, 0};
    float r[3], u[3];
    // Builds an orthonormal frame: right = up × forward, then up = forward × right. A zero-length
    // result warns and falls back to the x axis.
    VectorCross(up, f, r);
    if (VectorNormalize(r, 3) == 0.0f) {
        ReportWarning(kLookAtRightWarning, nullptr);
        r[0] = 1, r[1] = 0, r[2] = 0;
    }
    VectorCross(f, r, u);
    if (VectorNormalize(u, 3) == 0.0f) {
        ReportWarning(kLookAtUpWarning, nullptr);
        u[0] = 1, u[1] = 0, u[2] = 0;
    }
    float m[16];
    bone->GetRotationMatrix(m);
    // Columns 0, 1 and 2 become right, up and forward; each column's fourth element and the whole
    // fourth column keep what GetRotationMatrix gave.
    std::copy(r, r + 3, m);
    std::copy(u, u + 3, m + 4);
    std::copy(f, f + 3, m + 8);
    bone->VRObj::SetRotationMatrix(m);
    bone->ikHold = 1;
    return 1;
}

void VRAvatar::DrawLookAtMarkers(const VRBone& bone, const float* target, const float* local) const {
    // Starts as the target, then becomes the target sent to the joint's frame and back, so a gap
    // between the purple and grey boxes shows that the round trip moved it.
    float seen[3] = {target[0], target[1], target[2]};
    bone.LocalToWorld(local, seen);
    float s[3];
    RootScale(s);
    ModelViewScope scope;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDisable(GL_LIGHTING);
    // The markers are scaled by the root scale. Afterwards the polygon mode is set to fill and
    // lighting is turned on, whatever they were before.
    glScalef(s[0], s[1], s[2]);
    glPushMatrix();
    glTranslatef(target[0], target[1], target[2]);
    glColor3f(0.4f, 0.1f, 1.0f);
    DrawBox(3, 3, 3);
    glPopMatrix();
    glPushMatrix();
    glTranslatef(seen[0], seen[1], seen[2]);
    glColor3f(0.4f, 0.4f, 0.4f);
    DrawBox(4, 5, 6);
    glPopMatrix();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_LIGHTING);
}

void VRAvatar::Breathing(int32_t a, int32_t b, int32_t c) {
    // One angle serves every avatar and advances on each call to Breathing, on any avatar.
    g_breathingAngle = (g_breathingAngle + kBreathStep) % 360;
    // At an angle of 90: s = 0.005 and g = 1.003, so joint a gets (1, 1.005, 1.005), b gets (1,
    // 1.003, 1.003) and c gets (1, 1.002, 1.003), each multiplied onto its node scale.
    const float s = float(std::sin(g_breathingAngle / kDegreesPerRadian) * kBreathAmplitude);
    const float g = float(1 + 0.6 * s);
    if (VRBone* bone = Bone(a)) bone->ScaleJoint(1, 1 + s, 1 + s);
    if (VRBone* bone = Bone(b)) bone->ScaleJoint(1, g, g);
    if (VRBone* bone = Bone(c)) bone->ScaleJoint(1, float(1 + 0.4 * s), g);
}

void VRAvatar::MuscleBulging(int32_t a, int32_t e) {
    VRBone* muscle = Bone(a);
    const VRBone* elbow = Bone(e);
    if (!muscle || !elbow) return;
    // rotation[0] over objectScale[1] is taken as a cosine; acos turns it into the bend d in
    // degrees.
    const float r = elbow->rotation[0] / elbow->objectScale[1];
    const float d = float(std::acos(r) * kDegreesPerRadian);
    if (!g_muscleReferenceTaken) {
        g_muscleReference = muscle->scale[1];
        g_muscleReferenceTaken = true;
    }
    const float y = muscle->scale[1];
    // NaN (an elbow past the range of acos) is outside the range too.
    const double bulge =
        d > kBulgeFrom && d < kBulgeTo ? std::sin((d - kBulgeFrom) / kDegreesPerRadian) * kBulgeGain : 0;
    // Dividing by the current y makes the multiplying ScaleJoint land on reference + bulge: with
    // reference 1 and bulge 0.1, y = 1 gives g = 1.1, and on the next call y = 1.1 gives g = 1, so
    // repeated calls do not compound.
    const float g = float((bulge + g_muscleReference) / y);
    muscle->ScaleJoint(1, g, g);
}

void VRAvatar::ResetSharedEffects() {
    g_breathingAngle = 0;
    g_muscleReferenceTaken = false;
    g_muscleReference = 0.0f;
}

// --- IK chains ----------------------------------------------------------------------

VRIKChain* VRAvatar::ReadyChain(int32_t k) const {
    // The character owns chains 0 to 3: 4 is one that is never set up.
    if (k < 0 || k >= kIKChainCount) return nullptr;
    // An empty slot and a chain not yet initialised are both refused.
    VRIKChain* chain = character->ikChains[size_t(k)].get();
    return chain && chain->initialised ? chain : nullptr;
}

void VRAvatar::RootOffset(float* out) const {
    Zero(out, 3);
    if (!character->rootBone) return;
    float s[3];
    RootScale(s);
    // A root position of (10, 0, 4) with a scale of (2, 1, 1) gives (5, 0, 4).
    for (int k = 0; k < 3; ++k) out[k] = character->rootBone->position[k] / s[k];
}

void VRAvatar::IKStart(int32_t k, int32_t debug) {
    character->SelectIKChain(k);
    character->ikDebug = debug;
}

void VRAvatar::IKApply(int32_t k) { character->ApplyIKChain(k); }

void VRAvatar::IKUpperReInit() {
    // Acts on the currently selected chain. -1 or any index out of range does nothing, and unlike
    // ReadyChain no initialised test is made.
    const int32_t k = character->currentIKChain;
    if (k < 0 || k >= kIKChainCount) return;
    if (VRIKChain* chain = character->ikChains[size_t(k)].get()) chain->ReInitUpper();
}

void VRAvatar::IKSetAutoApply(bool on) { character->ikAutoApply = on ? 1 : 0; }

void VRAvatar::IKGoalTranslate(int32_t k, int32_t axis, float amount) {
    VRIKChain* chain = ReadyChain(k);
    if (!chain) {
        ReportWarning(kUninitialisedChainWarning, nullptr);
        return;
    }
    // Elements 12, 13 and 14 are the translation column of a column-major matrix; any other axis
    // is ignored without a warning.
    if (axis >= 0 && axis < 3) chain->goal[12 + axis] += amount;
}

void VRAvatar::IKGoalRotate(int32_t k, int32_t axis, float angle) {
    VRIKChain* chain = ReadyChain(k);
    if (!chain) {
        ReportWarning(kUninitialisedChainWarning, nullptr);
        return;
    }
    // Axis 3 turns about no axis; others are not axes at all.
    if (axis < 0 || axis > 2) return;
    float r[16];
    RotationMatrix(angle, axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, r);
    // Right-multiplied, so the goal turns about its own axis and its translation is kept.
    MatrixProduct4(chain->goal, chain->goal, r);
}

void VRAvatar::IKGoalGetPosition(int32_t k, float* out) const {
    Zero(out, 3);
    const VRIKChain* chain = ReadyChain(k);
    if (!chain) return;
    float offset[3];
    RootOffset(offset);
    chain->GetGoalPosition(out);
    // Goals are stored relative to the root: a stored goal of (1, 2, 3) with an offset of (5, 0,
    // 4) reads as (6, 2, 7).
    for (int i = 0; i < 3; ++i) out[i] += offset[i];
}

void VRAvatar::IKGoalSetPosition(int32_t k, const float* p) {
    VRIKChain* chain = ReadyChain(k);
    if (!chain) return;
    float offset[3];
    RootOffset(offset);
    const float goal[3] = {p[0] - offset[0], p[1] - offset[1], p[2] - offset[2]};
    chain->SetGoalPosition(goal);
}

void VRAvatar::IKGoalAnimate(int32_t k, const float* a, const float* b, int32_t s, int32_t m) {
    VRIKChain* chain = ReadyChain(k);
    if (!chain) {
        ReportWarning(kUninitialisedChainWarning, nullptr);
        return;
    }
    float offset[3];
    RootOffset(offset);
    const float from[3] = {a[0] - offset[0], a[1] - offset[1], a[2] - offset[2]};
    const float to[3] = {b[0] - offset[0], b[1] - offset[1], b[2] - offset[2]};
    // Both ends move by the same offset; s and m pass through unchanged.
    chain->AnimateGoal(from, to, s, m);
}

// --- Skin subsets -------------------------------------------------------------------

template <class Op>
void VRAvatar::ForEachSkinMesh(Op op) const {
    // No mesh array means no skin; otherwise slot i is the mesh of bone i, so the array must hold
    // at least BoneCount entries.
    if (!character->boneMeshes) return;
    for (int32_t i = 0; i < character->GetBoneCount(); ++i) {
        VRBoneMesh& mesh = character->boneMeshes[size_t(i)];
        if (mesh.skin) op(mesh);
    }
}

int32_t VRAvatar::ForceSkinSubsetMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.SubsetForceMaterialByName(name, prefix, material); });
    return 0;
}

int32_t VRAvatar::ForceSkinSubsetMaterial(int32_t subset, const VRMaterial* material) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.SubsetForceMaterial(subset, material); });
    return 0;
}

int32_t VRAvatar::HideSkinSubsetByName(const std::string& name, uint8_t prefix) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.HideByName(name, prefix); });
    return 0;
}

int32_t VRAvatar::HideSkinSubset(int32_t subset) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.Hide(subset); });
    return 0;
}

int32_t VRAvatar::UnhideSkinSubsetByName(const std::string& name, uint8_t prefix) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.UnhideByName(name, prefix); });
    return 0;
}

int32_t VRAvatar::UnhideSkinSubset(int32_t subset) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.Unhide(subset); });
    return 0;
}

void VRAvatar::ForceSkinMaterial(const VRMaterial* material) {
    ForEachSkinMesh([&](VRBoneMesh& m) { m.ForceMaterial(material); });
}

bool VRAvatar::SkinUsesMaterial(const VRMaterial* material) const {
    bool used = false;
    ForEachSkinMesh([&](VRBoneMesh& m) {
        // Both a mesh-wide force and any forced subset count, and the scan does not stop at the
        // first match.
        if (m.forcedMaterialFlag && m.forcedMaterial == material) used = true;
        for (const VRMeshSubset& s : m.subsets)
            if (s.forced && s.forcedMaterial == material) used = true;
    });
    return used;
}

// --- Export -----------------------------------------------------------------------------

namespace {

// The first `count` groups of `per` values, as far as the array holds them.
template <class T>
std::vector<T> Leading(const std::vector<T>& values, int32_t count, size_t per) {
    // Negative counts give nothing and a short array caps the copy: a count of 5 with per 3 over
    // 12 values copies 12.
    const size_t n = std::min(values.size(), size_t(std::max(count, 0)) * per);
    return std::vector<T>(values.begin(), values.begin() + std::ptrdiff_t(n));
}

}  // namespace

bool VRAvatar::GetSkinData(VRAvatarSkinData& out) const {
    bool found = false;
    ForEachSkinMesh([&](VRBoneMesh& m) {
        found = true;
        // Every skin mesh overwrites out, so the last one visited is what remains.
        out.positions = Leading(m.positions, m.vertexCount, 3);
        out.triangles = Leading(m.triangles, m.triangleCount, 3);
        out.texCoords = Leading(m.texCoords, m.texCoordCount, 2);
        out.textureIndexes = Leading(m.textureIndexes, m.textureIndexCount, 3);
        out.normals = Leading(m.vertexNormals, m.vertexNormalCount, 3);
        // Zero-filled first, so a vertex with no deformer, with fewer influences, or beyond the
        // deformer's list keeps (0, 0) pairs; vertex v's pairs start at v · 2 ·
        // kMaxSkinInfluences.
        out.influences.assign(size_t(std::max(m.vertexCount, 0)) * 2 * kMaxSkinInfluences, 0.0f);
        if (!m.deformer) return;
        const auto& influences = m.deformer->influences;
        for (size_t v = 0; v < influences.size() && v < size_t(std::max(m.vertexCount, 0)); ++v) {
            float* pairs = &out.influences[v * 2 * kMaxSkinInfluences];
            const VertexInfluences& vi = influences[v];
            // Influences past kMaxSkinInfluences are dropped, and the bone index is stored as a
            // float.
            for (int k = 0; k < std::min<int>(vi.count, kMaxSkinInfluences); ++k) {
                pairs[2 * k] = vi.entries[k].weight;
                pairs[2 * k + 1] = float(vi.entries[k].bone);
            }
        }
    });
    return found;
}

std::vector<float> VRAvatar::GetBoneData() const {
    std::vector<float> data;
    // Index and parent (2), position (3), rotation (9) and scale (3) make the 17 floats.
    data.reserve(size_t(BoneCount()) * kAvatarBoneDataFloats);
    for (int32_t i = 0; i < BoneCount(); ++i) {
        const VRBone& b = *Bone(i);
        data.push_back(float(i));
        data.push_back(float(character->parents[size_t(i)]));
        data.insert(data.end(), b.position, b.position + 3);
        // Elements 0-2, 4-6 and 8-10: the upper-left 3 by 3 of the column-major rotation, column
        // by column.
        for (int column = 0; column < 3; ++column)
            data.insert(data.end(), b.rotation + 4 * column, b.rotation + 4 * column + 3);
        data.insert(data.end(), b.scale, b.scale + 3);
    }
    return data;
}
