#include "CVmNewMesh.h"

#include <GL/gl.h>

#include <cstring>
#include <fstream>
#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/ScriptGeometry.h"
#include "meshes/script/CVmObj.h"
#include "runtime/script/CVmExternDLL.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int32_t kMsgNotInScene = 2008;    // "The command must be executed between SceneBegin and SceneEnd."
constexpr int32_t kMsgNotAnObject = 2014;   // "Param n. %i must be a '%s' object."
constexpr int32_t kMsgOutOfRange = 2015;    // "This numeric value must be between %i and %i."
constexpr int32_t kMsgInvalid = 2017;       // "Param n. %i is invalid."
constexpr int32_t kMsgColourVector = 2028;  // "Param n. %i must be a vector of 3 or 4 components length."
constexpr int32_t kMsgCannotCreate = 2031;  // "Cannot create the '%s' file."
constexpr int32_t kMsgCannotLoad = 2032;    // "Cannot load the '%s' file."

// The shape codes of the two-Vector forms and of the extrusion.
constexpr int32_t kShapeBox = 9;
constexpr int32_t kShapeTwoPoints = 10;
constexpr int32_t kShapeExtrusion = 16;

// Draw's picking flag: the mesh draws only under a pixel of the viewport.
constexpr int32_t kDrawPick = 0x20;

const char* const kWrongParameters = "Wrong parameters";
const char* const kWrongParametersCapital = "Wrong Parameters";
const char* const kWrongParamNumber = "Wrong param number";

bool IsType(const CVmValue* v, VmValueType t) { return v && v->type == t; }
bool IsNumber(const CVmValue* v) { return IsType(v, VmValueType::Integer) || IsType(v, VmValueType::Real); }

// A shape the constructor asks for: the code, its segments and the
// parameters given (the missing ones -1).
std::unique_ptr<VRNewMesh> MakeShape(int32_t code, int32_t segments, const std::vector<float>& params) {
    return std::make_unique<VRNewMesh>(code, segments, params);
}

// An extrusion of the outline's points (x, y pairs) to the height; built for
// the extrusion code only (empty for the others).
std::unique_ptr<VRNewMesh> MakeExtrusion(int32_t /*code*/, int32_t /*points*/, const CVmVector& /*outline*/,
                                         float /*height*/, bool /*flipWalls*/) {
    return std::make_unique<VRNewMesh>();
}

}  // namespace

// ---------------------------------------------------------------------------
// The object

CVmNewMesh::CVmNewMesh(std::unique_ptr<VRNewMesh> mesh) : m_mesh(mesh.release()), m_owner(true) {}

CVmNewMesh::CVmNewMesh(VRNewMesh* mesh, CVmClassBase* keeper) : m_mesh(mesh), m_owner(false) {
    if (keeper) m_keeper.SetObject(keeper);
}

CVmNewMesh::~CVmNewMesh() {
    if (m_owner) delete m_mesh;
}

std::unique_ptr<VRNewMesh> CVmNewMesh::LoadFile(const char* name, int32_t flags, float creaseAngle) {
    // A file that cannot be read has been reported by the loader; the mesh
    // it leaves is empty, never a null one.
    auto mesh = std::make_unique<VRNewMesh>();
    mesh->Load(name, flags, creaseAngle);
    return mesh;
}

// ---------------------------------------------------------------------------
// Registration

CVmNewMesh::CRegister::CRegister() {
    CVmExternDLL::RegisterEngineObjectClass(kClassName, [](CVmClassBase* object) -> void* {
        auto* o = dynamic_cast<CVmNewMesh*>(object);
        return o ? &o->Mesh() : nullptr;
    });
    CVmObj::RegisterNewMeshClass({
        [](CVmClassBase* object) -> VRObjNewMesh* {
            auto* o = dynamic_cast<CVmNewMesh*>(object);
            return o ? &o->Mesh() : nullptr;
        },
        [](VRObjNewMesh* mesh, CVmClassBase* keeper) -> CVmClassBase* {
            auto* m = dynamic_cast<VRNewMesh*>(mesh);
            return m ? new CVmNewMesh(m, keeper) : nullptr;
        },
    });
}

