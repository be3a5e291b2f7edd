#include "CVmMesh.h"

#include "meshes/script/CVmMaterial.h"
#include "meshes/script/CVmObj.h"
#include "runtime/script/CVmExternDLL.h"
#include "scene/script/SceneDrawCheck.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int32_t kMsgNotAString = 2013;    // "Param n. %i must be a string."
constexpr int32_t kMsgVectorLength = 2027;  // "Param n. %i must be a vector of %i components length."

const char* const kWrongParameters = "Wrong Parameters";

}  // namespace

// ---------------------------------------------------------------------------
// The object

CVmMesh::CVmMesh(std::unique_ptr<VRMesh> mesh) : m_mesh(mesh.release()) {}

CVmMesh::CVmMesh(VRMesh* mesh, CVmClassBase* keeper) : m_mesh(mesh) {
    m_flag = 0;
    if (keeper) m_keeper.SetObject(keeper);
}

CVmMesh::~CVmMesh() {
    // A mesh whose load is still queued leaves the queue with it.
    if (m_flag) delete m_mesh;
}

void CVmMesh::Make(CVmRegisterClass& call) {
    const char* name = nullptr;
    if (!call.ReadParam(1, name, false)) return VmErrorMsg(kMsgNotAString, 1);
    call.ReturnObject(new CVmMesh(std::make_unique<VRMesh>(name, call.GetParamInt(2, false))));
}

// ---------------------------------------------------------------------------
// Registration

CVmMesh::CRegister::CRegister() {
    CVmExternDLL::RegisterEngineObjectClass(kClassName, [](CVmClassBase* object) -> void* {
        auto* o = dynamic_cast<CVmMesh*>(object);
        return o ? &o->Mesh() : nullptr;
    });
    CVmObj::RegisterLodMeshClass({
        [](CVmClassBase* object) -> VRObjLodMesh* {
            auto* o = dynamic_cast<CVmMesh*>(object);
            return o ? &o->Mesh() : nullptr;
        },
        [](VRObjLodMesh* mesh, CVmClassBase* keeper) -> CVmClassBase* {
            auto* m = dynamic_cast<VRMesh*>(mesh);
            return m ? new CVmMesh(m, keeper) : nullptr;
        },
    });
}

bool CVmMesh::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("Draw", &CRegister::Draw);
    AddMethod("Normalize", &CRegister::Normalize);
    AddMethod("CenterBoundingBox", &CRegister::CenterBoundingBox);
    AddMethod("Scale", &CRegister::Scale);
    AddMethod("Inspect", &CRegister::Inspect);
    AddMethod("ForceMaterial", &CRegister::ForceMaterial);
    AddMethod("GetSubsetUrl", &CRegister::SubsetText<&VRMesh::GetSubsetUrl>);
    AddMethod("GetSubsetDescription", &CRegister::SubsetText<&VRMesh::GetSubsetDescription>);
    return true;
}

VRMesh* CVmMesh::CRegister::Target(CVmClassBase* object, int mode) {
    if (!RequireMethodCall(mode) || !object) return nullptr;
    return &static_cast<CVmMesh*>(object)->Mesh();
}

// (file name, flags): see Make.
void CVmMesh::CRegister::Create(CVmClassBase*, int) { Make(*this); }

// ---------------------------------------------------------------------------
// Methods

// (flags, x, y): the mesh's draw result; with flag 0x20 (picking) only while
// the window has the input and (x, y) is a pixel of the viewport, else -1.
void CVmMesh::CRegister::Draw(CVmClassBase* object, int mode) {
    if (!RequireInSceneUnnamed()) return;
    VRMesh* m = Target(object, mode);
    if (!m) return;
    const int32_t flags = GetParamInt(1, false), x = GetParamInt(2, false), y = GetParamInt(3, false);
    if ((flags & kScriptDrawPick) && !CanPick(x, y)) return VmReturnInteger(-1);
    VmReturnInteger(m->Draw(flags, x, y));
}

// (size): the largest extent becomes the size.
void CVmMesh::CRegister::Normalize(CVmClassBase* object, int mode) {
    if (VRMesh* m = Target(object, mode)) m->Normalize(GetParamFloat(1, false));
}

void CVmMesh::CRegister::CenterBoundingBox(CVmClassBase* object, int mode) {
    if (VRMesh* m = Target(object, mode)) m->CenterBoundingBox();
}

// One Vector of three factors, or three numbers; a single number is
// refused like a Vector of another length.
void CVmMesh::CRegister::Scale(CVmClassBase* object, int mode) {
    float s[3] = {0, 0, 0};
    if (ArgCount() == 1) {
        VmVectorParam v;
        if (!ReadParam(1, v, false) || v.Count() != 3) return VmErrorMsg(kMsgVectorLength, 1, 3);
        s[0] = v[0], s[1] = v[1], s[2] = v[2];
    } else if (ArgCount() == 3) {
        s[0] = GetParamFloat(1, false), s[1] = GetParamFloat(2, false), s[2] = GetParamFloat(3, false);
    } else {
        return (void)(VmErrorStream() << kWrongParameters);
    }
    if (VRMesh* m = Target(object, mode)) m->Scale(s[0], s[1], s[2]);
}

// (x, y, z): the subset holding the point, -1 for none.
void CVmMesh::CRegister::Inspect(CVmClassBase* object, int mode) {
    if (VRMesh* m = Target(object, mode))
        VmReturnInteger(m->Inspect(GetParamFloat(1, false), GetParamFloat(2, false), GetParamFloat(3, false)));
}

// (material): its colours are copied into the mesh, which draws every
// subset with them from then on; the object is not held. Anything else
// stops the script with the bare error.
void CVmMesh::CRegister::ForceMaterial(CVmClassBase* object, int mode) {
    VRMesh* m = Target(object, mode);
    if (!m) return;
    CVmMaterial* material = nullptr;
    if (!ReadParam(1, material, false)) return (void)VmErrorStream();
    m->ForceMaterial(&material->Material());
}

// (subset): the text, nothing when out of range or absent.
template <const char* (VRMesh::*Text)(int32_t) const>
void CVmMesh::CRegister::SubsetText(CVmClassBase* object, int mode) {
    VRMesh* m = Target(object, mode);
    if (!m) return;
    if (const char* text = (m->*Text)(GetParamInt(1, false))) VmReturnString(text);
}
