/*
 * Binds a VRCharacter, a model made of indexed components under a root node, to the script
 * machine. CVmCharacter owns the character. Its nested CRegister maps each script method name to a
 * handler. Each handler finds the character through Target or Quiet, reads its parameters by
 * position, calls one VRCharacter member and hands the answer back through the Vm return calls or
 * through output parameters. Node objects given to scripts point into the character, so Replace
 * keeps a character whose nodes were wrapped alive in m_retired. Dump and Restore move a character
 * to and from a file or a zlib-compressed byteBuffer. Restore swaps in the new character only when
 * the whole dump reads back.
 */
#include "CVmCharacter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "meshes/script/CVmObj.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "runtime/script/CVmExternDLL.h"
#include "runtime/script/byteBuffer.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

// Message ids for VmErrorMsg; the numbers after the id fill the %i fields in order, as LogTree
// does with -1 and the last component index.
constexpr int32_t kMsgNotAVector = 2012;  // "Param n. %i must be a vector."
constexpr int32_t kMsgOutOfRange = 2015;  // "This numeric value must be between %i and %i."

const char* const kInvalidIndex = "Invalid Obj Index";
const char* const kWrongParameters = "Wrong parameters";
const char* const kNotTwoVectors = "param n. 1 and 2 may be a 3 dim vector.";

// The largest dump a byteBuffer may declare.
constexpr uLong kMaxDumpBytes = 256ul << 20;
// Random log-file numbers run from 0 to this one.
constexpr int kLogNumbers = 127;

// Where the class prints: the machine's output, so that its lines keep their
// place among the script's.
std::ostream& Out() {
    // Falls back to std::cout when no machine is current or the current machine has no output
    // stream.
    CVirtualMachine* vm = g_currentVM;
    std::ostream* os = vm ? vm->GetOutputStream() : nullptr;
    return os ? *os : std::cout;
}

// Empty when there is no engine state. LogTree then uses the bare file name as its path.
std::string WorkingFolder() { return g_engineState ? g_engineState->Paths().workingFolder : std::string(); }

// The file name a LogTree name gives: its last component (after the last '\'
// or '/') without its extension, with ".xml".
std::string LogFileName(const std::string& given) {
    // Both separators count, so "models\\hero.v3d" and "models/hero.v3d" both give "hero.xml".
    // Only the last dot goes, so "a.b.c" gives "a.b.xml". "dir/" leaves an empty name and gives
    // ".xml".
    const size_t slash = given.find_last_of("\\/");
    std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".xml";
}

// Shared by every handler that answers a 3-component point, scale or axis.
void ReturnVector3(const float* v) { VmReturnVector(v, 3); }

}  // namespace

// ---------------------------------------------------------------------------
// The object

CVmCharacter::CVmCharacter(std::unique_ptr<VRCharacter> character) : m_character(std::move(character)) {
    // A null argument gives the empty character, so a new object never starts without one.
    if (!m_character) m_character = std::make_unique<VRCharacter>();
}

CVmCharacter::~CVmCharacter() = default;

void CVmCharacter::Release() {
    // The object is not deleted here; the callback handed to VRObj::ReleaseAfterDraw deletes it.
    VRObj::ReleaseAfterDraw([](void* o) { delete static_cast<CVmCharacter*>(o); }, this);
}

std::unique_ptr<VRCharacter> CVmCharacter::LoadFile(const char* name, int32_t flags) {
    // Nothing here tells a failed load apart; the character is built from the name and flags
    // whatever the file holds.
    return std::make_unique<VRCharacter>(std::string(name), flags);
}

void CVmCharacter::Replace(std::unique_ptr<VRCharacter> character) {
    // Once a node of the current character has gone to a script as a CVmObj, that CVmObj holds a
    // pointer into it. The old character is then parked in m_retired rather than destroyed, so
    // those pointers stay valid. Without a wrap it is destroyed on the move.
    if (m_wrapped) m_retired.push_back(std::move(m_character));
    m_character = std::move(character);
    m_wrapped = false;
}

CVmClassBase* CVmCharacter::WrapNode(VRObj& node) {
    // The flag makes the next Replace retire the character instead of freeing it. The CVmObj gets
    // the node's address and this object.
    m_wrapped = true;
    return new CVmObj(&node, this);
}

// ---------------------------------------------------------------------------
// Registration

CVmCharacter::CRegister::CRegister() {
    // Lets extern DLL code get the VRCharacter behind a script object of this class. dynamic_cast
    // gives null for an object of any other class.
    CVmExternDLL::RegisterEngineObjectClass(kClassName, [](CVmClassBase* object) -> void* {
        auto* o = dynamic_cast<CVmCharacter*>(object);
        return o ? &o->Character() : nullptr;
    });
}