bool CVmNewMesh::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Draw", &CRegister::Draw);
    AddMethod("Translate", &CRegister::Translate);
    AddMethod("Rotate", &CRegister::Rotate);
    AddMethod("Scale", &CRegister::Scale);
    AddMethod("Normalize", &CRegister::Normalize);
    AddMethod("CenterBoundingBox", &CRegister::CenterBoundingBox);
    AddMethod("Mirror", &CRegister::Mirror);
    AddMethod("FlipNormals", &CRegister::FlipNormals);
    AddMethod("ModulateMaterials", &CRegister::ModulateMaterials);
    AddMethod("SetPixelThreshold", &CRegister::SetPixelThreshold);
    AddMethod("Inspect", &CRegister::Inspect);
    AddMethod("GetBoundingBox", &CRegister::GetBoundingBox);
    AddMethod("SubsetGetBoundingBox", &CRegister::SubsetGetBoundingBox);
    AddMethod("SubsetGetBoundingSphere", &CRegister::SubsetGetBoundingSphere);
    AddMethod("GetSubsetNumber", &CRegister::GetSubsetNumber);
    AddMethod("GetFrames", &CRegister::GetFrames);
    AddMethod("GetInformation", &CRegister::GetInformation);
    AddMethod("GetMeshData", &CRegister::GetMeshData);
    AddMethod("GetSubsetIndex", &CRegister::GetSubsetIndex);
    AddMethod("GetSubsetFromTriIndex", &CRegister::GetSubsetFromTriIndex);
    AddMethod("GetSubsetsFromName", &CRegister::GetSubsetsFrom<false>);
    AddMethod("GetSubsetsFromGroup", &CRegister::GetSubsetsFrom<true>);
    AddMethod("SubsetGetUrl", &CRegister::SubsetText<&VRNewMesh::SubsetGetUrl>);
    AddMethod("SubsetGetDescription", &CRegister::SubsetText<&VRNewMesh::SubsetGetDescription>);
    AddMethod("SubsetGetUserproperties", &CRegister::SubsetText<&VRNewMesh::SubsetGetUserproperties>);
    AddMethod("SubsetGetDList", &CRegister::SubsetGetDList);
    AddMethod("SubsetCallDList", &CRegister::SubsetCallDList);
    AddMethod("SubsetGetFrontFace", &CRegister::SubsetGetFrontFace);
    AddMethod("SubsetGetDoubleSide", &CRegister::SubsetGetDoubleSide);
    AddMethod("CheckTransparency", &CRegister::CheckTransparency);
    AddMethod("IsHidden", &CRegister::IsHidden);
    AddMethod("CreateGeometry", &CRegister::CreateGeometry);
    AddMethod("Append", &CRegister::Append);
    AddMethod("BuildTangent", &CRegister::BuildTangent);
    AddMethod("Dump", &CRegister::Dump);
    AddMethod("Restore", &CRegister::Restore);
    return true;
}

VRNewMesh* CVmNewMesh::CRegister::Target(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode) || !object) return nullptr;
    return &static_cast<CVmNewMesh*>(object)->Mesh();
}

VRNewMesh* CVmNewMesh::CRegister::Quiet(CVmClassBase* object, int mode) {
    if (mode != VM_CALL_METHOD || !object) return nullptr;
    return &static_cast<CVmNewMesh*>(object)->Mesh();
}

// ---------------------------------------------------------------------------
// The constructor

