/*
 * Binds script method calls to the VRAvatar that each CVmAvatar owns. RegisterMethods maps every
 * script name to a CRegister handler; many handlers are template instances that plug one VRAvatar
 * member into a shared pattern for reading parameters. A handler reads and checks its parameters,
 * validating joint indexes through Joint. It then gets the avatar through Target, which is null
 * outside a method call, calls VRAvatar, and either returns a value or writes into outputs the
 * caller supplied, found through Output. The material-forcing handlers then call
 * HoldSkinMaterials, which keeps a value for each material object the skin still uses in
 * m_skinMaterials and drops the rest.
 */
#include "CVmAvatar.h"

#include <algorithm>
#include <string>

#include "meshes/script/CVmMaterial.h"
#include "scene/VRAnimTrack.h"
#include "vm/VirtualMachine.h"

namespace {

// Message numbers passed to VmErrorMsg together with the offending parameter's number, which fills
// the %i shown in the trailing text.
constexpr int32_t kMsgNotAVector = 2012;  // "Param n. %i must be a vector."
constexpr int32_t kMsgNotAString = 2013;  // "Param n. %i must be a string."

// Written by Joint for a bone index outside 0 .. BoneCount()-1.
const char* const kInvalidIndex = "Invalid Obj Index";
const char* const kWrongParameters = "Wrong parameters";
// Reported by IsColliding when either the start or the end parameter is not a vector.
const char* const kNotTwoVectors = "param n. 1 and 2 may be a 3 dim vector.";

// SkinSpherify's defaults: blend, maximum distance, radius.
constexpr float kSpherifyBlend = 0.5f;
// Used only when a SkinSpherify call passes fewer than three or four parameters.
constexpr float kSpherifyDistance = 10.0f;
constexpr float kSpherifyRadius = 30.0f;

// Integers as the bytes of little-endian int32 words.
std::string LittleEndianBytes(const std::vector<int32_t>& values) {
    // Each value becomes four bytes, lowest byte first, whatever the host byte order; for example
    // 258 (0x00000102) becomes 02 01 00 00. Four bytes are reserved per value.
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (int32_t v : values) {
        // Shifting an unsigned copy keeps the right shifts logical, so -1 yields four 0xFF bytes.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
    return bytes;
}

// Writes only when the output exists; Output gives null for parameters the call did not pass.
void SetFloats(CVmValue* v, const std::vector<float>& values) {
    if (v) v->SetVector(values.data(), static_cast<int32_t>(values.size()));
}

// Passes the byte count along with the pointer, because the packed int32 words usually contain
// zero bytes.
void SetBytes(CVmValue* v, const std::string& bytes) {
    if (v) v->SetString(bytes.c_str(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------------------
// The object

void CVmAvatar::HoldSkinMaterials(CVmClassBase* material) {
    // Matches only Object-typed entries pointing at o, so a material forced twice is stored once.
    auto held = [&](const CVmClassBase* o) {
        return std::any_of(m_skinMaterials.begin(), m_skinMaterials.end(),
                           [&](const CVmValue& v) { return v.type == VmValueType::Object && v.asObject == o; });
    };
    // A null material, meaning the forcing was cleared, adds nothing but still runs the pruning
    // below.
    if (material && !held(material)) {
        m_skinMaterials.emplace_back();
        m_skinMaterials.back().SetObject(material);
    }
    // Those replaced or cleared on every subset go.
    m_skinMaterials.erase(std::remove_if(m_skinMaterials.begin(), m_skinMaterials.end(),
                                         [&](const CVmValue& v) {
                                             // Drops entries that are not CVmMaterial and entries
                                             // whose material the skin no longer uses. A material
                                             // just added above is therefore dropped in the same
                                             // call if the avatar did not take it.
                                             auto* m = dynamic_cast<CVmMaterial*>(v.asObject);
                                             return !m || !m_avatar.SkinUsesMaterial(&m->Material());
                                         }),
                          m_skinMaterials.end());
}

// ---------------------------------------------------------------------------
// Registration

bool CVmAvatar::CRegister::RegisterMethods(int32_t n) {
    // The base class registers first with n, then this class adds its script names.
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("FindByName", &CRegister::FindByName);
    AddMethod("GetFrames", &CRegister::GetFrames);
    AddMethod("ForceSkinMaterial", &CRegister::ForceSkinMaterial);
    AddMethod("ForceSkinSubsetMaterial", &CRegister::ForceSkinSubsetMaterial);
    // Hiding and unhiding share the SkinVisibility handler; the two template arguments choose the
    // by-name and by-index VRAvatar members.
    AddMethod("HideSkinSubset", &CRegister::SkinVisibility<&VRAvatar::HideSkinSubsetByName, &VRAvatar::HideSkinSubset>);
    AddMethod("UnhideSkinSubset",
              &CRegister::SkinVisibility<&VRAvatar::UnhideSkinSubsetByName, &VRAvatar::UnhideSkinSubset>);
    AddMethod("JointSetRotation", &CRegister::JointTurn<&VRAvatar::JointSetRotation>);
    AddMethod("JointRotate", &CRegister::JointTurn<&VRAvatar::JointRotate>);
    AddMethod("JointSetPosition", &CRegister::JointPlace<&VRAvatar::JointSetPosition>);
    AddMethod("JointSetScale", &CRegister::JointPlace<&VRAvatar::JointSetScale>);
    AddMethod("SetScale", &CRegister::SetScale);
    AddMethod("Normalize", &CRegister::Normalize);
    AddMethod("Draw", &CRegister::Draw);
    AddMethod("Translate", &CRegister::Place<&VRAvatar::Translate>);
    AddMethod("RotateABS", &CRegister::Turn<&VRAvatar::RotateABS>);
    AddMethod("Rotate", &CRegister::Turn<&VRAvatar::Rotate>);
    AddMethod("SetPosition", &CRegister::Place<&VRAvatar::SetPosition>);
    AddMethod("SetRotation", &CRegister::Turn<&VRAvatar::SetRotation>);
    // Both script names bind to VRAvatar::JointSetDirectionByVector, so JointSetRotationByVector
    // and JointSetDirectionByVector behave identically.
    AddMethod("JointSetRotationByVector", &CRegister::JointPlace<&VRAvatar::JointSetDirectionByVector>);
    AddMethod("JointSetDirectionByVector", &CRegister::JointPlace<&VRAvatar::JointSetDirectionByVector>);
    // LoadAnimation and CharacterSetUp share FileOp, which differs only in the VRAvatar member it
    // calls with the file name.
    AddMethod("LoadAnimation", &CRegister::FileOp<&VRAvatar::LoadAnimation>);
    AddMethod("AnimateAvatar", &CRegister::AnimateAvatar);
    AddMethod("CharacterSetUp", &CRegister::FileOp<&VRAvatar::CharacterSetUp>);
    AddMethod("SkinSpherify", &CRegister::SkinSpherify);
    AddMethod("IKStart", &CRegister::IKStart);
    AddMethod("IKApply", &CRegister::IKApply);
    AddMethod("IKUpperReInit", &CRegister::IKUpperReInit);
    AddMethod("IKGoalTranslate", &CRegister::IKGoalTranslate);
    AddMethod("IKSetAutoApply", &CRegister::IKSetAutoApply);
    AddMethod("IKGoalRotate", &CRegister::IKGoalRotate);
    AddMethod("IKGoalSetPosition", &CRegister::IKGoalSetPosition);
    AddMethod("IKGoalGetPosition", &CRegister::IKGoalGetPosition);
    AddMethod("IKGoalAnimate", &CRegister::IKGoalAnimate);
    AddMethod("LookAt", &CRegister::LookAt);
    AddMethod("Breathing", &CRegister::Breathing);
    AddMethod("MuscleBulging", &CRegister::MuscleBulging);
    AddMethod("JointSetPositionABS", &CRegister::JointSetPositionABS);
    // The number is how many floats the getter fills and the script receives: 3 for positions and
    // scales, 16 for matrices.
    AddMethod("JointGetPosition", &CRegister::JointVector<&VRAvatar::JointGetPosition, 3>);
    AddMethod("JointGetPositionABS", &CRegister::JointVector<&VRAvatar::JointGetPositionABS, 3>);
    AddMethod("JointGetRotationMatrix", &CRegister::JointVector<&VRAvatar::JointGetRotationMatrix, 16>);
    AddMethod("JointGetRotationMatrixABS", &CRegister::JointVector<&VRAvatar::JointGetRotationMatrixABS, 16>);
    AddMethod("JointGetMatrixABS", &CRegister::JointVector<&VRAvatar::JointGetMatrixABS, 16>);
    AddMethod("JointGetScale", &CRegister::JointVector<&VRAvatar::JointGetScale, 3>);
    AddMethod("JointGetParent", &CRegister::JointGetParent);
    AddMethod("GetPosition", &CRegister::GetPosition);
    AddMethod("GetnBones", &CRegister::GetnBones);
    AddMethod("IsColliding", &CRegister::IsColliding);
    AddMethod("GetAvatarData", &CRegister::GetAvatarData);
    return true;
}

// ---------------------------------------------------------------------------
// Conventions

VRAvatar* CVmAvatar::CRegister::Target(CVmClassBase* object, int mode) {
    // Null when RequireMethodCall rejects the mode or when there is no object. The static_cast
    // requires the object to be a CVmAvatar.
    if (!RequireMethodCall(mode) || !object) return nullptr;
    return &static_cast<CVmAvatar*>(object)->Avatar();
}

bool CVmAvatar::CRegister::Joint(CVmClassBase* object, int32_t k, int32_t& j) {
    if (!object) return false;
    // Parameter k is read as an int and accepted only in 0 .. BoneCount()-1; with 20 bones, both
    // -1 and 20 fail. The mode is not checked here, so this error can appear before Target rejects
    // the call.
    j = GetParamInt(k, false);
    if (j >= 0 && j < static_cast<CVmAvatar*>(object)->Avatar().BoneCount()) return true;
    VmErrorStream() << kInvalidIndex;
    return false;
}

// Parameters are numbered from 1, so Output(k) exists only when at least k arguments were passed;
// with 5 arguments, Output(6) is null and that output is skipped.
CVmValue* CVmAvatar::CRegister::Output(int32_t k) { return k <= ArgCount() ? GetParam(k) : nullptr; }

// ---------------------------------------------------------------------------
// The constructor

// (file name, flags): the avatar of a skeleton character file; without a
// String the empty avatar.
void CVmAvatar::CRegister::Create(CVmClassBase*, int) {
    std::string name;
    // A string first parameter loads that file with parameter 2 as flags; any other first
    // parameter, or none, gives the empty avatar.
    if (ReadParam(1, name, false)) return ReturnObject(new CVmAvatar(name.c_str(), GetParamInt(2, false)));
    ReturnObject(new CVmAvatar());
}

// ---------------------------------------------------------------------------
// The whole body

// SetPosition, Translate (x, y, z).
template <void (VRAvatar::*Place)(float, float, float)>
void CVmAvatar::CRegister::Place(CVmClassBase* object, int mode) {
    // The three reads sit in one argument list, so C++ leaves their order unspecified, and they
    // happen only after Target succeeds.
    if (VRAvatar* a = Target(object, mode))
        (a->*Place)(GetParamFloat(1, false), GetParamFloat(2, false), GetParamFloat(3, false));
}

// SetRotation, Rotate, RotateABS (angle in degrees, x, y, z).
template <void (VRAvatar::*Turn)(float, float, float, float)>
void CVmAvatar::CRegister::Turn(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode))
        (a->*Turn)(GetParamFloat(1, false), GetParamFloat(2, false), GetParamFloat(3, false), GetParamFloat(4, false));
}

void CVmAvatar::CRegister::SetScale(CVmClassBase* object, int mode) {
    float s[3];
    // Parameters are checked before Target, so bad scale values report kWrongParameters in any
    // mode.
    if (!ReadScaleParams(s)) return (void)(VmErrorStream() << kWrongParameters);
    if (VRAvatar* a = Target(object, mode)) a->SetScale(s[0], s[1], s[2]);
}

void CVmAvatar::CRegister::Normalize(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->Normalize(GetParamFloat(1, false));
}

void CVmAvatar::CRegister::GetPosition(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    float p[3];
    // The avatar fills three floats, which go back to the script as a Vector.
    a->GetPosition(p);
    VmReturnVector(p, 3);
}

void CVmAvatar::CRegister::GetFrames(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) VmReturnInteger(a->GetFrames());
}

void CVmAvatar::CRegister::GetnBones(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) VmReturnInteger(a->BoneCount());
}

// (name, map flag: true unless given): the bone index; -2 without a name.
void CVmAvatar::CRegister::FindByName(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    std::string name;
    // A missing or non-string name returns kBoneIndexUnset instead of raising an error.
    if (!ReadParam(1, name, false)) return VmReturnInteger(kBoneIndexUnset);
    // With a single argument the map flag is true, and short-circuiting means parameter 2 is never
    // read.
    VmReturnInteger(a->FindByName(name, ArgCount() < 2 || GetParamBool(2, false)));
}

// (start, end, hit point, normal, triangle, hit id outputs, skip-hidden
// flag): the outputs present are written on a hit only.
void CVmAvatar::CRegister::IsColliding(CVmClassBase* object, int mode) {
    VmVectorParam start, end;
    // Both vectors are checked before Target, so this error shows whatever the mode.
    if (!ReadParam(1, start, false) || !ReadParam(2, end, false)) return (void)(VmErrorStream() << kNotTwoVectors);
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    // Only the first three components of each Vector are used.
    const float s[3] = {start[0], start[1], start[2]}, e[3] = {end[0], end[1], end[2]};
    // Hidden parts are skipped by default (1) unless a seventh argument is given; a false seventh
    // argument gives 0.
    const uint8_t skipHidden = ArgCount() >= 7 ? (GetParamBool(7, false) ? 1 : 0) : 1;
    float hit[3], normal[3];
    // On a miss nothing below is written, so the caller's output variables keep their earlier
    // values.
    int32_t triangle = -1, id = -1;
    const bool collided = a->IsColliding(s, e, hit, normal, &triangle, &id, skipHidden);
    if (collided) {
        if (CVmValue* v = Output(3)) v->SetVector(hit, 3);
        if (CVmValue* v = Output(4)) v->SetVector(normal, 3);
        if (CVmValue* v = Output(5)) v->SetInteger(triangle);
        if (CVmValue* v = Output(6)) v->SetInteger(id);
    }
    VmReturnBool(collided);
}

// (frame, flags)
void CVmAvatar::CRegister::Draw(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->Draw(GetParamInt(1, false), GetParamInt(2, false));
}

// (flags)
void CVmAvatar::CRegister::AnimateAvatar(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->AnimateAvatar(GetParamInt(1, false));
}

// LoadAnimation, CharacterSetUp (file name).
template <auto Op>
void CVmAvatar::CRegister::FileOp(CVmClassBase* object, int mode) {
    std::string name;
    // A non-string file name reports error kMsgNotAString for parameter 1 before the mode is
    // checked.
    if (!ReadParam(1, name, false)) return VmErrorMsg(kMsgNotAString, 1);
    if (VRAvatar* a = Target(object, mode)) (a->*Op)(name.c_str());
}

// (bone, blend, maximum distance, radius), with the defaults past the
// parameters given.
void CVmAvatar::CRegister::SkinSpherify(CVmClassBase* object, int mode) {
    int32_t j;
    // The bone is checked before Target. For example, SkinSpherify(3, 0.8) uses blend 0.8,
    // distance 10 and radius 30.
    if (!Joint(object, 1, j)) return;
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    a->SkinSpherify(j, ArgCount() >= 2 ? GetParamFloat(2, false) : kSpherifyBlend,
                    ArgCount() >= 3 ? GetParamFloat(3, false) : kSpherifyDistance,
                    ArgCount() >= 4 ? GetParamFloat(4, false) : kSpherifyRadius);
}

// ---------------------------------------------------------------------------
// Joints

// JointSetScale, JointSetPosition, JointSetDirectionByVector (joint, x, y, z).
template <auto Op>
void CVmAvatar::CRegister::JointPlace(CVmClassBase* object, int mode) {
    int32_t j;
    // Op is any VRAvatar member callable as (joint, float, float, float); the bone is validated
    // before the floats are read.
    if (!Joint(object, 1, j)) return;
    if (VRAvatar* a = Target(object, mode))
        (a->*Op)(j, GetParamFloat(2, false), GetParamFloat(3, false), GetParamFloat(4, false));
}

// JointSetRotation, JointRotate (joint, angle in degrees, x, y, z).
template <void (VRAvatar::*Turn)(int32_t, float, float, float, float)>
void CVmAvatar::CRegister::JointTurn(CVmClassBase* object, int mode) {
    int32_t j;
    // The bone is validated first; parameters 2 to 5 are the angle and the axis.
    if (!Joint(object, 1, j)) return;
    if (VRAvatar* a = Target(object, mode))
        (a->*Turn)(j, GetParamFloat(2, false), GetParamFloat(3, false), GetParamFloat(4, false),
                   GetParamFloat(5, false));
}

// The joint getters (joint): a Vector of N.
template <void (VRAvatar::*Get)(int32_t, float*) const, int32_t N>
void CVmAvatar::CRegister::JointVector(CVmClassBase* object, int mode) {
    int32_t j;
    if (!Joint(object, 1, j)) return;
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    // The buffer has N floats, a compile-time size, and Get must fill exactly that many before
    // they are returned.
    float v[N];
    (a->*Get)(j, v);
    VmReturnVector(v, N);
}

// (joint, world point as a Vector or three numbers)
void CVmAvatar::CRegister::JointSetPositionABS(CVmClassBase* object, int mode) {
    int32_t j;
    if (!Joint(object, 1, j)) return;
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    float p[3];
    // Parameter 2 supplies the three world coordinates, either as a Vector or as three numbers.
    ReadPointParam(2, p);
    a->JointSetPositionABS(j, p[0], p[1], p[2]);
}

void CVmAvatar::CRegister::JointGetParent(CVmClassBase* object, int mode) {
    int32_t j;
    if (!Joint(object, 1, j)) return;
    // Returns the avatar's parent index for a bone that passed validation.
    if (VRAvatar* a = Target(object, mode)) VmReturnInteger(a->JointGetParent(j));
}

// (joint, target Vector): 1 when the joint turned.
void CVmAvatar::CRegister::LookAt(CVmClassBase* object, int mode) {
    VmVectorParam target;
    // The target at parameter 2 is checked before the joint at parameter 1, so a bad target
    // reports kMsgNotAVector even if the joint is also invalid.
    if (!ReadParam(2, target, false)) return VmErrorMsg(kMsgNotAVector, 2);
    int32_t j;
    if (!Joint(object, 1, j)) return;
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    const float t[3] = {target[0], target[1], target[2]};
    // The avatar's result, 1 when the joint turned, is returned as an integer.
    VmReturnInteger(a->LookAt(j, t));
}

// (bones a, b, c)
void CVmAvatar::CRegister::Breathing(CVmClassBase* object, int mode) {
    int32_t b[3];
    // Bones are checked in order 1, 2, 3; the first invalid one stops the call, and later ones are
    // not read.
    for (int32_t k = 0; k < 3; ++k)
        if (!Joint(object, k + 1, b[k])) return;
    if (VRAvatar* a = Target(object, mode)) a->Breathing(b[0], b[1], b[2]);
}

// (muscle bone, elbow bone)
void CVmAvatar::CRegister::MuscleBulging(CVmClassBase* object, int mode) {
    int32_t muscle, elbow;
    // Short-circuiting skips the elbow check when the muscle index is already invalid.
    if (!Joint(object, 1, muscle) || !Joint(object, 2, elbow)) return;
    if (VRAvatar* a = Target(object, mode)) a->MuscleBulging(muscle, elbow);
}

// ---------------------------------------------------------------------------
// IK chains

// (chain, debug)
void CVmAvatar::CRegister::IKStart(CVmClassBase* object, int mode) {
    // Chain numbers for the IK methods are not range-checked here; they go straight to VRAvatar.
    if (VRAvatar* a = Target(object, mode)) a->IKStart(GetParamInt(1, false), GetParamInt(2, false));
}

void CVmAvatar::CRegister::IKApply(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->IKApply(GetParamInt(1, false));
}

void CVmAvatar::CRegister::IKUpperReInit(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->IKUpperReInit();
}

void CVmAvatar::CRegister::IKSetAutoApply(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode)) a->IKSetAutoApply(GetParamBool(1, false));
}