bool CVmCharacter::CRegister::RegisterMethods(int32_t n) {
    // The base class registers its own methods first; the names below are added after them.
    CVmRegisterClass::RegisterMethods(n);
    // Template handlers share one body across several names through a member pointer, so DrawAbs
    // and DrawRel both run DrawFrame, each calling its own VRCharacter member.
    AddMethod("Draw", &CRegister::Draw);
    AddMethod("DrawAbs", &CRegister::DrawFrame<&VRCharacter::DrawAbs>);
    AddMethod("DrawRel", &CRegister::DrawFrame<&VRCharacter::DrawRel>);
    AddMethod("DrawBBoxes", &CRegister::DrawBBoxes);
    AddMethod("SetFrame", &CRegister::Pose<&VRCharacter::SetFrame>);
    AddMethod("SetFrameRel", &CRegister::Pose<&VRCharacter::SetFrameRel>);
    AddMethod("GetFrames", &CRegister::GetFrames);
    AddMethod("SetPosition", &CRegister::Place<&VRCharacter::SetPosition>);
    AddMethod("GetPosition", &CRegister::GetPosition);
    AddMethod("SetRotation", &CRegister::Turn<&VRCharacter::SetRotation>);
    AddMethod("Rotate", &CRegister::Turn<&VRCharacter::Rotate>);
    AddMethod("RotateABS", &CRegister::Turn<&VRCharacter::RotateABS>);
    AddMethod("Translate", &CRegister::Place<&VRCharacter::Translate>);
    AddMethod("ComponentGet", &CRegister::ComponentGet);
    AddMethod("LinkBestLods", &CRegister::LinkLods<&VRCharacter::LinkBestLods>);
    AddMethod("LinkWorstLods", &CRegister::LinkLods<&VRCharacter::LinkWorstLods>);
    AddMethod("LinkFittingLods", &CRegister::LinkLods<&VRCharacter::LinkFittingLods>);
    AddMethod("ComponentHide", &CRegister::GuardedOp<&VRCharacter::ComponentHide, true>);
    AddMethod("ComponentHideAll", &CRegister::AllComponents<&VRCharacter::ComponentHideAll>);
    AddMethod("ComponentHideBranch", &CRegister::GuardedOp<&VRCharacter::ComponentHideBranch, true>);
    AddMethod("ComponentUnhide", &CRegister::GuardedOp<&VRCharacter::ComponentUnhide, true>);
    AddMethod("ComponentUnhideAll", &CRegister::ComponentUnhideAll);
    AddMethod("ComponentUnhideBranch", &CRegister::GuardedOp<&VRCharacter::ComponentUnhideBranch, true>);
    AddMethod("ComponentUnhideUpper", &CRegister::GuardedOp<&VRCharacter::ComponentUnhideUpper, true>);
    AddMethod("ComponentIsHidden", &CRegister::ComponentIsHidden);
    AddMethod("Unhide", &CRegister::MeshHiding<&VRCharacter::Unhide>);
    AddMethod("UnhideAll", &CRegister::AllComponents<&VRCharacter::UnhideAll>);
    AddMethod("Hide", &CRegister::MeshHiding<&VRCharacter::Hide>);
    AddMethod("HideAll", &CRegister::AllComponents<&VRCharacter::HideAll>);
    AddMethod("ComponentDrawBBox", &CRegister::ComponentDrawBBox);
    AddMethod("SetScale", &CRegister::SetScale);
    AddMethod("ComponentGetAbsMatrix", &CRegister::ComponentGetAbsMatrix);
    AddMethod("ComponentGetParentMatrix", &CRegister::ComponentMatrix<&VRCharacter::ComponentGetParentMatrix>);
    AddMethod("ComponentGetLocalMatrix", &CRegister::ComponentMatrix<&VRCharacter::ComponentGetLocalMatrix>);
    AddMethod("GetNComponents", &CRegister::GetNComponents);
    AddMethod("ComponentGetAbsScaling", &CRegister::ComponentGetAbsScaling);
    AddMethod("ComponentHasGeometry", &CRegister::ComponentHasGeometry);
    AddMethod("ComponentGetChildren", &CRegister::ComponentGetChildren);
    AddMethod("LogTree", &CRegister::LogTree);
    AddMethod("WorldToLocal", &CRegister::Convert<&VRCharacter::WorldToLocal>);
    AddMethod("LocalToWorld", &CRegister::Convert<&VRCharacter::LocalToWorld>);
    AddMethod("ComponentGetParent", &CRegister::ComponentGetParent);
    AddMethod("ComponentGetParentID", &CRegister::ComponentGetParentID);
    AddMethod("GetRoot", &CRegister::GetRoot);
    AddMethod("ComponentRotateABS", &CRegister::ComponentTurn<&VRCharacter::ComponentRotateABS>);
    AddMethod("ComponentSetPositionABS", &CRegister::ComponentPlace<&VRCharacter::ComponentSetPositionABS>);
    AddMethod("ComponentTranslateABS", &CRegister::ComponentPlace<&VRCharacter::ComponentTranslateABS>);
    AddMethod("ComponentSetRotation", &CRegister::ComponentTurn<&VRCharacter::ComponentSetRotation>);
    AddMethod("ComponentRotate", &CRegister::ComponentTurn<&VRCharacter::ComponentRotate>);
    AddMethod("ComponentSetPosition", &CRegister::ComponentPlace<&VRCharacter::ComponentSetPosition>);
    AddMethod("ComponentTranslate", &CRegister::ComponentPlace<&VRCharacter::ComponentTranslate>);
    AddMethod("ComponentGetDescription", &CRegister::ComponentGetDescription);
    AddMethod("ResetAll", &CRegister::AllComponents<&VRCharacter::ResetAll>);
    AddMethod("ComponentGetPositionABS", &CRegister::ComponentPoint<&VRCharacter::ComponentGetPositionABS>);
    AddMethod("ComponentGetPivotPointABS", &CRegister::ComponentPoint<&VRCharacter::ComponentGetPivotPointABS>);
    AddMethod("ComponentSetPivotPointABS", &CRegister::ComponentPlace<&VRCharacter::ComponentSetPivotPointABS>);
    AddMethod("ComponentGetPivotPoint", &CRegister::ComponentPoint<&VRCharacter::ComponentGetPivotPoint>);
    AddMethod("ComponentSetPivotPoint", &CRegister::ComponentPlace<&VRCharacter::ComponentSetPivotPoint>);
    AddMethod("SetPivotPointABS", &CRegister::SetPivotPointABS);
    AddMethod("GetPivotPointABS", &CRegister::GetPivotPointABS);
    AddMethod("ComponentGetBBoxCenterABS", &CRegister::ComponentPoint<&VRCharacter::ComponentGetBBoxCenterABS>);
    AddMethod("ComponentReset", &CRegister::GuardedOp<&VRCharacter::ComponentReset, false>);
    AddMethod("ComponentGetPosition", &CRegister::ComponentPoint<&VRCharacter::ComponentGetPosition>);
    AddMethod("Normalize", &CRegister::Normalize);
    AddMethod("GetBoundingBox", &CRegister::GetBoundingBox);
    AddMethod("ComponentDraw", &CRegister::ComponentDraw);
    AddMethod("ComponentGetIDByDescription", &CRegister::ComponentGetIDByDescription);
    AddMethod("ComponentGetSubsetDescription", &CRegister::ComponentGetSubsetDescription);
    AddMethod("ComponentGetSubsetNumber", &CRegister::ComponentGetSubsetNumber);
    AddMethod("ShaderSetParameter", &CRegister::ShaderSetParameter);
    AddMethod("ShaderSetSubsetParameter", &CRegister::ShaderSetSubsetParameter);
    AddMethod("ShaderActivate", &CRegister::ShaderActivate);
    AddMethod("ShaderGetUniformCount", &CRegister::ShaderGetUniformCount);
    AddMethod("ShaderGetUniform", &CRegister::ShaderGetUniform);
    AddMethod("ShaderGetUniformValue", &CRegister::ShaderGetUniformValue);
    AddMethod("ShaderAdd", &CRegister::ShaderAdd);
    AddMethod("ShaderRemove", &CRegister::ShaderRemove);
    AddMethod("ShaderGetPassNumber", &CRegister::ShaderGetPassNumber);
    AddMethod("ShaderGetName", &CRegister::ShaderText<&VRCharacter::ShaderGetName>);
    AddMethod("ShaderGetGLParameter", &CRegister::ShaderText<&VRCharacter::ShaderGetGLParameter>);
    AddMethod("ShaderSetGLParameter", &CRegister::ShaderSetGLParameter);
    AddMethod("ShaderRemoveGLParameter", &CRegister::ShaderRemoveGLParameter);
    AddMethod("EnableTransparency", &CRegister::EnableFlag<&VRCharacter::EnableTransparency>);
    AddMethod("EnableAnimation", &CRegister::EnableFlag<&VRCharacter::EnableAnimation>);
    AddMethod("IsColliding", &CRegister::IsColliding);
    AddMethod("IsCollidingBBox", &CRegister::IsCollidingBBox);
    AddMethod("Dump", &CRegister::Dump);
    AddMethod("Restore", &CRegister::Restore);
    // The old names: plain aliases, GetInformation, and the deprecated names
    // of the table.
    AddOldName<0>();  // GetChildren
    // The number given to AddOldName is a row of OldNames(). The trailing comment names that row
    // and must stay in step with the table's order.
    AddOldName<1>();  // HasGeometry
    // These three aliases reach the new handlers directly and print no deprecation warning.
    AddMethod("GetParent", &CRegister::ComponentGetParent);
    AddMethod("GetParentID", &CRegister::ComponentGetParentID);
    AddMethod("GetDescription", &CRegister::ComponentGetDescription);
    AddOldName<2>();   // SetShaderParameter
    AddOldName<3>();   // SetOGLParameter
    AddOldName<4>();   // RemoveOGLParameter
    AddOldName<5>();   // ActiveShader
    AddOldName<6>();   // GetUniformCount
    AddOldName<7>();   // GetUniform
    AddOldName<8>();   // GetUniformValue
    AddOldName<9>();   // AddShader
    AddOldName<10>();  // GetSubsetNumber
    AddOldName<11>();  // RemoveShader
    AddOldName<12>();  // GetPassNumber
    // GetInformation is registered only under this name.
    AddMethod("GetInformation", &CRegister::GetInformation);
    AddOldName<13>();  // GetShaderName
    AddOldName<14>();  // GetGLParameter
    AddOldName<15>();  // SubsetGetDescription
    return true;
}

