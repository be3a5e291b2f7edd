#include "CVmNewMesh.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

#include "meshes/MeshLoader.h"
#include "meshes/ScriptGeometry.h"
#include "meshes/procedural/VRShapeType.h"
#include "meshes/script/CVmMaterial.h"
#include "meshes/script/CVmObj.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "runtime/script/CVmExternDLL.h"
#include "scene/script/CVmShaderProgram.h"
#include "scene/script/SceneDrawCheck.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int32_t kMsgNotAnObject = 2014;   // "Param n. %i must be a '%s' object."
constexpr int32_t kMsgOutOfRange = 2015;    // "This numeric value must be between %i and %i."
constexpr int32_t kMsgInvalid = 2017;       // "Param n. %i is invalid."
constexpr int32_t kMsgColourVector = 2028;  // "Param n. %i must be a vector of 3 or 4 components length."
constexpr int32_t kMsgCannotCreate = 2031;  // "Cannot create the '%s' file."
constexpr int32_t kMsgCannotLoad = 2032;    // "Cannot load the '%s' file."

// The largest dump Restore reads: as large as the largest model file.
constexpr uint64_t kMaxDumpBytes = uint64_t{256} << 20;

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
std::unique_ptr<VRNewMesh> MakeExtrusion(int32_t code, int32_t points, const CVmVector& outline, float height,
                                         bool flipWalls) {
    return std::make_unique<VRNewMesh>(code, points, outline.data, outline.count, height, flipWalls ? 1 : 0);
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
    AddMethod("Hide", &CRegister::Visibility<&VRNewMesh::Hide, &VRNewMesh::HideByName>);
    AddMethod("Unhide", &CRegister::Visibility<&VRNewMesh::Unhide, &VRNewMesh::UnhideByName>);
    AddMethod("HideAll", &CRegister::AllSubsets<&VRNewMesh::HideAll>);
    AddMethod("UnhideAll", &CRegister::AllSubsets<&VRNewMesh::UnhideAll>);
    AddMethod("ForceMaterial", &CRegister::ForceMaterial);
    AddMethod("SetMaterial", &CRegister::SetMaterial);
    AddMethod("SubsetSetMaterial",
              &CRegister::SubsetMaterial<&VRNewMesh::SubsetSetMaterial, &VRNewMesh::SubsetSetMaterialByName>);
    AddMethod("SubsetForceMaterial",
              &CRegister::SubsetMaterial<&VRNewMesh::SubsetForceMaterial, &VRNewMesh::SubsetForceMaterialByName>);
    AddMethod("SubsetGetMaterial", &CRegister::SubsetGetMaterial);
    AddMethod("SubsetModulateMaterial", &CRegister::SubsetModulateMaterial);
    AddMethod("FindMaterialByTexture", &CRegister::FindMaterialByTexture);
    AddMethod("ChangeTextureParams", &CRegister::ChangeTextureParams);
    AddMethod("SubsetSetFrontFace",
              &CRegister::Winding<int32_t, &VRNewMesh::SubsetSetFrontFace, &VRNewMesh::SubsetSetFrontFaceByName>);
    AddMethod("SubsetSetDoubleSide",
              &CRegister::Winding<uint8_t, &VRNewMesh::SubsetSetDoubleSide, &VRNewMesh::SubsetSetDoubleSideByName>);
    AddMethod("ShaderAdd", &CRegister::ShaderAdd);
    AddMethod("ShaderRemove", &CRegister::ShaderRemove);
    AddMethod("ShaderActivate", &CRegister::ShaderActivate);
    AddMethod("ShaderGetPassNumber", &CRegister::ShaderGetPassNumber);
    AddMethod("ShaderSetParameter", &CRegister::ShaderSetParameter);
    AddMethod("ShaderSetGLParameter", &CRegister::ShaderSetGLParameter);
    AddMethod("ShaderRemoveGLParameter", &CRegister::ShaderRemoveGLParameter);
    AddMethod("ShaderGetGLParameter", &CRegister::ShaderGetGLParameter);
    AddMethod("ShaderGetName", &CRegister::ShaderGetName);
    AddMethod("ShaderGetUniformCount", &CRegister::ShaderGetUniformCount);
    AddMethod("ShaderGetUniform", &CRegister::ShaderGetUniform);
    AddMethod("ShaderGetUniformValue", &CRegister::ShaderGetUniformValue);
    AddMethod("AssignVertAttribsIndices", &CRegister::AssignVertAttribsIndices);
    AddOldNames(std::make_index_sequence<kOldNameCount>());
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
            if (code == kShapeRectangle) {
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
    if (!RequireInSceneUnnamed()) return;
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t flags = GetParamInt(1, false), x = GetParamInt(2, false), y = GetParamInt(3, false);
    if ((flags & kScriptDrawPick) && !CanPick(x, y)) return VmReturnInteger(-1);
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
    float s[3];
    if (ArgCount() != 1 && ArgCount() != 3) return (void)(VmErrorStream() << kWrongParametersCapital);
    if (!ReadScaleParams(s)) return (void)(VmErrorStream() << kWrongParameters);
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
    std::ostringstream block;
    const bool written = m->Dump(block, 1) && ScriptFile::WriteAll(PathResolver::Shared().Resolve(name),
                                                                   block.str().data(), block.str().size(), nullptr);
    if (!written) VmWarningMsg(this, kMsgCannotCreate, name.c_str());
}

// (file name): the mesh a Dump wrote. A file that is missing, short or
// inconsistent is warned of, and the mesh stays as it was.
void CVmNewMesh::CRegister::Restore(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    if (!ReadParam(1, name, false)) return VmErrorMsg(kMsgInvalid, 1);
    std::string bytes;
    bool restored = ScriptFile::ReadAll(PathResolver::Shared().Resolve(name), kMaxDumpBytes, bytes, nullptr);
    if (restored) {
        std::istringstream in(std::move(bytes));
        restored = m->Restore(in, 1);
    }
    if (!restored) VmWarningMsg(this, kMsgCannotLoad, name.c_str());
}

// ---------------------------------------------------------------------------
// Visibility, materials and winding

void CVmNewMesh::HoldSubsetMaterial(CVmClassBase* material) {
    for (const CVmValue& v : m_subsetMaterials)
        if (v.type == VmValueType::Object && v.asObject == material) return;
    m_subsetMaterials.emplace_back();
    m_subsetMaterials.back().SetObject(material);
}

// (subset) or (name, prefix): index form 1 or -1, name form the number of
// subsets changed.
template <int32_t (VRNewMesh::*ByIndex)(int32_t), int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t)>
void CVmNewMesh::CRegister::Visibility(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    VmReturnInteger(ReadParam(1, name, false) ? (m->*ByName)(name, GetParamBool(2, false) ? 1 : 0)
                                              : (m->*ByIndex)(GetParamInt(1, false)));
}

