// Reads arbitrary bytes as an ASF scene: the input, cut at its first zero
// byte, gives the scene and one mesh file ("mesh.msh") its objects may name;
// the camera file an earlier input wrote is removed first. Whatever the
// bytes, the character that comes out must hold together.
#include "FuzzCharacter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"scene.asf", "mesh.msh"};
    fuzzmodel::WriteFiles(data, size, kNames, 2);
    fuzzmodel::RemoveFile("scene.cam");
    const VRCharacter character("scene.asf", 0);
    fuzzmodel::CheckCharacter(character);
    return 0;
}