const std::vector<CVmCharacter::CRegister::OldNameEntry>& CVmCharacter::CRegister::OldNames() {
    // Built once on first use. Each row holds the old name, the name the warning points to, and
    // the handler the old name runs.
    static const std::vector<OldNameEntry> table = {
        {"GetChildren", "ComponentGetChildren", &CRegister::ComponentGetChildren},
        {"HasGeometry", "ComponentHasGeometry", &CRegister::ComponentHasGeometry},
        {"SetShaderParameter", "ShaderSetParameter", &CRegister::ShaderSetParameter},
        {"SetOGLParameter", "ShaderSetGLParameter", &CRegister::ShaderSetGLParameter},
        {"RemoveOGLParameter", "ShaderRemoveGLParameter", &CRegister::ShaderRemoveGLParameter},
        {"ActiveShader", "ShaderActivate", &CRegister::ShaderActivate},
        {"GetUniformCount", "ShaderGetUniformCount", &CRegister::ShaderGetUniformCount},
        {"GetUniform", "ShaderGetUniform", &CRegister::ShaderGetUniform},
        {"GetUniformValue", "ShaderGetUniformValue", &CRegister::ShaderGetUniformValue},
        {"AddShader", "ShaderAdd", &CRegister::ShaderAdd},
        {"GetSubsetNumber", "ComponentGetSubsetNumber", &CRegister::ComponentGetSubsetNumber},
        {"RemoveShader", "ShaderRemove", &CRegister::ShaderRemove},
        {"GetPassNumber", "ShaderGetPassNumber", &CRegister::ShaderGetPassNumber},
        {"GetShaderName", "ShaderGetName", &CRegister::ShaderText<&VRCharacter::ShaderGetName>},
        {"GetGLParameter", "ShaderGetGLParameter", &CRegister::ShaderText<&VRCharacter::ShaderGetGLParameter>},
        {"SubsetGetDescription", "ComponentGetSubsetDescription", &CRegister::ComponentGetSubsetDescription},
    };
    return table;
}

template <size_t K>
void CVmCharacter::CRegister::OldName(CVmClassBase* object, int mode) {
    // The handler runs first, so the deprecation warning follows anything the handler itself
    // printed.
    const OldNameEntry& e = OldNames()[K];
    (this->*e.handler)(object, mode);
    WarningStream() << e.oldName << " method is deprecated. Use " << e.newName << " instead.";
}

template <size_t K>
void CVmCharacter::CRegister::AddOldName() {
    // Registers the row's old name with the forwarding handler for that row.
    AddMethod(OldNames()[K].oldName, &CRegister::OldName<K>);
}

// ---------------------------------------------------------------------------
// Conventions

VRCharacter* CVmCharacter::CRegister::Target(CVmClassBase* object, int mode) {
    // Target goes through RequireMethodCall, while Quiet only compares the mode with
    // VM_CALL_METHOD and returns null without that check. Both static_cast the object, so they
    // rely on the machine calling these handlers only on CVmCharacter objects.
    if (!RequireMethodCall(mode) || !object) return nullptr;
    return &static_cast<CVmCharacter*>(object)->Character();
}

VRCharacter* CVmCharacter::CRegister::Quiet(CVmClassBase* object, int mode) {
    if (mode != VM_CALL_METHOD || !object) return nullptr;
    return &static_cast<CVmCharacter*>(object)->Character();
}

bool CVmCharacter::CRegister::GuardedIndex(CVmClassBase* object, int32_t& index) {
    // Reads the component index from parameter 1; valid indices run from 0 to Components()-1. With
    // 4 components, index 4 or -1 prints "Invalid Obj Index" and fails. Handlers call this before
    // Target, so a bad index is reported before the call mode is checked. A null object fails
    // without a message.
    if (!object) return false;
    index = GetParamInt(1, false);
    if (index >= 0 && index < static_cast<CVmCharacter*>(object)->Character().Components()) return true;
    VmErrorStream() << kInvalidIndex;
    return false;
}

// An output parameter the script left out gives null, so every write to an optional output is
// skipped when it is absent.
CVmValue* CVmCharacter::CRegister::Output(int32_t k) { return k <= ArgCount() ? GetParam(k) : nullptr; }

void CVmCharacter::CRegister::SetText(int32_t k, const std::string& text) {
    // The length is passed explicitly, so text holding zero bytes is kept whole.
    if (CVmValue* v = Output(k)) v->SetString(text.data(), static_cast<int32_t>(text.size()));
}

// ---------------------------------------------------------------------------
// The constructor

// (file name, flags): the character of a model file; without a String the
// empty character. A file that does not load still gives an object.
void CVmCharacter::CRegister::Create(CVmClassBase*, int) {
    // When parameter 1 is not a String the flags are not read and the empty character is returned.
    std::string name;
    if (ReadParam(1, name, false))
        return ReturnObject(new CVmCharacter(LoadFile(name.c_str(), GetParamInt(2, false))));
    ReturnObject(new CVmCharacter(std::make_unique<VRCharacter>()));
}