// (chain, x, y, z): each amount truncated toward zero, then one move per
// axis.
void CVmAvatar::CRegister::IKGoalTranslate(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    const int32_t k = GetParamInt(1, false);
    for (int32_t axis = 0; axis < 3; ++axis)
        a->IKGoalTranslate(k, axis, float(TruncatedFrame(GetParamFloat(axis + 2, false))));
}

// (chain, axis, angle in degrees)
void CVmAvatar::CRegister::IKGoalRotate(CVmClassBase* object, int mode) {
    if (VRAvatar* a = Target(object, mode))
        a->IKGoalRotate(GetParamInt(1, false), GetParamInt(2, false), GetParamFloat(3, false));
}

void CVmAvatar::CRegister::IKGoalGetPosition(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    float p[3];
    // The goal position of the chain in parameter 1 comes back as a 3-Vector.
    a->IKGoalGetPosition(GetParamInt(1, false), p);
    VmReturnVector(p, 3);
}

// (chain, point Vector)
void CVmAvatar::CRegister::IKGoalSetPosition(CVmClassBase* object, int mode) {
    VmVectorParam point;
    // The point is checked before Target; only its first three components reach the avatar.
    if (!ReadParam(2, point, false)) return VmErrorMsg(kMsgNotAVector, 2);
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    const float p[3] = {point[0], point[1], point[2]};
    a->IKGoalSetPosition(GetParamInt(1, false), p);
}