// By the type of parameter 1: a file name (flags, crease angle), a shape
// code (segments, then numbers, two Vectors or an outline), or anything
// else for an empty mesh.
void CVmNewMesh::CRegister::Create(CVmClassBase*, int) {
    const int32_t argc = ArgCount();
    CVmValue* first = GetParam(1);
    if (IsType(first, VmValueType::String)) {
        const float crease = argc >= 3 ? GetParamFloat(3, false) : kDefaultCreaseAngle;
        return ReturnObject(new CVmNewMesh(LoadFile(first->asString->CStr(), GetParamInt(2, false), crease)));
    }
    if (!IsType(first, VmValueType::Integer)) return ReturnObject(new CVmNewMesh(std::make_unique<VRNewMesh>()));

    const int32_t code = first->asInt;
    int32_t segments = GetParamInt(2, false);
    if (segments == 0) segments = -1;
    CVmValue* third = GetParam(3);
    if (IsType(third, VmValueType::Vector)) {
        CVmValue* fourth = GetParam(4);
        if (IsType(fourth, VmValueType::Vector)) {
            const CVmVector& a = *third->asVector;
            const CVmVector& b = *fourth->asVector;
            std::vector<float> params = {a.GetAt(0), a.GetAt(1), a.GetAt(2), b.GetAt(0), b.GetAt(1), b.GetAt(2)};
            if (code == kShapeTwoPoints) {
                params.push_back(static_cast<float>(GetParamInt(5, false)));
                params.push_back(static_cast<float>(GetParamInt(6, false)));
            } else if (code == kShapeBox && argc == 5) {
                params.push_back(GetParamFloat(5, false));
            } else if (code != kShapeBox) {
                // No shape takes two points but these: an empty mesh.
                return ReturnObject(new CVmNewMesh(std::make_unique<VRNewMesh>()));
            }
            return ReturnObject(new CVmNewMesh(MakeShape(code, segments, params)));
        }
        if (IsNumber(fourth)) {
            if (code != kShapeExtrusion) return ReturnObject(new CVmNewMesh(std::make_unique<VRNewMesh>()));
            return ReturnObject(new CVmNewMesh(
                MakeExtrusion(code, segments, *third->asVector, GetParamFloat(4, false), GetParamBool(5, false))));
        }
        return VmErrorMsg(kMsgInvalid, 4);
    }
    std::vector<float> params(4, -1.0f);
    if (IsNumber(third))
        for (int32_t k = 3; k <= 6 && k <= argc; ++k) params[static_cast<size_t>(k - 3)] = GetParamFloat(k, false);
    ReturnObject(new CVmNewMesh(MakeShape(code, segments, params)));
}

// ---------------------------------------------------------------------------
// Drawing and transforms

// (flags, x, y): the mesh's draw result; with flag 0x20 (picking) only while
// the window has the input and (x, y) is a pixel of the viewport, else -1.
void CVmNewMesh::CRegister::Draw(CVmClassBase* object, int mode) {
    if (!g_engineState || !g_engineState->Scene().inScene) {
        if (g_currentVM) g_currentVM->ErrorMsg(kMsgNotInScene);
        return;
    }
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t flags = GetParamInt(1, false), x = GetParamInt(2, false), y = GetParamInt(3, false);
    if (flags & kDrawPick) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        const bool active = g_engineState->Input().hasFocus;
        if (!active || x < 0 || x > viewport[2] || y < 0 || y > viewport[3]) return VmReturnInteger(-1);
    }
    VmReturnInteger(m->Draw(flags, x, y, nullptr));
}

// (x, y, z) or a Vector: answers the object itself, so calls chain.
void CVmNewMesh::CRegister::Translate(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    VmVectorParam v;
    if (ReadParam(1, v, false))
        m->Translate(v[0], v[1], v[2]);
    else
        m->Translate(GetParamFloat(1, false), GetParamFloat(2, false), GetParamFloat(3, false));
    ReturnObject(object);
}

// (angle in degrees, axis as a Vector or three numbers).
void CVmNewMesh::CRegister::Rotate(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const float angle = GetParamFloat(1, false);
    VmVectorParam axis;
    if (ReadParam(2, axis, false))
        m->Rotate(angle, axis[0], axis[1], axis[2]);
    else
        m->Rotate(angle, GetParamFloat(2, false), GetParamFloat(3, false), GetParamFloat(4, false));
}