// ---------------------------------------------------------------------------
// Drawing and animation

// (flags): the tree as it stands.
void CVmCharacter::CRegister::Draw(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Target(object, mode)) c->Draw(GetParamInt(1, false));
}

// DrawAbs, DrawRel (frame, -1 when not given; flags).
template <int32_t (VRCharacter::*DrawAt)(int32_t, int32_t)>
void CVmCharacter::CRegister::DrawFrame(CVmClassBase* object, int mode) {
    // The frame falls back to -1 only when no parameter at all is given. The member's integer
    // answer is dropped.
    if (VRCharacter* c = Target(object, mode))
        (c->*DrawAt)(ArgCount() >= 1 ? GetParamInt(1, false) : -1, GetParamInt(2, false));
}

// (component, frame: -1 when not given, flags)
void CVmCharacter::CRegister::ComponentDraw(CVmClassBase* object, int mode) {
    int32_t i;
    // The index is checked against the component count before the mode; the frame is parameter 2
    // and the flags parameter 3.
    if (!GuardedIndex(object, i)) return;
    if (VRCharacter* c = Target(object, mode))
        c->ComponentDraw(i, ArgCount() >= 2 ? GetParamInt(2, false) : -1, GetParamInt(3, false));
}

// SetFrame, SetFrameRel (frame).
template <int32_t (VRCharacter::*Pose)(int32_t)>
void CVmCharacter::CRegister::Pose(CVmClassBase* object, int mode) {
    // The answer of SetFrame or SetFrameRel is not returned to the script.
    if (VRCharacter* c = Target(object, mode)) (c->*Pose)(GetParamInt(1, false));
}

void CVmCharacter::CRegister::DrawBBoxes(CVmClassBase* object, int mode) {
    // Any nonzero flag becomes 1, so 5 and 1 act alike.
    if (VRCharacter* c = Target(object, mode)) c->DrawBBoxes(GetParamInt(1, false) != 0 ? 1 : 0);
}

// (flag, component)
void CVmCharacter::CRegister::ComponentDrawBBox(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Target(object, mode))
        c->ComponentDrawBBox(static_cast<uint8_t>(GetParamInt(1, false)), GetParamInt(2, false));
}

void CVmCharacter::CRegister::GetFrames(CVmClassBase* object, int mode) {
    // The frame count is read straight from the character's field.
    if (VRCharacter* c = Target(object, mode)) VmReturnInteger(c->frameCount);
}

template <void (VRCharacter::*Enable)(uint8_t)>
void CVmCharacter::CRegister::EnableFlag(CVmClassBase* object, int mode) {
    // The Bool parameter is passed to the member as 1 or 0.
    if (VRCharacter* c = Target(object, mode)) (c->*Enable)(GetParamBool(1, false) ? 1 : 0);
}

template <int32_t (VRCharacter::*Link)()>
void CVmCharacter::CRegister::LinkLods(CVmClassBase* object, int mode) {
    // The script receives the integer the chosen link member answers.
    if (VRCharacter* c = Target(object, mode)) VmReturnInteger((c->*Link)());
}

// ---------------------------------------------------------------------------
// Visibility and the rest pose

// The marks and ComponentReset (guarded component): the marks answer 0.
template <int32_t (VRCharacter::*Op)(int32_t), bool Answer>
void CVmCharacter::CRegister::GuardedOp(CVmClassBase* object, int mode) {
    // Answer is false only for ComponentReset, whose result is computed and then dropped; the hide
    // and unhide marks return theirs.
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    const int32_t result = (c->*Op)(i);
    if (Answer) VmReturnInteger(result);
}

template <void (VRCharacter::*All)()>
void CVmCharacter::CRegister::AllComponents(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Target(object, mode)) (c->*All)();
}

// (component): read and tested, then every component unmarked.
void CVmCharacter::CRegister::ComponentUnhideAll(CVmClassBase* object, int mode) {
    int32_t i;
    // The index is only validated: an out-of-range one errors and unmarks nothing, a valid one
    // unmarks every component whatever its value.
    if (!GuardedIndex(object, i)) return;
    if (VRCharacter* c = Target(object, mode)) c->ComponentUnhideAll();
}

void CVmCharacter::CRegister::ComponentIsHidden(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    if (VRCharacter* c = Target(object, mode)) VmReturnBool(c->ComponentIsHidden(i) != 0);
}

// Hide, Unhide (component): 0, or -1 out of range.
template <int32_t (VRCharacter::*MeshHiding)(int32_t)>
void CVmCharacter::CRegister::MeshHiding(CVmClassBase* object, int mode) {
    // No index guard here; the character's own answer, -1 out of range, is what the script sees.
    if (VRCharacter* c = Target(object, mode)) VmReturnInteger((c->*MeshHiding)(GetParamInt(1, false)));
}

// ---------------------------------------------------------------------------
// The whole character

// SetPosition, Translate (a point).
template <void (VRCharacter::*Place)(float, float, float)>
void CVmCharacter::CRegister::Place(CVmClassBase* object, int mode) {
    // The point is read from parameter 1 and its three coordinates are passed separately.
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    ReadPointParam(1, p);
    (c->*Place)(p[0], p[1], p[2]);
}

void CVmCharacter::CRegister::GetPosition(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    c->GetPosition(p);
    ReturnVector3(p);
}

// SetRotation, Rotate, RotateABS (angle in degrees, axis from 2).
template <void (VRCharacter::*Turn)(float, float, float, float)>
void CVmCharacter::CRegister::Turn(CVmClassBase* object, int mode) {
    // The angle is parameter 1; the axis is read after it from parameter 2.
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float axis[3];
    ReadPointParam(2, axis);
    (c->*Turn)(GetParamFloat(1, false), axis[0], axis[1], axis[2]);
}

// A Vector of exactly three, one factor for all axes, or three factors.
void CVmCharacter::CRegister::SetScale(CVmClassBase* object, int mode) {
    // The parameters are checked before the call mode, so a wrong shape reports "Wrong parameters"
    // even outside a method call.
    float s[3];
    if (!ReadScaleParams(s)) return (void)(VmErrorStream() << kWrongParameters);
    if (VRCharacter* c = Target(object, mode)) c->SetScale(s[0], s[1], s[2]);
}

void CVmCharacter::CRegister::SetPivotPointABS(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    ReadPointParam(1, p);
    // The character's integer answer is returned to the script.
    VmReturnInteger(c->SetPivotPointABS(p[0], p[1], p[2]));
}

void CVmCharacter::CRegister::GetPivotPointABS(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    c->GetPivotPointABS(p);
    ReturnVector3(p);
}

