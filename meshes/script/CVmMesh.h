// The script class CVmMesh: one older mesh (VRMesh) read from an RTG or VRML
// file, at once or at the next frame begin, that scripts draw between
// SceneBegin and SceneEnd, move, scale, inspect and force a material on.
//
// An object made by the class or by LoadMesh owns its mesh. An object that
// shows a level of detail of a scene node (CVmObj::GetMesh) does not: it
// holds the node's object instead, so that the mesh lives as long as it
// does.
#pragma once

#include <cstdint>
#include <memory>

#include "meshes/VRMesh.h"
#include "vm/VmRegister.h"

class CVmMesh : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmMesh";

    // A mesh of the object's own (never null).
    explicit CVmMesh(std::unique_ptr<VRMesh> mesh);
    // A mesh owned elsewhere, kept alive by `keeper`, which the object holds.
    CVmMesh(VRMesh* mesh, CVmClassBase* keeper);
    ~CVmMesh() override;
    CVmMesh(const CVmMesh&) = delete;
    CVmMesh& operator=(const CVmMesh&) = delete;

    const char* ClassName() override { return kClassName; }

    VRMesh& Mesh() { return *m_mesh; }
    // The object owns its mesh.
    bool OwnsMesh() const { return m_flag != 0; }

    // The call running on `call` (the class's factory and LoadMesh alike):
    // (file name, flags) gives a new object around the mesh read from the
    // file, or queued for the next frame begin with flag 0x20000; without a
    // String first, error 2013 and no object.
    static void Make(CVmRegisterClass& call);

    class CRegister : public CVmRegisterClass {
    public:
        // Tells CVmObj and the native-call bridge (type 24) how to reach the
        // mesh of an object of the class.
        CRegister();
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);
        void Draw(CVmClassBase* object, int mode);
        void Normalize(CVmClassBase* object, int mode);
        void CenterBoundingBox(CVmClassBase* object, int mode);
        void Scale(CVmClassBase* object, int mode);
        void Inspect(CVmClassBase* object, int mode);
        void ForceMaterial(CVmClassBase* object, int mode);
        template <const char* (VRMesh::*Text)(int32_t) const>
        void SubsetText(CVmClassBase* object, int mode);

        // The object's mesh in a method call; null (with the bare error)
        // in any other mode.
        static VRMesh* Target(CVmClassBase* object, int mode);
    };

private:
    // The owner of a mesh that is not the object's own.
    CVmValue m_keeper;
    VRMesh* m_mesh;
};
