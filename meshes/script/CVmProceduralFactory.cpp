/*
 * Registers the script methods of CVmProceduralFactory. Each setter is one instantiation of Set
 * bound to a ShapeFactory field and that field's type, and each maker hands the object's
 * ShapeFactory to ShapeFactory::Create or CreateExtrusion and wraps the result in a new
 * CVmNewMesh. All methods share the one ShapeFactory kept in the object, so a script sets
 * parameters first and then creates. The parameters stay as set for every later shape.
 */
#include "CVmProceduralFactory.h"

#include <type_traits>

#include "meshes/script/CVmNewMesh.h"
#include "vm/VirtualMachine.h"

namespace {

// Passed to VmErrorMsg with the index of the parameter that could not be read as a Vector.
constexpr int32_t kMsgNotAVector = 2012;  // "Param n. %i must be a vector."

}  // namespace

bool CVmProceduralFactory::CRegister::RegisterMethods(int32_t n) {
    CVmRegisterClass::RegisterMethods(n);
    using F = ShapeFactory;
    // The template's type argument must match the field's type, and it also decides which
    // parameter reader Set uses.
    AddMethod("Setsegments", &CRegister::Set<int32_t, &F::segments>);
    AddMethod("Setwidth", &CRegister::Set<float, &F::width>);
    AddMethod("Setheight", &CRegister::Set<float, &F::height>);
    AddMethod("Setdepth", &CRegister::Set<float, &F::depth>);
    AddMethod("Setradius", &CRegister::Set<float, &F::radius>);
    AddMethod("Setradius2", &CRegister::Set<float, &F::radius2>);
    AddMethod("Setdoublesided", &CRegister::Set<bool, &F::doubleSided>);
    AddMethod("Setcapped", &CRegister::Set<bool, &F::capped>);
    AddMethod("Setsmooth", &CRegister::Set<bool, &F::smooth>);
    AddMethod("Setclockwise", &CRegister::Set<bool, &F::clockwise>);
    AddMethod("Setslice", &CRegister::Set<float, &F::slice>);
    AddMethod("Setpivotmode", &CRegister::Set<int32_t, &F::pivotMode>);
    // The shape is a template argument, so one CreateShape body serves every shape method below.
    AddMethod("CreateArch", &CRegister::CreateShape<F::kArch>);
    AddMethod("CreateBox", &CRegister::CreateShape<F::kBox>);
    AddMethod("CreateCircle", &CRegister::CreateShape<F::kCircle>);
    AddMethod("CreateColumn", &CRegister::CreateShape<F::kColumn>);
    AddMethod("CreateCone", &CRegister::CreateShape<F::kCone>);
    AddMethod("CreateConeFrustum", &CRegister::CreateShape<F::kConeFrustum>);
    AddMethod("CreateCrossVault", &CRegister::CreateShape<F::kCrossVault>);
    AddMethod("CreateCylinder", &CRegister::CreateShape<F::kCylinder>);
    AddMethod("CreateHole", &CRegister::CreateShape<F::kHole>);
    AddMethod("CreatePlane", &CRegister::CreateShape<F::kPlane>);
    AddMethod("CreatePyramid", &CRegister::CreateShape<F::kPyramid>);
    AddMethod("CreateSphere", &CRegister::CreateShape<F::kSphere>);
    AddMethod("CreateTube", &CRegister::CreateShape<F::kTube>);
    AddMethod("CreateExtrusion", &CRegister::CreateExtrusion);
    return true;
}

// Object and mode are ignored, and every call returns a new factory whose ShapeFactory is
// default-constructed.
void CVmProceduralFactory::CRegister::Create(CVmClassBase*, int) { ReturnObject(new CVmProceduralFactory()); }

// Silent readers: a missing or mistyped value reads as 0 or false.
template <class T, T ShapeFactory::*Field>
void CVmProceduralFactory::CRegister::Set(CVmClassBase* object, int mode) {
    // A null object returns nothing, so a chain stops there.
    if (!object) return;
    // In any other mode the field is left as it is, but the object is still returned below.
    if (mode == VM_CALL_METHOD) {
        ShapeFactory& f = static_cast<CVmProceduralFactory*>(object)->m_factory;
        // The branch is picked at compile time from T, and the last branch covers the bool fields.
        if constexpr (std::is_same<T, int32_t>::value)
            f.*Field = GetParamInt(1, false);
        else if constexpr (std::is_same<T, float>::value)
            f.*Field = GetParamFloat(1, false);
        else
            f.*Field = GetParamBool(1, false);
    }
    // Returning the factory lets a script chain calls, as in Setwidth(2).Setheight(3).CreateBox().
    ReturnObject(object);
}

template <ShapeFactory::Shape S>
void CVmProceduralFactory::CRegister::CreateShape(CVmClassBase* object, int mode) {
    if (!object || mode != VM_CALL_METHOD) return;
    // The raw flag is read only when an argument was passed, so CreateBox() with no argument
    // builds with raw false.
    const bool raw = ArgCount() >= 1 && GetParamBool(1, false);
    // Each call yields a separate mesh object, and the factory keeps its parameters for the next
    // one.
    ReturnObject(new CVmNewMesh(static_cast<CVmProceduralFactory*>(object)->m_factory.Create(S, raw)));
}

void CVmProceduralFactory::CRegister::CreateExtrusion(CVmClassBase* object, int mode) {
    if (!object || mode != VM_CALL_METHOD) return;
    VmVectorParam outline;
    // When the outline is not a Vector, the error names parameter 1 and no mesh is returned.
    if (!ReadParam(1, outline, false)) return VmErrorMsg(kMsgNotAVector, 1);
    ShapeFactory& f = static_cast<CVmProceduralFactory*>(object)->m_factory;
    ReturnObject(new CVmNewMesh(f.CreateExtrusion(outline.Data(), outline.Count())));
}