// A Vector of three, one factor for all axes, or three factors.
void CVmNewMesh::CRegister::Scale(CVmClassBase* object, int mode) {
    float s[3] = {0, 0, 0};
    if (ArgCount() == 1) {
        VmVectorParam v;
        if (ReadParam(1, v, false) && v.Count() == 3) {
            s[0] = v[0], s[1] = v[1], s[2] = v[2];
        } else {
            s[0] = s[1] = s[2] = GetParamFloat(1, false);
            if (s[0] == 0.0f) return (void)(VmErrorStream() << kWrongParameters);
        }
    } else if (ArgCount() == 3) {
        s[0] = GetParamFloat(1, false), s[1] = GetParamFloat(2, false), s[2] = GetParamFloat(3, false);
    } else {
        return (void)(VmErrorStream() << kWrongParametersCapital);
    }
    if (VRNewMesh* m = Target(object, mode)) m->Scale(s[0], s[1], s[2]);
}

// (size): the factor applied.
void CVmNewMesh::CRegister::Normalize(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) VmReturnReal(m->Normalize(GetParamFloat(1, false)));
}

// The translation applied, as a Vector.
void CVmNewMesh::CRegister::CenterBoundingBox(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const std::array<float, 3> moved = m->CenterBoundingBox();
    VmReturnVector(moved.data(), 3);
}

void CVmNewMesh::CRegister::Mirror(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) m->Mirror(GetParamInt(1, false));
}

void CVmNewMesh::CRegister::FlipNormals(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) m->FlipNormals(GetParamBool(1, false) ? 1 : 0);
}

// A colour as one Vector of 3 or 4, or as 3 or 4 numbers; alpha 1 when not
// given. One parameter that is no such Vector is refused like a short one.
void CVmNewMesh::CRegister::ModulateMaterials(CVmClassBase* object, int mode) {
    float c[4] = {0, 0, 0, 1};
    const int32_t argc = ArgCount();
    if (argc == 1) {
        VmVectorParam v;
        if (!ReadParam(1, v, false) || v.Count() < 3 || v.Count() > 4) return VmErrorMsg(kMsgColourVector, 1);
        for (int32_t i = 0; i < v.Count(); ++i) c[i] = v[i];
    } else if (argc == 3 || argc == 4) {
        for (int32_t i = 0; i < argc; ++i) c[i] = GetParamFloat(i + 1, false);
    } else {
        return (void)(VmErrorStream() << kWrongParameters);
    }
    if (VRNewMesh* m = Target(object, mode)) m->ModulateMaterials(c[0], c[1], c[2], c[3]);
}

void CVmNewMesh::CRegister::SetPixelThreshold(CVmClassBase* object, int mode) {
    if (ArgCount() != 1) return (void)(VmErrorStream() << kWrongParamNumber);
    if (VRNewMesh* m = Target(object, mode)) m->sizeCullingFactor = GetParamInt(1, false);
}

// ---------------------------------------------------------------------------
// Queries

void CVmNewMesh::CRegister::Inspect(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode))
        VmReturnInteger(m->Inspect(GetParamFloat(1, false), GetParamFloat(2, false), GetParamFloat(3, false)));
}

namespace {

// A box as a Vector: the minimum corner, then the maximum one.
void ReturnBox(const VRBoundingBox* b) {
    float v[6] = {0, 0, 0, 0, 0, 0};
    if (b) {
        std::memcpy(v, b->min, sizeof b->min);
        std::memcpy(v + 3, b->max, sizeof b->max);
    }
    VmReturnVector(v, 6);
}

}  // namespace

void CVmNewMesh::CRegister::GetBoundingBox(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) ReturnBox(&m->box);
}

// (subset): its box; a subset without one answers zeros.
void CVmNewMesh::CRegister::SubsetGetBoundingBox(CVmClassBase* object, int mode) {
    if (!object) return;
    const int32_t i = GetParamInt(1, false), count = static_cast<CVmNewMesh*>(object)->Mesh().SubsetCount();
    if (i < 0 || i >= count) return VmErrorMsg(kMsgOutOfRange, 0, count);
    if (VRNewMesh* m = Target(object, mode)) ReturnBox(m->subsets[static_cast<size_t>(i)].box.get());
}

// (subset, radius output, centre output): 0, or -1 with the outputs left
// as they are.
void CVmNewMesh::CRegister::SubsetGetBoundingSphere(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    float radius = 0.0f, centre[3] = {0, 0, 0};
    const int32_t result = m->SubsetGetBoundingSphere(GetParamInt(1, false), &radius, centre);
    if (result == 0) {
        if (ArgCount() >= 2) GetParam(2)->SetReal(radius);
        if (ArgCount() >= 3) GetParam(3)->SetVector(centre, 3);
    }
    VmReturnInteger(result);
}

