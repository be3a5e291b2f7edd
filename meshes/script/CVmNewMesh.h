// The script class CVmNewMesh: one engine mesh (VRNewMesh) that scripts
// build (from a file, a shape code or their own arrays), transform, query,
// draw between SceneBegin and SceneEnd, combine and write to and read from
// files.
//
// An object made by the class or by LoadNewMesh owns its mesh. An object
// that shows a scene node's mesh (CVmObj::GetMesh) does not: it holds the
// node's object instead, so that the mesh lives as long as it does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "vm/VmRegister.h"

class CVmNewMesh : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmNewMesh";

    // A mesh of the object's own (never null).
    explicit CVmNewMesh(std::unique_ptr<VRNewMesh> mesh);
    // A mesh owned elsewhere, kept alive by `keeper`, which the object holds.
    CVmNewMesh(VRNewMesh* mesh, CVmClassBase* keeper);
    ~CVmNewMesh() override;
    CVmNewMesh(const CVmNewMesh&) = delete;
    CVmNewMesh& operator=(const CVmNewMesh&) = delete;

    const char* ClassName() override { return kClassName; }

    VRNewMesh& Mesh() { return *m_mesh; }
    // The object owns its mesh.
    bool OwnsMesh() const { return m_owner; }

    // A mesh read from the model file with the flags and crease angle (the
    // class's file form and LoadNewMesh alike).
    static std::unique_ptr<VRNewMesh> LoadFile(const char* name, int32_t flags, float creaseAngle);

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

        // Drawing and transforms.
        void Draw(CVmClassBase* object, int mode);
        void Translate(CVmClassBase* object, int mode);
        void Rotate(CVmClassBase* object, int mode);
        void Scale(CVmClassBase* object, int mode);
        void Normalize(CVmClassBase* object, int mode);
        void CenterBoundingBox(CVmClassBase* object, int mode);
        void Mirror(CVmClassBase* object, int mode);
        void FlipNormals(CVmClassBase* object, int mode);
        void ModulateMaterials(CVmClassBase* object, int mode);
        void SetPixelThreshold(CVmClassBase* object, int mode);

        // Queries.
        void Inspect(CVmClassBase* object, int mode);
        void GetBoundingBox(CVmClassBase* object, int mode);
        void SubsetGetBoundingBox(CVmClassBase* object, int mode);
        void SubsetGetBoundingSphere(CVmClassBase* object, int mode);
        void GetSubsetNumber(CVmClassBase* object, int mode);
        void GetFrames(CVmClassBase* object, int mode);
        void GetInformation(CVmClassBase* object, int mode);
        void GetMeshData(CVmClassBase* object, int mode);
        void GetSubsetIndex(CVmClassBase* object, int mode);
        void GetSubsetFromTriIndex(CVmClassBase* object, int mode);
        template <bool Group>
        void GetSubsetsFrom(CVmClassBase* object, int mode);
        template <std::optional<std::string> (VRNewMesh::*Text)(int32_t) const>
        void SubsetText(CVmClassBase* object, int mode);
        void SubsetGetDList(CVmClassBase* object, int mode);
        void SubsetCallDList(CVmClassBase* object, int mode);
        void SubsetGetFrontFace(CVmClassBase* object, int mode);
        void SubsetGetDoubleSide(CVmClassBase* object, int mode);
        void CheckTransparency(CVmClassBase* object, int mode);
        void IsHidden(CVmClassBase* object, int mode);

        // Geometry, combination and files.
        void CreateGeometry(CVmClassBase* object, int mode);
        void Append(CVmClassBase* object, int mode);
        void BuildTangent(CVmClassBase* object, int mode);
        void Dump(CVmClassBase* object, int mode);
        void Restore(CVmClassBase* object, int mode);

        // Visibility, materials and winding.
        template <int32_t (VRNewMesh::*ByIndex)(int32_t), int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t)>
        void Visibility(CVmClassBase* object, int mode);
        template <int32_t (VRNewMesh::*All)()>
        void AllSubsets(CVmClassBase* object, int mode);
        void ForceMaterial(CVmClassBase* object, int mode);
        void SetMaterial(CVmClassBase* object, int mode);
        template <int32_t (VRNewMesh::*ByIndex)(int32_t, const VRMaterial*),
                  int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t, const VRMaterial*)>
        void SubsetMaterial(CVmClassBase* object, int mode);
        void SubsetGetMaterial(CVmClassBase* object, int mode);
        void SubsetModulateMaterial(CVmClassBase* object, int mode);
        void FindMaterialByTexture(CVmClassBase* object, int mode);
        void ChangeTextureParams(CVmClassBase* object, int mode);
        template <typename Value, int32_t (VRNewMesh::*ByIndex)(int32_t, Value),
                  int32_t (VRNewMesh::*ByName)(const std::string&, uint8_t, Value)>
        void Winding(CVmClassBase* object, int mode);

        // Shader passes and vertex attributes.
        void ShaderAdd(CVmClassBase* object, int mode);
        void ShaderRemove(CVmClassBase* object, int mode);
        void ShaderActivate(CVmClassBase* object, int mode);
        void ShaderGetPassNumber(CVmClassBase* object, int mode);
        void ShaderSetParameter(CVmClassBase* object, int mode);
        void ShaderSetGLParameter(CVmClassBase* object, int mode);
        void ShaderRemoveGLParameter(CVmClassBase* object, int mode);
        void ShaderGetGLParameter(CVmClassBase* object, int mode);
        void ShaderGetName(CVmClassBase* object, int mode);
        void ShaderGetUniformCount(CVmClassBase* object, int mode);
        void ShaderGetUniform(CVmClassBase* object, int mode);
        void ShaderGetUniformValue(CVmClassBase* object, int mode);
        void AssignVertAttribsIndices(CVmClassBase* object, int mode);

        // An old method name: the work of the new one (table entry K),
        // then the deprecation warning.
        struct OldNameEntry {
            const char* oldName;
            const char* newName;
            void (CRegister::*handler)(CVmClassBase*, int);
        };
        // The table of old names (as many entries as kOldNameCount).
        static constexpr size_t kOldNameCount = 20;
        static const std::vector<OldNameEntry>& OldNames();
        // A text output: the position, when present, receives the text.
        void SetText(int32_t k, const std::string& text);
        template <size_t K>
        void OldName(CVmClassBase* object, int mode);
        template <size_t... K>
        void AddOldNames(std::index_sequence<K...>);

        // The object's mesh in a method call; null (with the bare error)
        // in any other mode.
        static VRNewMesh* Target(CVmClassBase* object, int mode);
        // The same without the error.
        static VRNewMesh* Quiet(CVmClassBase* object, int mode);
    };

private:
    // The material object joins the held subset materials unless one of
    // them is already that object.
    void HoldSubsetMaterial(CVmClassBase* material);

    // Materials the mesh draws with, held for it (the set material, the
    // forced material, the held subset materials).
    CVmValue m_material;
    CVmValue m_forcedMaterial;
    std::vector<CVmValue> m_subsetMaterials;
    // The owner of a mesh that is not the object's own.
    CVmValue m_keeper;
    VRNewMesh* m_mesh;
    bool m_owner;
};
