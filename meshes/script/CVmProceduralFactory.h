// The script class CVmProceduralFactory: a set of shape parameters that
// scripts change through chained setters and turn into procedural meshes
// (new CVmNewMesh objects) through one method per shape.
#pragma once

#include <cstdint>

#include "meshes/ShapeFactory.h"
#include "vm/VmRegister.h"

class CVmProceduralFactory : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmProceduralFactory";

    const char* ClassName() override { return kClassName; }
    ShapeFactory& Factory() { return m_factory; }

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        // No parameters: a factory with the default parameters.
        void Create(CVmClassBase* object, int mode);
        // Setters: parameter 1 into the field (in a method call only); the
        // factory itself in every mode, so calls chain.
        template <class T, T ShapeFactory::*Field>
        void Set(CVmClassBase* object, int mode);
        // (raw flag): a new mesh of the shape, in a method call only.
        template <ShapeFactory::Shape S>
        void CreateShape(CVmClassBase* object, int mode);
        // (outline Vector of x, y pairs).
        void CreateExtrusion(CVmClassBase* object, int mode);
    };

private:
    ShapeFactory m_factory;
};