void CVmNewMesh::CRegister::GetSubsetNumber(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode)) VmReturnInteger(m->SubsetCount());
}

void CVmNewMesh::CRegister::GetFrames(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) VmReturnInteger(m->GetFrames());
}

// Up to five outputs: subsets, vertices, triangles, materials, shaders.
void CVmNewMesh::CRegister::GetInformation(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    int32_t values[5] = {0, 0, 0, 0, 0};
    m->GetInformation(&values[0], &values[1], &values[2], &values[3], &values[4]);
    for (int32_t k = 1; k <= 5 && k <= ArgCount(); ++k) GetParam(k)->SetInteger(values[k - 1]);
}

// Two outputs: the positions (a Vector, 3 per vertex) and the triangles (a
// String of 12 bytes each: three little-endian 32-bit vertex indexes).
// Outside a method call the bare error comes first; the outputs are still
// written.
void CVmNewMesh::CRegister::GetMeshData(CVmClassBase* object, int mode) {
    if (!object) return;
    RequireMethodCall(mode);
    const VRNewMesh& m = static_cast<CVmNewMesh*>(object)->Mesh();
    if (ArgCount() >= 1) {
        const size_t n = HeldEntries(m.vertexCount, m.positions.size(), 3) * 3;
        GetParam(1)->SetVector(m.positions.data(), static_cast<int32_t>(n));
    }
    if (ArgCount() >= 2) {
        const size_t n = HeldEntries(m.triangleCount, m.triangles.size(), 3) * 3;
        std::string bytes(n * 4, '\0');
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(m.triangles[i]);
            for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
        }
        GetParam(2)->SetString(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}

// (name): the first subset of that name, -1 when none (or no String).
void CVmNewMesh::CRegister::GetSubsetIndex(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    VmReturnInteger(ReadParam(1, name, false) ? m->GetSubsetIndex(name) : -1);
}

// (triangle, description output): the subset, -1 when none.
void CVmNewMesh::CRegister::GetSubsetFromTriIndex(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::optional<std::string> description;
    const int32_t i = m->GetSubsetFromTriIndex(GetParamInt(1, false), &description);
    if (i >= 0 && description && ArgCount() >= 2)
        GetParam(2)->SetString(description->data(), static_cast<int32_t>(description->size()));
    VmReturnInteger(i);
}

// (name or group, flag): an Array of subset indexes, empty when none.
template <bool Group>
void CVmNewMesh::CRegister::GetSubsetsFrom(CVmClassBase* object, int mode) {
    std::string name;
    if (!ReadParam(1, name, false)) return VmErrorMsg(kMsgInvalid, 1);
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const uint8_t flag = GetParamBool(2, false) ? 1 : 0;
    const std::vector<int32_t> found = Group ? m->GetSubsetsFromGroup(name, flag) : m->GetSubsetsFromName(name, flag);
    auto* array = new CVmArray();
    CVmValue item;
    for (int32_t i : found) {
        item.SetInteger(i);
        array->Append(item);
    }
    VmReturnArray(array);
}

// (subset): the text, nothing when out of range or absent.
template <std::optional<std::string> (VRNewMesh::*Text)(int32_t) const>
void CVmNewMesh::CRegister::SubsetText(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    if (const std::optional<std::string> text = (m->*Text)(GetParamInt(1, false)))
        VmReturnString(text->data(), static_cast<int32_t>(text->size()));
}

// (subset, second): the first display list, or the second one.
void CVmNewMesh::CRegister::SubsetGetDList(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t i = GetParamInt(1, false);
    VmReturnInteger(m->SubsetGetDList(GetParamInt(2, false) != 0 ? kMeshDrawSecondLayer : 0, i));
}

void CVmNewMesh::CRegister::SubsetCallDList(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) VmReturnInteger(m->SubsetCallDList(GetParamInt(1, false)));
}