template <int32_t (VRNewMesh::*All)()>
void CVmNewMesh::CRegister::AllSubsets(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) (m->*All)();
}

// (material): every subset draws with it, and the object is held while the
// mesh uses it; anything else ends the forcing.
void CVmNewMesh::CRegister::ForceMaterial(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    CVmMaterial* material = nullptr;
    if (!ReadParam(1, material, false)) return m->ForceMaterial(nullptr);
    m->ForceMaterial(&material->Material());
    static_cast<CVmNewMesh*>(object)->m_forcedMaterial.SetObject(material);
}

// (material): copied over every subset's material; anything else does
// nothing.
void CVmNewMesh::CRegister::SetMaterial(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    CVmMaterial* material = nullptr;
    if (!ReadParam(1, material, false)) return;
    m->SetMaterial(&material->Material());
    static_cast<CVmNewMesh*>(object)->m_material.SetObject(material);
}

// (subset, material) or (name, prefix, material): the library's answer; a
// material object passed is held.
template <int32_t (VRNewMesh::*ByIndex)(int32_t, const VRMaterial*),
          int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t, const VRMaterial*)>
void CVmNewMesh::CRegister::SubsetMaterial(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    const bool byName = ReadParam(1, name, false);
    CVmMaterial* material = nullptr;
    ReadParam(byName ? 3 : 2, material, false);
    const VRMaterial* record = material ? &material->Material() : nullptr;
    const int32_t result = byName ? (m->*ByName)(name, GetParamBool(2, false) ? 1 : 0, record)
                                  : (m->*ByIndex)(GetParamInt(1, false), record);
    if (material) static_cast<CVmNewMesh*>(object)->HoldSubsetMaterial(material);
    VmReturnInteger(result);
}

// (subset): a new material object holding a copy of the subset's own
// material; nothing out of range.
void CVmNewMesh::CRegister::SubsetGetMaterial(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    const VRMaterial* record = m->SubsetGetMaterial(GetParamInt(1, false));
    if (!record) return;
    auto* copy = new CVmMaterial();
    copy->Material().CopyFrom(*record);
    ReturnObject(copy);
}

