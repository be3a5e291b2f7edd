// ASF characters: not read yet. The load fails, and the file constructor
// reports "VRCharacter - File not found: " with the name.
#include "characters/VRCharacter.h"

int32_t VRCharacter::LoadASF(const std::string&) { return -1; }