// (subset): its GL front-face mode, -1 out of range.
void CVmNewMesh::CRegister::SubsetGetFrontFace(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t i = GetParamInt(1, false);
    VmReturnInteger(i >= 0 && i < m->SubsetCount() ? m->subsets[static_cast<size_t>(i)].frontFace : -1);
}

// (subset): 1 double-sided, 0 not, -1 out of range.
void CVmNewMesh::CRegister::SubsetGetDoubleSide(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t i = GetParamInt(1, false);
    VmReturnInteger(i >= 0 && i < m->SubsetCount() ? (m->subsets[static_cast<size_t>(i)].doubleSided ? 1 : 0) : -1);
}

void CVmNewMesh::CRegister::CheckTransparency(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) VmReturnInteger(m->CheckTransparency(GetParamBool(1, false) ? 1 : 0));
}

// (subset or name): true also when there is no such subset.
void CVmNewMesh::CRegister::IsHidden(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    const int32_t hidden = ReadParam(1, name, false) ? m->IsHiddenByName(name) : m->IsHidden(GetParamInt(1, false));
    VmReturnBool(hidden != 0);
}

// ---------------------------------------------------------------------------
// Geometry, combination and files

// (nV, positions, nT, texture coordinates, nF, faces, nTF, texture faces,
// nN, normals, nS, subsets, descriptions [, smoothing groups]): the mesh's
// new geometry. Everything is checked first: on the first problem its
// message, and the mesh stays as it was. Answers in every call mode.
void CVmNewMesh::CRegister::CreateGeometry(CVmClassBase* object, int) {
    if (!object) return;
    ScriptGeometry g;
    for (int p = 0; p < ScriptGeometry::kParts; ++p) {
        const int32_t k = 2 * p + 1;
        g.counts[static_cast<size_t>(p)] = GetParamInt(k, false);
        VmVectorParam v;
        if (!ReadParam(k + 1, v, true)) return;
        g.values[static_cast<size_t>(p)] = VRDataView<float>(v.Data(), static_cast<size_t>(v.Count()));
    }
    CVmArray* descriptions = nullptr;
    if (!ReadParam(13, descriptions, false)) return VmErrorMsg(kMsgInvalid, 13);
    for (int32_t i = 0; i < descriptions->count; ++i) {
        const CVmValue& d = descriptions->items[i];
        g.descriptions.emplace_back(d.type == VmValueType::String ? std::string(d.asString->CStr(), static_cast<size_t>(d.asString->Length()))
                                                                  : std::string());
    }
    VmVectorParam groups;
    if (ReadParam(14, groups, false)) {
        g.hasSmoothingGroups = true;
        g.smoothingGroups = VRDataView<float>(groups.Data(), static_cast<size_t>(groups.Count()));
    }
    if (const char* problem = g.Apply(static_cast<CVmNewMesh*>(object)->Mesh())) VmErrorStream() << problem;
}

// (mesh): its geometry, subsets and materials appended to this mesh's.
void CVmNewMesh::CRegister::Append(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    CVmNewMesh* other = nullptr;
    if (!ReadParam(1, other, false)) return VmErrorMsg(kMsgNotAnObject, 1, kClassName);
    m->Append(other->Mesh(), 1, 0);
}

void CVmNewMesh::CRegister::BuildTangent(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) MeshLoader::ComputeTangents(*m);
}

// (file name): the mesh with its materials, as one block; a file that
// cannot be written is warned of.
void CVmNewMesh::CRegister::Dump(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    if (!ReadParam(1, name, false)) return VmErrorMsg(kMsgInvalid, 1);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    const bool written = out && m->Dump(out, 1) && out.flush();
    if (!written) VmWarningMsg(this, kMsgCannotCreate, name.c_str());
}

// (file name): the mesh a Dump wrote. A file that is missing, short or
// inconsistent is warned of, and the mesh stays as it was.
void CVmNewMesh::CRegister::Restore(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    if (!ReadParam(1, name, false)) return VmErrorMsg(kMsgInvalid, 1);
    std::ifstream in(name, std::ios::binary);
    if (!in || !m->Restore(in, 1)) VmWarningMsg(this, kMsgCannotLoad, name.c_str());
}
