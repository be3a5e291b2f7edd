// How opaque each material of a COLLADA document is, read from its effect's
// <transparent> colour, its opaque mode and its <transparency>: the reading
// of the document itself, where assimp gives only the product.
#pragma once

#include <string>
#include <unordered_map>

// The opacity (alpha, 0..1) of each material whose effect says how
// transparent it is, under the name assimp gives the material: its name
// attribute (the second and later of one name get " 1", " 2", ... as in
// assimp), else its id. A name two materials would share is left out.
//
// The effect's alpha follows its mode: A_ONE (the default) a x t, A_ZERO
// 1 - a x t, RGB_ZERO 1 - luminance x t, RGB_ONE luminance x t, with
// (r, g, b, a) the transparent colour (white when it is a texture or is not
// given) and t the transparency (1 when not given). A transparency of 0
// that leaves a material wholly invisible is the convention of exporters
// that write 0 for opaque: such a material is opaque. A transparency
// outside 0..1 is none.
std::unordered_map<std::string, float> ReadMaterialOpacities(const std::string& bytes);