void CVmCharacter::CRegister::Normalize(CVmClassBase* object, int mode) {
    // The factor is parameter 1; the script receives the Real the character answers.
    if (VRCharacter* c = Target(object, mode)) VmReturnReal(c->Normalize(GetParamFloat(1, false)));
}

// The minimum corner first.
void CVmCharacter::CRegister::GetBoundingBox(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float box[6], v[6];
    // The character's box has the maximum corner in 0..2 and the minimum in 3..5; the two halves
    // are swapped. For box {1,2,3,-1,-2,-3} the script gets {-1,-2,-3,1,2,3}.
    c->GetBoundingBox(box);
    std::copy(box + 3, box + 6, v);
    std::copy(box, box + 3, v + 3);
    VmReturnVector(v, 6);
}

void CVmCharacter::CRegister::GetNComponents(CVmClassBase* object, int mode) {
    // The same count GuardedIndex uses as its upper bound.
    if (VRCharacter* c = Target(object, mode)) VmReturnInteger(c->Components());
}

void CVmCharacter::CRegister::GetRoot(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    // Wrapping the root marks the character as wrapped, like ComponentGet.
    if (c) ReturnObject(static_cast<CVmCharacter*>(object)->WrapNode(*c->root));
}

// (start, end, hit point, normal, triangle, node id outputs, skip-hidden
// flag): the outputs present are written on a hit only.
void CVmCharacter::CRegister::IsColliding(CVmClassBase* object, int mode) {
    VmVectorParam a, b;
    // Both points are checked before the call mode. Only their first three values are used.
    if (!ReadParam(1, a, false) || !ReadParam(2, b, false)) return (void)(VmErrorStream() << kNotTwoVectors);
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    const float start[3] = {a[0], a[1], a[2]}, end[3] = {b[0], b[1], b[2]};
    // Hidden components are skipped unless a seventh parameter says otherwise.
    const uint8_t skipHidden = ArgCount() >= 7 ? (GetParamBool(7, false) ? 1 : 0) : 1;
    float hit[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    // Face and node id start at -1 and the vectors at zero, but none of them reach the script
    // without a hit.
    int32_t face = -1, id = -1;
    const bool collided = c->IsColliding(start, end, hit, normal, &face, &id, skipHidden);
    if (collided) {
        if (CVmValue* v = Output(3)) v->SetVector(hit, 3);
        if (CVmValue* v = Output(4)) v->SetVector(normal, 3);
        if (CVmValue* v = Output(5)) v->SetInteger(face);
        if (CVmValue* v = Output(6)) v->SetInteger(id);
    }
    VmReturnBool(collided);
}

// (node object or character): nothing for anything else.
void CVmCharacter::CRegister::IsCollidingBBox(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    CVmObj* node = nullptr;
    CVmCharacter* other = nullptr;
    // A node object is tried first, then a character; for anything else no value is returned at
    // all.
    if (ReadParam(1, node, false))
        VmReturnBool(c->IsCollidingBBox(&node->Node()));
    else if (ReadParam(1, other, false))
        VmReturnBool(c->IsCollidingBBox(other->Character()));
}

// Five outputs: components, vertices, triangles, materials, shaders.
void CVmCharacter::CRegister::GetInformation(CVmClassBase* object, int mode) {
    // Quiet, so a non-method call returns nothing without the RequireMethodCall check. The counts
    // start at zero and each present output among parameters 1 to 5 receives one in the order
    // listed.
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    int32_t values[5] = {0, 0, 0, 0, 0};
    c->GetInformation(&values[0], &values[1], &values[2], &values[3], &values[4]);
    for (int32_t k = 1; k <= 5; ++k)
        if (CVmValue* v = Output(k)) v->SetInteger(values[k - 1]);
}

// ---------------------------------------------------------------------------
// Components

// (component): its node's object, in every call mode; the bare error out of
// range.
void CVmCharacter::CRegister::ComponentGet(CVmClassBase* object, int) {
    // The call mode is not checked at all. An out-of-range index opens the error stream with no
    // text and returns nothing.
    if (!object) return;
    auto* o = static_cast<CVmCharacter*>(object);
    const int32_t i = GetParamInt(1, false);
    if (i < 0 || i >= o->Character().Components()) return (void)VmErrorStream();
    // Every call wraps the node afresh, so two calls give two distinct script objects for one
    // component.
    ReturnObject(o->WrapNode(o->Character().components[size_t(i)]));
}

// Nothing for a component under the root.
void CVmCharacter::CRegister::ComponentGetParent(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    // A parent index outside 0..Components()-1, such as the -1 a component under the root holds,
    // returns nothing.
    const int32_t p = c->parents[size_t(i)];
    if (p >= 0 && p < c->Components())
        ReturnObject(static_cast<CVmCharacter*>(object)->WrapNode(c->components[size_t(p)]));
}

void CVmCharacter::CRegister::ComponentGetParentID(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    // Unlike ComponentGetParent, the raw entry is returned, -1 included.
    if (VRCharacter* c = Target(object, mode)) VmReturnInteger(c->parents[size_t(i)]);
}

// (node object or component): the ids of the node's children in order; an
// invalid component answers an empty Array after its error.
void CVmCharacter::CRegister::ComponentGetChildren(CVmClassBase* object, int mode) {
    CVmObj* shown = nullptr;
    const VRObj* node = nullptr;
    // Given a node object, that node is used directly and no component index is read or checked.
    if (ReadParam(1, shown, false)) {
        node = &shown->Node();
    } else {
        int32_t i;
        if (!GuardedIndex(object, i)) {
            // Only a non-null object gets the empty Array after the index error.
            if (object) VmReturnArray(new CVmArray());
            return;
        }
        node = &static_cast<CVmCharacter*>(object)->Character().components[size_t(i)];
    }
    // The mode is checked only after the node is chosen, so index errors come first.
    if (!Target(object, mode)) return;
    auto* ids = new CVmArray();
    CVmValue item;
    for (int32_t k = 0; k < node->childCount; ++k) {
        // Empty child slots are skipped, so the Array can be shorter than childCount.
        if (!node->children[k]) continue;
        item.SetInteger(node->children[k]->id);
        ids->Append(item);
    }
    VmReturnArray(ids);
}

// (component, strict): a linked mesh; strict, one with a triangle.
void CVmCharacter::CRegister::ComponentHasGeometry(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    // Non-strict only asks whether the component has a mesh pointer. Strict asks LinkedMesh and
    // needs at least one triangle.
    const bool linked = c->components[size_t(i)].newMesh != nullptr;
    if (!GetParamBool(2, false)) return VmReturnBool(linked);
    const VRNewMesh* mesh = c->LinkedMesh(i);
    VmReturnBool(mesh && mesh->triangleCount >= 1);
}

void CVmCharacter::CRegister::ComponentGetDescription(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    const std::string name = c->Name(i);
    VmReturnString(name.data(), static_cast<int32_t>(name.size()));
}

// (name, prefix): the first match or -1; with the prefix flag an Array of
// every match.
void CVmCharacter::CRegister::ComponentGetIDByDescription(CVmClassBase* object, int mode) {
    std::string name;
    // The name parameter is read with the default of ReadParam's last argument, unlike the other
    // reads here, which pass false.
    if (!ReadParam(1, name)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    const bool prefix = GetParamBool(2, false);
    const std::vector<int32_t> found = c->FindComponentsByName(name, prefix ? 1 : 0);
    // Without the prefix flag the first id found is returned, or -1 when nothing matches.
    if (!prefix) return VmReturnInteger(found.empty() ? -1 : found.front());
    auto* ids = new CVmArray();
    CVmValue item;
    for (int32_t i : found) {
        item.SetInteger(i);
        ids->Append(item);
    }
    VmReturnArray(ids);
}

// (component, subset): the subset's description; nothing for a subset the
// component's mesh lacks.
void CVmCharacter::CRegister::ComponentGetSubsetDescription(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    // A component without a mesh returns nothing, as does a subset number the mesh has no
    // description for.
    const VRNewMesh* mesh = c->ComponentMesh(i);
    if (!mesh) return;
    if (const std::optional<std::string> text = mesh->SubsetGetDescription(GetParamInt(2, false)))
        VmReturnString(text->data(), static_cast<int32_t>(text->size()));
}

void CVmCharacter::CRegister::ComponentGetSubsetNumber(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    // Quiet and unguarded: the index goes straight to ComponentMesh, and nothing is returned when
    // it gives no mesh.
    if (const VRNewMesh* mesh = c->ComponentMesh(GetParamInt(1, false))) VmReturnInteger(mesh->SubsetCount());
}

// ComponentGetLocalMatrix, ComponentGetParentMatrix (component): nothing for
// an index out of range.
template <float (VRCharacter::*Get)(int32_t, float*) const>
void CVmCharacter::CRegister::ComponentMatrix(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float m[16];
    // The matrix is returned, as 16 values, only when the getter answers exactly 0.0.
    if ((c->*Get)(GetParamInt(1, false), m) == 0.0f) VmReturnVector(m, 16);
}

// (component, no-scale flag)
void CVmCharacter::CRegister::ComponentGetAbsMatrix(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float m[16];
    // The no-scale flag is parameter 2, passed as 1 or 0.
    if (c->ComponentGetAbsMatrix(GetParamInt(1, false), m, GetParamBool(2, false) ? 1 : 0) == 0.0f)
        VmReturnVector(m, 16);
}

void CVmCharacter::CRegister::ComponentGetAbsScaling(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float s[3];
    // The three scale factors are returned only when the character answers 0.
    if (c->ComponentGetAbsScaling(GetParamInt(1, false), s) == 0) ReturnVector3(s);
}

// ComponentGetPosition, ...PositionABS, ...PivotPoint, ...PivotPointABS,
// ...BBoxCenterABS (guarded component): nothing when the character has no
// answer (a component without a mesh has no box centre).
template <int32_t (VRCharacter::*Get)(int32_t, float*) const>
void CVmCharacter::CRegister::ComponentPoint(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    // The point is returned only when the getter answers 0; any other answer leaves the call
    // without a value.
    if ((c->*Get)(i, p) == 0) ReturnVector3(p);
}

// The component setters (component, point from 2): 0 or -1.
template <int32_t (VRCharacter::*Set)(int32_t, float, float, float)>
void CVmCharacter::CRegister::ComponentPlace(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float p[3];
    ReadPointParam(2, p);
    // No guard: the component index goes to the setter as read, and its 0 or -1 is the answer.
    VmReturnInteger((c->*Set)(GetParamInt(1, false), p[0], p[1], p[2]));
}

// The component rotations (component, angle in degrees, axis from 3): 0 or
// -1.
template <int32_t (VRCharacter::*Turn)(int32_t, float, float, float, float)>
void CVmCharacter::CRegister::ComponentTurn(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    float axis[3];
    ReadPointParam(3, axis);
    // The component is parameter 1, the angle parameter 2 and the axis from parameter 3.
    VmReturnInteger((c->*Turn)(GetParamInt(1, false), GetParamFloat(2, false), axis[0], axis[1], axis[2]));
}

// WorldToLocal, LocalToWorld (guarded component, point Vector), with the
// component's scale.
template <int32_t (VRCharacter::*Convert)(int32_t, const float*, float*, uint8_t) const>
void CVmCharacter::CRegister::Convert(CVmClassBase* object, int mode) {
    int32_t i;
    if (!GuardedIndex(object, i)) return;
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    VmVectorParam v;
    // A point that is not a Vector reports message 2012 for parameter 2.
    if (!ReadParam(2, v, false)) return VmErrorMsg(kMsgNotAVector, 2);
    const float point[3] = {v[0], v[1], v[2]};
    float out[3];
    // The last argument is passed as 0 here; the converted point is returned only when the
    // character answers 0.
    if ((c->*Convert)(i, point, out, 0) == 0) ReturnVector3(out);
}

// (node: -1 the root or a component, file name): the XML tree written into
// the working folder; the path written.
void CVmCharacter::CRegister::LogTree(CVmClassBase* object, int mode) {
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    const int32_t i = GetParamInt(1, false);
    // -1 selects the root. With 5 components the accepted range is -1 to 4, and those two bounds
    // fill the message.
    if (i < -1 || i >= c->Components()) return VmErrorMsg(kMsgOutOfRange, -1, c->Components() - 1);
    std::string given;
    const std::string name = ReadParam(2, given, false)
                                 ? LogFileName(given)
                                 : "CharacterLogTree" + std::to_string(std::rand() % kLogNumbers) + ".xml";
    // No separator is added between the folder and the name.
    const std::string path = WorkingFolder() + name;
    std::ostringstream out(std::ios::binary);
    // The tree is built in memory, starting from the chosen node at depth 0, and written to the
    // file in one call.
    c->LogTree(out, i < 0 ? *c->root : c->components[size_t(i)], 0);
    const std::string text = out.str();
    if (!ScriptFile::WriteAll(path, text.data(), text.size(), nullptr))
        return (void)(VmErrorStream() << "Cannot create " << path << "log file");
    // The script receives the full path that was written.
    VmReturnString(path.data(), static_cast<int32_t>(path.size()));
}

// ---------------------------------------------------------------------------
// Shader passes (c component, s subset, p pass)

bool CVmCharacter::CRegister::ReadValues(int32_t k, std::vector<float>& values, bool& numbers) {
    // A Vector at k gives its elements and sets numbers false. An Integer or Real at k gives every
    // parameter from k to the last as a float and sets numbers true. With values 1, 2.5, 3 in
    // parameters 5 to 7, that is {1, 2.5, 3}. Any other type, or no parameter k, fails.
    CVmValue* first = GetParam(k);
    if (!first) return false;
    if (first->type == VmValueType::Vector) {
        VmVectorParam v;
        ReadParam(k, v, false);
        values.assign(v.Data(), v.Data() + v.Count());
        numbers = false;
        return true;
    }
    if (first->type != VmValueType::Integer && first->type != VmValueType::Real) return false;
    values.clear();
    for (int32_t j = k; j <= ArgCount(); ++j) values.push_back(GetParamFloat(j, false));
    numbers = true;
    return true;
}

// (file, c, s, pass mode: -2 with fewer than four parameters)
void CVmCharacter::CRegister::ShaderAdd(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string file;
    ReadParam(1, file, false);
    // The component comes from parameter 2 and the file from parameter 1, in the character's
    // order. The pass mode is -2 when fewer than four parameters are given.
    c->ShaderAdd(GetParamInt(2, false), file, GetParamInt(3, false), ArgCount() < 4 ? -2 : GetParamInt(4, false));
}

void CVmCharacter::CRegister::ShaderRemove(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Quiet(object, mode)) c->ShaderRemove(GetParamInt(1, false), GetParamInt(2, false));
}

void CVmCharacter::CRegister::ShaderActivate(CVmClassBase* object, int mode) {
    // Unlike the other shader calls this one uses Target, so a non-method call goes through
    // RequireMethodCall.
    if (VRCharacter* c = Target(object, mode)) c->ShaderActivate(GetParamBool(1, false) ? 1 : 0);
}

void CVmCharacter::CRegister::ShaderGetPassNumber(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Quiet(object, mode))
        VmReturnInteger(c->ShaderGetPassNumber(GetParamInt(1, false), GetParamInt(2, false)));
}

