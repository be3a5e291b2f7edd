// VRML characters: not read yet. The load fails, and the file constructor
// reports "VRCharacter - File not found: " with the name.
#include "characters/VRCharacter.h"

int32_t VRCharacter::LoadVRML(const std::string&, int32_t) { return -1; }