// (chain, point a, point b, step, step count)
void CVmAvatar::CRegister::IKGoalAnimate(CVmClassBase* object, int mode) {
    VmVectorParam from, to;
    // From is checked before to, so when both are bad only parameter 2 is reported.
    if (!ReadParam(2, from, false)) return VmErrorMsg(kMsgNotAVector, 2);
    if (!ReadParam(3, to, false)) return VmErrorMsg(kMsgNotAVector, 3);
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    const float p[3] = {from[0], from[1], from[2]}, q[3] = {to[0], to[1], to[2]};
    // Parameters 4 and 5, the step and the step count, are passed as integers.
    a->IKGoalAnimate(GetParamInt(1, false), p, q, GetParamInt(4, false), GetParamInt(5, false));
}

// ---------------------------------------------------------------------------
// Skin

// HideSkinSubset, UnhideSkinSubset ((description, prefix) or subset): 0.
template <int32_t (VRAvatar::*ByName)(const std::string&, uint8_t), int32_t (VRAvatar::*ByIndex)(int32_t)>
void CVmAvatar::CRegister::SkinVisibility(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    std::string name;
    // A string first parameter selects the by-name member, with parameter 2 as the prefix flag;
    // otherwise parameter 1 is read as a subset index. The avatar's result is returned.
    VmReturnInteger(ReadParam(1, name, false) ? (a->*ByName)(name, GetParamBool(2, false) ? 1 : 0)
                                              : (a->*ByIndex)(GetParamInt(1, false)));
}

