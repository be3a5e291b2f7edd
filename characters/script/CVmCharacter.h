// The script class CVmCharacter: one keyframe character (VRCharacter) that
// scripts load, restore from a dump, place, query, animate, draw and shade.
//
// The object owns its character. The node objects it hands out (CVmObj,
// owner flag clear) hold the object, so the nodes they show live as long as
// they do; a character that Restore replaces stays with the object while a
// node object may still show one of its nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/VRCharacter.h"
#include "vm/VmRegister.h"

class CVmCharacter : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmCharacter";

    explicit CVmCharacter(std::unique_ptr<VRCharacter> character);
    ~CVmCharacter() override;
    CVmCharacter(const CVmCharacter&) = delete;
    CVmCharacter& operator=(const CVmCharacter&) = delete;

    // Goes once no node draws (a draw callback may let go of the object).
    void Release() override;
    const char* ClassName() override { return kClassName; }

    VRCharacter& Character() { return *m_character; }
    // The character from a model file with the flags; the empty character
    // when the file does not load.
    static std::unique_ptr<VRCharacter> LoadFile(const char* name, int32_t flags);
    // Makes `character` the object's own in place of the one it had.
    void Replace(std::unique_ptr<VRCharacter> character);
    // A node object (owner flag clear) for one of the character's nodes.
    CVmClassBase* WrapNode(VRObj& node);

    class CRegister : public CVmRegisterClass {
    public:
        // Tells the native-call bridge (type 24) how to reach the character.
        CRegister();
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);

        // Drawing and animation.
        void Draw(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*DrawAt)(int32_t, int32_t)>
        void DrawFrame(CVmClassBase* object, int mode);
        void ComponentDraw(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Pose)(int32_t)>
        void Pose(CVmClassBase* object, int mode);
        void DrawBBoxes(CVmClassBase* object, int mode);
        void ComponentDrawBBox(CVmClassBase* object, int mode);
        void GetFrames(CVmClassBase* object, int mode);
        template <void (VRCharacter::*Enable)(uint8_t)>
        void EnableFlag(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Link)()>
        void LinkLods(CVmClassBase* object, int mode);

        // Visibility and the rest pose.
        template <int32_t (VRCharacter::*Op)(int32_t), bool Answer>
        void GuardedOp(CVmClassBase* object, int mode);
        template <void (VRCharacter::*All)()>
        void AllComponents(CVmClassBase* object, int mode);
        void ComponentUnhideAll(CVmClassBase* object, int mode);
        void ComponentIsHidden(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*MeshHiding)(int32_t)>
        void MeshHiding(CVmClassBase* object, int mode);

        // The whole character.
        template <void (VRCharacter::*Place)(float, float, float)>
        void Place(CVmClassBase* object, int mode);
        void GetPosition(CVmClassBase* object, int mode);
        template <void (VRCharacter::*Turn)(float, float, float, float)>
        void Turn(CVmClassBase* object, int mode);
        void SetScale(CVmClassBase* object, int mode);
        void SetPivotPointABS(CVmClassBase* object, int mode);
        void GetPivotPointABS(CVmClassBase* object, int mode);
        void Normalize(CVmClassBase* object, int mode);
        void GetBoundingBox(CVmClassBase* object, int mode);
        void GetNComponents(CVmClassBase* object, int mode);
        void GetRoot(CVmClassBase* object, int mode);
        void IsColliding(CVmClassBase* object, int mode);
        void IsCollidingBBox(CVmClassBase* object, int mode);
        void GetInformation(CVmClassBase* object, int mode);

        // Components.
        void ComponentGet(CVmClassBase* object, int mode);
        void ComponentGetParent(CVmClassBase* object, int mode);
        void ComponentGetParentID(CVmClassBase* object, int mode);
        void ComponentGetChildren(CVmClassBase* object, int mode);
        void ComponentHasGeometry(CVmClassBase* object, int mode);
        void ComponentGetDescription(CVmClassBase* object, int mode);
        void ComponentGetIDByDescription(CVmClassBase* object, int mode);
        void ComponentGetSubsetDescription(CVmClassBase* object, int mode);
        void ComponentGetSubsetNumber(CVmClassBase* object, int mode);
        template <float (VRCharacter::*Get)(int32_t, float*) const>
        void ComponentMatrix(CVmClassBase* object, int mode);
        void ComponentGetAbsMatrix(CVmClassBase* object, int mode);
        void ComponentGetAbsScaling(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Get)(int32_t, float*) const>
        void ComponentPoint(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Set)(int32_t, float, float, float)>
        void ComponentPlace(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Turn)(int32_t, float, float, float, float)>
        void ComponentTurn(CVmClassBase* object, int mode);
        template <int32_t (VRCharacter::*Convert)(int32_t, const float*, float*, uint8_t) const>
        void Convert(CVmClassBase* object, int mode);
        void LogTree(CVmClassBase* object, int mode);

        // Shader passes.
        void ShaderAdd(CVmClassBase* object, int mode);
        void ShaderRemove(CVmClassBase* object, int mode);
        void ShaderActivate(CVmClassBase* object, int mode);
        void ShaderGetPassNumber(CVmClassBase* object, int mode);
        void ShaderGetUniformCount(CVmClassBase* object, int mode);
        void ShaderGetUniform(CVmClassBase* object, int mode);
        void ShaderGetUniformValue(CVmClassBase* object, int mode);
        template <std::string (VRCharacter::*Text)(int32_t, int32_t, int32_t) const>
        void ShaderText(CVmClassBase* object, int mode);
        void ShaderSetSubsetParameter(CVmClassBase* object, int mode);
        void ShaderSetParameter(CVmClassBase* object, int mode);
        void ShaderSetGLParameter(CVmClassBase* object, int mode);
        void ShaderRemoveGLParameter(CVmClassBase* object, int mode);
        // Uniform or GL state values from parameter k on: one Vector there
        // (`numbers` false), or numbers up to the last parameter, each read
        // as a Real. False, nothing read, for anything else at k.
        bool ReadValues(int32_t k, std::vector<float>& values, bool& numbers);

        // Dumps.
        void Dump(CVmClassBase* object, int mode);
        void Restore(CVmClassBase* object, int mode);

        // An old method name: the work of the new one (table entry K), then
        // the deprecation warning, in every call mode.
        struct OldNameEntry {
            const char* oldName;
            const char* newName;
            void (CRegister::*handler)(CVmClassBase*, int);
        };
        static const std::vector<OldNameEntry>& OldNames();
        template <size_t K>
        void OldName(CVmClassBase* object, int mode);
        template <size_t K>
        void AddOldName();

        // The object's character in a method call; null (with the bare
        // error) in any other mode.
        static VRCharacter* Target(CVmClassBase* object, int mode);
        // The same without the error.
        static VRCharacter* Quiet(CVmClassBase* object, int mode);
        // Parameter 1 as a component index of the object's character: true
        // for 0 .. n-1; otherwise "Invalid Obj Index" (which stops the
        // script), whatever the call mode.
        bool GuardedIndex(CVmClassBase* object, int32_t& index);
        // Output parameter k, when the call has it.
        CVmValue* Output(int32_t k);
        // A text output: parameter k, when present, receives the text.
        void SetText(int32_t k, const std::string& text);
    };

private:
    std::unique_ptr<VRCharacter> m_character;
    // Characters replaced while node objects may show their nodes.
    std::vector<std::unique_ptr<VRCharacter>> m_retired;
    // A node object was made for the current character.
    bool m_wrapped = false;
};