// (subset, colour Vector of 3 or more; alpha 1 unless given): 0, or -1 out
// of range.
void CVmNewMesh::CRegister::SubsetModulateMaterial(CVmClassBase* object, int mode) {
    VmVectorParam v;
    if (!ReadParam(2, v, false) || v.Count() < 3) return VmErrorMsg(kMsgColourVector, 2);
    float colour[4] = {v[0], v[1], v[2], v.Count() >= 4 ? v[3] : 1.0f};
    if (VRNewMesh* m = Target(object, mode)) VmReturnInteger(m->SubsetModulateMaterial(GetParamInt(1, false), colour));
}

// (file, layer output, start): the first material with that texture file,
// -1 when none; position 2 tells whether the match was in layer 1 (false
// without a match: the output is always written).
void CVmNewMesh::CRegister::FindMaterialByTexture(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string file;
    ReadParam(1, file, false);
    uint8_t secondLayer = 0;
    const int32_t found = m->FindMaterialByTexture(file, &secondLayer, GetParamInt(3, false));
    if (ArgCount() >= 2) GetParam(2)->SetBool(secondLayer != 0);
    VmReturnInteger(found);
}

// (material or texture file, code, value, layer).
void CVmNewMesh::CRegister::ChangeTextureParams(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string file;
    const int32_t code = GetParamInt(2, false);
    const float value = GetParamFloat(3, false);
    const uint8_t layer = GetParamBool(4, false) ? 1 : 0;
    VmReturnInteger(ReadParam(1, file, false) ? m->ChangeTextureParamsByName(file, code, value, layer)
                                              : m->ChangeTextureParams(GetParamInt(1, false), code, value, layer));
}

// (subset, value) or (name, prefix, value): index form 0 or -1, name form
// the number of subsets changed.
template <typename Value, int32_t (VRNewMesh::*ByIndex)(int32_t, Value),
          int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t, Value)>
void CVmNewMesh::CRegister::Winding(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    std::string name;
    const bool byName = ReadParam(1, name, false);
    const int32_t k = byName ? 3 : 2;
    const Value value = std::is_same_v<Value, uint8_t> ? static_cast<Value>(GetParamBool(k, false) ? 1 : 0)
                                                       : static_cast<Value>(GetParamInt(k, false));
    VmReturnInteger(byName ? (m->*ByName)(name, GetParamBool(2, false) ? 1 : 0, value)
                           : (m->*ByIndex)(GetParamInt(1, false), value));
}

// ---------------------------------------------------------------------------
// Shader passes and vertex attributes

namespace {

constexpr int32_t kMaxShaderValues = 16;
constexpr int32_t kDefaultTextureFlags = 2;

}  // namespace

void CVmNewMesh::CRegister::SetText(int32_t k, const std::string& text) {
    if (k <= ArgCount()) GetParam(k)->SetString(text.data(), static_cast<int32_t>(text.size()));
}

// (file, subset [, pass selector]): selector -2 without a third parameter.
void CVmNewMesh::CRegister::ShaderAdd(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    std::string file;
    ReadParam(1, file, false);
    m->ShaderAdd(file, GetParamInt(2, false), ArgCount() < 3 ? -2 : GetParamInt(3, false));
}

void CVmNewMesh::CRegister::ShaderRemove(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode)) m->ShaderRemove(GetParamInt(1, false));
}

void CVmNewMesh::CRegister::ShaderActivate(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Target(object, mode)) m->ShaderActivate(GetParamBool(1, false) ? 1 : 0);
}

void CVmNewMesh::CRegister::ShaderGetPassNumber(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode)) VmReturnInteger(m->ShaderGetPassNumber(GetParamInt(1, false)));
}