// (description, prefix, material) or (subset, material): 0. Without a
// material object the forcing ends.
void CVmAvatar::CRegister::ForceSkinSubsetMaterial(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    std::string name;
    // The form of the call moves the material: parameter 3 in the name form, parameter 2 in the
    // index form.
    const bool byName = ReadParam(1, name, false);
    CVmMaterial* material = nullptr;
    // The read result is ignored: anything that is not a material leaves this null, which ends the
    // forcing.
    ReadParam(byName ? 3 : 2, material, false);
    const VRMaterial* record = material ? &material->Material() : nullptr;
    const int32_t result = byName ? a->ForceSkinSubsetMaterialByName(name, GetParamBool(2, false) ? 1 : 0, record)
                                  : a->ForceSkinSubsetMaterial(GetParamInt(1, false), record);
    // Runs after the force call so that pruning sees the updated skin; running it earlier would
    // drop the new material, because the skin would not use it yet.
    static_cast<CVmAvatar*>(object)->HoldSkinMaterials(material);
    VmReturnInteger(result);
}

// (material, or anything else to end the forcing)
void CVmAvatar::CRegister::ForceSkinMaterial(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    CVmMaterial* material = nullptr;
    ReadParam(1, material, false);
    a->ForceSkinMaterial(material ? &material->Material() : nullptr);
    // Runs after ForceSkinMaterial for the same reason, so that a null material releases every
    // material the skin stopped using.
    static_cast<CVmAvatar*>(object)->HoldSkinMaterials(material);
}

// Seven outputs: the skin's positions, triangle bytes, texture coordinates,
// texture-index bytes, normals and influences (with a skin), then the bones.
// Only the positions the call has are written.
void CVmAvatar::CRegister::GetAvatarData(CVmClassBase* object, int mode) {
    VRAvatar* a = Target(object, mode);
    if (!a) return;
    VRAvatarSkinData skin;
    // Without skin data, outputs 1 to 6 stay untouched, and the bone data is still written to
    // output 7.
    if (a->GetSkinData(skin)) {
        SetFloats(Output(1), skin.positions);
        // n int32 indexes become 4n little-endian bytes; for example, 9 indexes give a 36-byte
        // string.
        SetBytes(Output(2), LittleEndianBytes(skin.triangles));
        SetFloats(Output(3), skin.texCoords);
        SetBytes(Output(4), LittleEndianBytes(skin.textureIndexes));
        SetFloats(Output(5), skin.normals);
        SetFloats(Output(6), skin.influences);
    }
    // Bone data comes from the avatar whether or not it has a skin.
    SetFloats(Output(7), a->GetBoneData());
}