void CVmCharacter::CRegister::ShaderGetUniformCount(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Quiet(object, mode))
        VmReturnInteger(c->ShaderGetUniformCount(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false)));
}

// (c, s, p, uniform, name, size, type, location outputs): the outputs stay
// as they are when there is no such uniform.
void CVmCharacter::CRegister::ShaderGetUniform(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string name, typeText;
    int32_t size = 0, location = -1;
    // Anything but an answer of 1 leaves every output as the script had it.
    if (c->ShaderGetUniform(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false), GetParamInt(4, false),
                            name, size, typeText, location) != 1)
        return;
    SetText(5, name);
    if (CVmValue* v = Output(6)) v->SetInteger(size);
    SetText(7, typeText);
    if (CVmValue* v = Output(8)) v->SetInteger(location);
}

// (c, s, p, uniform, values Vector, texture output): the stored values fill
// the Vector as far as it reaches (its length stays); nothing without one.
void CVmCharacter::CRegister::ShaderGetUniformValue(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string uniform;
    // If parameter 4 is not a String the uniform name stays empty.
    ReadParam(4, uniform, false);
    VmVectorParam target;
    if (!ReadParam(5, target, false)) return;
    std::vector<float> values;
    std::string texture;
    if (c->ShaderGetUniformValue(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false), uniform, values,
                                 texture) != 1)
        return;
    // Values are written in place into the script's Vector. With 16 stored values and a 4-element
    // Vector only the first 4 are copied; with 2 values and a 4-element Vector the last two keep
    // their old contents.
    const size_t n = std::min(values.size(), static_cast<size_t>(target.Count()));
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), target.Data());
    // The texture output is written only after a successful read.
    SetText(6, texture);
}