// (subset, uniform, pass, values...) or (name, prefix, uniform, pass,
// values...): the values are numbers (at most 16) or one Vector; after
// numbers, a String last (flags 2), or a String and the flags last, names a
// texture for the uniform.
void CVmNewMesh::CRegister::ShaderSetParameter(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    const int32_t argc = ArgCount();
    CVmValue* first = GetParam(1);
    const bool byName = IsType(first, VmValueType::String);
    const int32_t namePos = IsNumber(first) ? 2 : byName ? 3 : 0;
    if (argc < 4) VmErrorStream() << "Not enough parameters";
    std::string uniform;
    if (namePos == 0 || !IsType(GetParam(namePos), VmValueType::String) || !ReadParam(namePos, uniform, false)) {
        VmErrorStream() << "A name for the shader parameter is needed in position " << namePos;
        return;
    }
    const int32_t pass = GetParamInt(namePos + 1, false);
    const int32_t valuePos = namePos + 2;
    const int32_t given = argc - valuePos + 1;
    int32_t last = argc;
    std::string texture;
    bool hasTexture = false;
    int32_t flags = 0;
    if (given >= 2 && IsType(GetParam(argc), VmValueType::String)) {
        ReadParam(argc, texture, false);
        hasTexture = true, flags = kDefaultTextureFlags, last = argc - 1;
    } else if (given >= 3 && IsType(GetParam(argc - 1), VmValueType::String)) {
        ReadParam(argc - 1, texture, false);
        hasTexture = true, flags = GetParamInt(argc, false), last = argc - 2;
    }
    std::vector<float> values;
    CVmValue* at = GetParam(valuePos);
    if (IsNumber(at)) {
        for (int32_t k = valuePos; k <= last && values.size() < static_cast<size_t>(kMaxShaderValues); ++k)
            values.push_back(GetParamFloat(k, false));
    } else if (IsType(at, VmValueType::Vector)) {
        VmVectorParam v;
        ReadParam(valuePos, v, false);
        values.assign(v.Data(), v.Data() + v.Count());
        hasTexture = false, flags = 0;
    } else {
        return;
    }
    const char* file = hasTexture ? texture.c_str() : nullptr;
    if (byName) {
        std::string name;
        ReadParam(1, name, false);
        m->ShaderSetParameterByName(name, GetParamBool(2, false) ? 1 : 0, uniform, pass, values.data(), values.size(),
                                    file, flags);
    } else {
        m->ShaderSetParameter(GetParamInt(1, false), uniform, pass, values.data(), values.size(), file, flags);
    }
}

// (subset, state name, pass, values): numbers from position 4 (at most 16)
// or one Vector there; anything else in position 4 does nothing.
void CVmNewMesh::CRegister::ShaderSetGLParameter(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    std::string command;
    if (ArgCount() < 3 || !ReadParam(2, command, false)) return (void)VmErrorStream();
    std::vector<float> values;
    CVmValue* at = GetParam(4);
    if (IsNumber(at)) {
        for (int32_t k = 4; k <= ArgCount() && k < 4 + kMaxShaderValues; ++k) values.push_back(GetParamFloat(k, false));
    } else if (IsType(at, VmValueType::Vector)) {
        VmVectorParam v;
        ReadParam(4, v, false);
        values.assign(v.Data(), v.Data() + v.Count());
    } else {
        return;
    }
    m->ShaderSetGLParameter(GetParamInt(1, false), command, GetParamInt(3, false), values.data(), values.size());
}

void CVmNewMesh::CRegister::ShaderRemoveGLParameter(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode)) m->ShaderRemoveGLParameter(GetParamInt(1, false), GetParamInt(2, false));
}

// (subset, pass, text output): the whole text; "" without shader or list.
void CVmNewMesh::CRegister::ShaderGetGLParameter(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode))
        SetText(3, m->ShaderGetGLParameter(GetParamInt(1, false), GetParamInt(2, false)));
}

// (subset, pass, name output): the program's whole name; "" without shader,
// pass or program.
void CVmNewMesh::CRegister::ShaderGetName(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    std::string name;
    m->ShaderGetName(GetParamInt(1, false), GetParamInt(2, false), name);
    SetText(3, name);
}

void CVmNewMesh::CRegister::ShaderGetUniformCount(CVmClassBase* object, int mode) {
    if (VRNewMesh* m = Quiet(object, mode))
        VmReturnInteger(m->ShaderGetUniformCount(GetParamInt(1, false), GetParamInt(2, false)));
}

// (subset, pass, index, name, type, type text, size outputs): the outputs
// stay as they are when there is no such uniform.
void CVmNewMesh::CRegister::ShaderGetUniform(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    std::string name, typeText;
    int32_t type = 0, size = 0;
    if (m->ShaderGetUniform(GetParamInt(1, false), GetParamInt(2, false), GetParamInt(3, false), name, type, typeText,
                            size) != 1)
        return;
    SetText(4, name);
    if (ArgCount() >= 5) GetParam(5)->SetInteger(type);
    SetText(6, typeText);
    if (ArgCount() >= 7) GetParam(7)->SetInteger(size);
}

