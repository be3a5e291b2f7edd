// Reads arbitrary bytes as a CAD assembly in VRML: the input, cut at its
// zero bytes, gives the model and up to three files it may name ("a.wrl",
// "b.wrl", "c.wrl"); no count file is left from an earlier input. Whatever
// the bytes, the character that comes out must hold together.
#include "FuzzCharacter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"model.wrl", "a.wrl", "b.wrl", "c.wrl"};
    fuzzmodel::WriteFiles(data, size, kNames, 4);
    fuzzmodel::RemoveFile("model.aai");
    const VRCharacter character("model.wrl", 0x1004);
    fuzzmodel::CheckCharacter(character);
    return 0;
}