// ShaderGetName, ShaderGetGLParameter (c, s, p, text output): the whole
// text, empty without a shader.
template <std::string (VRCharacter::*Text)(int32_t, int32_t, int32_t) const>
void CVmCharacter::CRegister::ShaderText(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Quiet(object, mode))
        SetText(4, (c->*Text)(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false)));
}

// (c, s, uniform, p, values from 5, texture file at 6)
void CVmCharacter::CRegister::ShaderSetSubsetParameter(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string uniform, texture;
    // Fewer than five parameters, or no String at 3, opens the error stream with no text.
    if (ArgCount() < 5 || !ReadParam(3, uniform, false)) return (void)VmErrorStream();
    std::vector<float> values;
    bool numbers;
    // Values that are neither a Vector nor numbers end the call without a message.
    if (!ReadValues(5, values, numbers)) return;
    // A missing or non-String parameter 6 gives no texture, passed as null.
    const bool textured = ReadParam(6, texture, false);
    c->ShaderSetSubsetParameter(GetParamInt(1, false), GetParamInt(2, false), uniform, GetParamInt(4, false),
                                values.data(), values.size(), textured ? texture.c_str() : nullptr);
}

// (c: -1 every component, subset name, prefix, uniform, p, values from 6,
// texture file at 7 after numbers)
void CVmCharacter::CRegister::ShaderSetParameter(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string subset, uniform, texture;
    // Six parameters are needed, with Strings at 2 and 4.
    if (ArgCount() < 6 || !ReadParam(2, subset, false) || !ReadParam(4, uniform, false)) return (void)VmErrorStream();
    std::vector<float> values;
    bool numbers;
    if (!ReadValues(6, values, numbers)) return;
    // The texture is looked for only when the values were numbers, so a Vector at 6 with a String
    // at 7 sets no texture.
    const bool textured = numbers && ReadParam(7, texture, false);
    c->ShaderSetParameter(GetParamInt(1, false), subset, GetParamBool(3, false) ? 1 : 0, uniform,
                          GetParamInt(5, false), values.data(), values.size(), textured ? texture.c_str() : nullptr);
}

// (c, s, state name, p, values from 5)
void CVmCharacter::CRegister::ShaderSetGLParameter(CVmClassBase* object, int mode) {
    VRCharacter* c = Quiet(object, mode);
    if (!c) return;
    std::string state;
    // Five parameters are needed, with the state name a String at 3.
    if (ArgCount() < 5 || !ReadParam(3, state, false)) return (void)VmErrorStream();
    std::vector<float> values;
    bool numbers;
    if (!ReadValues(5, values, numbers)) return;
    // The values go to the character with their count; there is no texture for GL states.
    c->ShaderSetGLParameter(GetParamInt(1, false), GetParamInt(2, false), state, GetParamInt(4, false), values.data(),
                            values.size());
}

void CVmCharacter::CRegister::ShaderRemoveGLParameter(CVmClassBase* object, int mode) {
    if (VRCharacter* c = Quiet(object, mode))
        c->ShaderRemoveGLParameter(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false));
}

// ---------------------------------------------------------------------------
// Dumps