// (subset, pass, uniform, values Vector, texture output): the stored values
// fill the Vector as far as it reaches (its length stays); no Vector writes
// the bare error prefix.
void CVmNewMesh::CRegister::ShaderGetUniformValue(CVmClassBase* object, int mode) {
    VRNewMesh* m = Quiet(object, mode);
    if (!m) return;
    std::string uniform;
    ReadParam(3, uniform, false);
    VmVectorParam target;
    if (!ReadParam(4, target, false)) return (void)VmErrorStream();
    std::vector<float> values;
    std::string texture;
    if (m->ShaderGetUniformValue(GetParamInt(1, false), GetParamInt(2, false), uniform, values, texture) != 1) return;
    const size_t n = std::min(values.size(), static_cast<size_t>(target.Count()));
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), target.Data());
    SetText(5, texture);
}

// (program): the mesh's vertex attributes bound to their locations in it.
void CVmNewMesh::CRegister::AssignVertAttribsIndices(CVmClassBase* object, int mode) {
    VRNewMesh* m = Target(object, mode);
    if (!m) return;
    CVmShaderProgram* program = nullptr;
    if (!ReadParam(1, program, false)) return VmErrorMsg(kMsgNotAnObject, 1, CVmShaderProgram::kClassName);
    m->AssignVertAttribsIndices(program->Program());
}

// ---------------------------------------------------------------------------
// Old names

const std::vector<CVmNewMesh::CRegister::OldNameEntry>& CVmNewMesh::CRegister::OldNames() {
    static const std::vector<OldNameEntry> table = {
        {"GetSubsetUrl", "SubsetGetUrl", &CRegister::SubsetText<&VRNewMesh::SubsetGetUrl>},
        {"GetSubsetDescription", "SubsetGetDescription", &CRegister::SubsetText<&VRNewMesh::SubsetGetDescription>},
        {"GetSubsetUserproperties", "SubsetGetUserproperties",
         &CRegister::SubsetText<&VRNewMesh::SubsetGetUserproperties>},
        {"GetSubsetBoundingBox", "SubsetGetBoundingBox", &CRegister::SubsetGetBoundingBox},
        {"GetSubBoundingSphere", "SubsetGetBoundingSphere", &CRegister::SubsetGetBoundingSphere},
        {"ModulateSubsetMaterial", "SubsetModulateMaterial", &CRegister::SubsetModulateMaterial},
        {"SetShaderParameter", "ShaderSetParameter", &CRegister::ShaderSetParameter},
        {"SetOGLParameter", "ShaderSetGLParameter", &CRegister::ShaderSetGLParameter},
        {"RemoveOGLParameter", "ShaderRemoveGLParameter", &CRegister::ShaderRemoveGLParameter},
        {"ActiveShader", "ShaderActivate", &CRegister::ShaderActivate},
        {"GetUniformCount", "ShaderGetUniformCount", &CRegister::ShaderGetUniformCount},
        {"GetUniform", "ShaderGetUniform", &CRegister::ShaderGetUniform},
        {"GetUniformValue", "ShaderGetUniformValue", &CRegister::ShaderGetUniformValue},
        {"AddShader", "ShaderAdd", &CRegister::ShaderAdd},
        {"RemoveShader", "ShaderRemove", &CRegister::ShaderRemove},
        {"GetPassNumber", "ShaderGetPassNumber", &CRegister::ShaderGetPassNumber},
        {"GetShaderName", "ShaderGetName", &CRegister::ShaderGetName},
        {"GetGLParameter", "ShaderGetGLParameter", &CRegister::ShaderGetGLParameter},
        {"ForceSubsetMaterial", "SubsetForceMaterial",
         &CRegister::SubsetMaterial<&VRNewMesh::SubsetForceMaterial, &VRNewMesh::SubsetForceMaterialByName>},
        {"GetSubsetMaterial", "SubsetGetMaterial", &CRegister::SubsetGetMaterial},
    };
    return table;
}

template <size_t K>
void CVmNewMesh::CRegister::OldName(CVmClassBase* object, int mode) {
    const OldNameEntry& e = OldNames()[K];
    (this->*e.handler)(object, mode);
    WarningStream() << e.oldName << " method is deprecated. Use " << e.newName << " instead.";
}

template <size_t... K>
void CVmNewMesh::CRegister::AddOldNames(std::index_sequence<K...>) {
    (AddMethod(OldNames()[K].oldName, &CRegister::OldName<K>), ...);
}
