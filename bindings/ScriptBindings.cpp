/*
 * Builds the list of script class bindings and registers them, together with the global function
 * sets and the GL constants, into a CVirtualMachine. Built<X> pairs X::kClassName with a factory
 * that allocates a new X::CRegister, and the static_assert ties the list's length to
 * kScriptClassCount from the header. RegisterScriptBindings registers the two function sets first
 * and then walks the list in array order, so moving an entry changes the order in which the
 * machine receives it. RegisterGLConstantTable is separate, so a caller decides whether GL
 * constants are added at all.
 */
#include "bindings/ScriptBindings.h"

#include <iterator>

#include "characters/script/CVmAvatar.h"
#include "characters/script/CVmCharacter.h"
#include "functions/CVmFunction.h"
#include "functions/CVmFunctionGL.h"
#include "functions/GLConstants.h"
#include "media/script/CVmIEWindow.h"
#include "media/script/CVmJoystick.h"
#include "media/script/CVmMenu.h"
#include "media/script/CVmMMAvi.h"
#include "media/script/CVmMMMidi.h"
#include "media/script/CVmMMMp3.h"
#include "media/script/CVmMouse.h"
#include "media/script/CVmVRAWav.h"
#include "media/script/CVmVRPN.h"
#include "media/script/CVmVRPNServer.h"
#include "media/script/CVmWebBrowser.h"
#include "meshes/script/CVmBillboard.h"
#include "meshes/script/CVmMaterial.h"
#include "meshes/script/CVmMesh.h"
#include "meshes/script/CVmNewMesh.h"
#include "meshes/script/CVmObj.h"
#include "meshes/script/CVmProceduralFactory.h"
#include "runtime/script/CFileManager.h"
#include "runtime/script/CVmExternDLL.h"
#include "runtime/script/byteBuffer.h"
#include "runtime/script/sharedByteBuffer.h"
#include "scene/script/CVmCamera.h"
#include "scene/script/CVmCurve.h"
#include "scene/script/CVmFbo.h"
#include "scene/script/CVmHtmlPage.h"
#include "scene/script/CVmLight.h"
#include "scene/script/CVmPBuffer.h"
#include "scene/script/CVmShaderProgram.h"
#include "scene/script/CVmTerrain.h"
#include "scene/script/CVmText.h"
#include "scene/script/CVmTexture.h"
#include "vm/VirtualMachine.h"
#include "xml/script/CVmXml.h"

namespace {

// A built class X: X::kClassName and a new X::CRegister.
template <class X>
constexpr VmClassBinding Built() {
    // The lambda captures nothing, so it converts to the plain function pointer that
    // VmClassBinding::create holds; the cast makes it return the base registration type.
    return {X::kClassName, [] { return static_cast<CVmRegisterClass*>(new typename X::CRegister()); }};
}

}  // namespace

// The classes in registration order.
const VmClassBinding kScriptClasses[] = {
    Built<CVmMouse>(),
    Built<CVmJoystick>(),
    Built<CVmMMAvi>(),
    Built<CVmMMMidi>(),
    Built<CVmMMMp3>(),
    Built<CVmVRAWav>(),
    Built<CVmMenu>(),
    Built<CVmWebBrowser>(),
    Built<CFileManager>(),
    Built<CVmBillboard>(),
    Built<CVmLight>(),
    Built<CVmMesh>(),
    Built<CVmNewMesh>(),
    Built<CVmObj>(),
    Built<CVmHtmlPage>(),
    Built<CVmCurve>(),
    Built<CVmMaterial>(),
    Built<CVmText>(),
    Built<CVmTexture>(),
    Built<CVmTerrain>(),
    Built<CVmCharacter>(),
    Built<CVmAvatar>(),
    Built<CVmShaderProgram>(),
    Built<CVmPBuffer>(),
    Built<CVmFbo>(),
    Built<CVmProceduralFactory>(),
    Built<CVmCamera>(),
    Built<CVmVRPN>(),
    Built<CVmVRPNServer>(),
    Built<CVmXml>(),
    Built<byteBuffer>(),
    Built<sharedByteBuffer>(),
    Built<CVmExternDLL>(),
    Built<CVmIEWindow>(),
};
// The array's length comes from its initializer, so adding or removing a line without changing
// kScriptClassCount fails to compile here.
static_assert(std::size(kScriptClasses) == kScriptClassCount, "the engine registers 34 script classes");

// Each call allocates new function sets and new registrations, so two machines never share these
// objects.
void RegisterScriptBindings(CVirtualMachine& vm) {
    vm.RegisterFunctions(new CVmFunction());
    vm.RegisterFunctions(new CVmFunctionGL());
    // Every create call allocates a fresh registration object.
    for (const VmClassBinding& c : kScriptClasses)
        vm.RegisterClass(c.create());
}

void RegisterGLConstantTable(CVirtualMachine& vm) {
    // Adds each name and value pair of kGLConstants in table order.
    for (const GLConstant& c : kGLConstants) vm.AddConstant(c.name, c.value);
}