namespace {

// A byteBuffer's content: the dump's size as 4 little-endian bytes and the
// dump compressed (level 9); zlib's code.
int CompressDump(const std::string& dump, ByteBufferContent& buffer) {
    // compressBound gives the worst-case packed size, so compress2 always has room. The size
    // header is written only after compression succeeds, and the content is then cut to the real
    // packed size. A 1000-byte dump, 0x3E8, gets the header bytes E8 03 00 00.
    uLongf packedSize = compressBound(static_cast<uLong>(dump.size()));
    std::string content(4 + packedSize, '\0');
    const int code = compress2(reinterpret_cast<Bytef*>(&content[4]), &packedSize,
                               reinterpret_cast<const Bytef*>(dump.data()), static_cast<uLong>(dump.size()), 9);
    if (code != Z_OK) return code;
    // The size is stored in 32 bits.
    const uint32_t size = static_cast<uint32_t>(dump.size());
    for (int b = 0; b < 4; ++b) content[size_t(b)] = static_cast<char>((size >> (8 * b)) & 0xFF);
    content.resize(4 + packedSize);
    // The buffer is only assigned on success, so a failed compression leaves its old content.
    return buffer.Assign(content.data(), content.size()) ? Z_OK : Z_MEM_ERROR;
}

// The dump a byteBuffer holds; zlib's code. A buffer too short to hold a
// size and a compressed byte, a size over kMaxDumpBytes, or data that do not
// give exactly the size are data errors.
int UncompressDump(const ByteBufferContent& buffer, std::string& dump) {
    // Four size bytes and at least one compressed byte are needed.
    if (buffer.Length() < 5) return Z_DATA_ERROR;
    const uint8_t* bytes = buffer.Data();
    // The size header is read back byte by byte, least significant first, matching CompressDump.
    const uLong size = uLong(bytes[0]) | uLong(bytes[1]) << 8 | uLong(bytes[2]) << 16 | uLong(bytes[3]) << 24;
    if (size > kMaxDumpBytes) return Z_DATA_ERROR;
    // The output space is capped at the declared size, so a header can cost at most kMaxDumpBytes
    // plus one byte of memory before anything is unpacked.
    dump.assign(size + 1, '\0');
    uLongf unpacked = size;
    const int code = uncompress(reinterpret_cast<Bytef*>(&dump[0]), &unpacked, bytes + 4,
                                static_cast<uLong>(buffer.Length() - 4));
    // No room left before the end of the data: it holds more than the size.
    if (code == Z_BUF_ERROR) return Z_DATA_ERROR;
    if (code != Z_OK) return code;
    // Fewer bytes than the header declares is also a data error.
    if (unpacked != size) return Z_DATA_ERROR;
    // Drops the spare byte so the dump has exactly the declared size.
    dump.resize(size);
    return Z_OK;
}

}  // namespace

// (file name or byteBuffer): the character dump; in a byteBuffer
// compressed, after its size was printed.
void CVmCharacter::CRegister::Dump(CVmClassBase* object, int mode) {
    // A String parameter is taken as a file name and a byteBuffer gets the compressed dump.
    // Anything else does nothing and reports nothing.
    VRCharacter* c = Target(object, mode);
    if (!c) return;
    std::string name;
    byteBuffer* buffer = nullptr;
    if (ReadParam(1, name, false)) {
        // Written whole through the rules of files a script names.
        std::ostringstream out(std::ios::binary);
        // The file is not written when the character reports a failed dump; that case and a failed
        // write give the same warning.
        const bool dumped = c->Dump(out);
        const std::string dump = out.str();
        // The script's name is resolved through PathResolver before writing.
        if (!dumped || !ScriptFile::WriteAll(PathResolver::Shared().Resolve(name), dump.data(), dump.size(), nullptr))
            WarningStream() << "Cannot create the file: " << name;
    } else if (ReadParam(1, buffer, false)) {
        std::ostringstream out(std::ios::binary);
        c->Dump(out);
        const std::string dump = out.str();
        // The uncompressed size is printed before compressing.
        Out() << "Original size: " << dump.size() << "\n";
        // On success the buffer's content is replaced by the size header and the packed dump.
        const int code = CompressDump(dump, buffer->Content());
        if (code != Z_OK)
            VmErrorStream() << "Buffer compression failed while dumping a character with code " << code << ": "
                            << zError(code);
    }
}

// (file name or byteBuffer): the character a Dump wrote. A dump that does
// not read whole is warned of, and the character stays as it was.
void CVmCharacter::CRegister::Restore(CVmClassBase* object, int mode) {
    // The dump is read into a fresh character, and the current one stays in use until that has
    // succeeded.
    if (!Target(object, mode)) return;
    auto* o = static_cast<CVmCharacter*>(object);
    std::string name;
    byteBuffer* buffer = nullptr;
    auto fresh = std::make_unique<VRCharacter>();
    bool restored = false;
    if (ReadParam(1, name, false)) {
        // A regular file of the script's folder, read whole: a FIFO would
        // hold the engine for ever.
        std::string dump;
        // The open is capped at kMaxDumpBytes, the same limit a byteBuffer dump has.
        ScriptFile file = ScriptFile::Open(PathResolver::Shared().Resolve(name), kMaxDumpBytes);
        if (!file.IsOpen() || !file.ReadAll(dump)) {
            // A refused file says why; one that is not there, its name.
            const std::string refusal = file.Refusal();
            return (void)(WarningStream() << "Cannot open the file: " << (refusal.empty() ? name : refusal));
        }
        // The file's bytes are moved into the stream rather than copied.
        std::istringstream in(std::move(dump), std::ios::binary);
        restored = fresh->Restore(in);
    } else if (ReadParam(1, buffer, false)) {
        std::string dump;
        // An uncompression error ends the call with zlib's code and message; the character is
        // untouched.
        const int code = UncompressDump(buffer->Content(), dump);
        if (code != Z_OK)
            return (void)(VmErrorStream() << "Buffer uncompression failed while restoring a character with error "
                                          << code << ": " << zError(code));
        // Prints the packed size without its 4-byte header, then the unpacked size.
        Out() << "Dimensione compressa: " << buffer->Content().Length() - 4 << "\n"
              << "Dimensione non compressa: " << dump.size() << "\n";
        std::istringstream in(dump, std::ios::binary);
        restored = fresh->Restore(in);
        // Lets the damage warning below name the source when there is no file name.
        name = "byteBuffer";
    } else {
        // A parameter that is neither a String nor a byteBuffer returns without a message.
        return;
    }
    if (!restored) return (void)(WarningStream() << "Damaged character dump: " << name);
    // Replace retires the old character when its nodes were wrapped, and frees it otherwise.
    o->Replace(std::move(fresh));
}
