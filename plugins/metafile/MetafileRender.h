// The drawing of a metafile, as the metafile renderer process runs it
// (MetafileRendererMain.cpp): the records checked and made safe, the
// converters' SVG, then librsvg on cairo. Linked directly into the fuzz
// target and the benchmark, which call it in their own process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Draws the metafile in data[0..size) as the metafile plug-in's Render
// describes (scene/MetafilePlugin.h): kind QEM_METAFILE_ENHANCED or
// QEM_METAFILE_PLACEABLE, stretched over width x height texels of 3 bytes
// (blue, green, red, bottom row first) into `out`. False for records the
// libraries refuse.
bool DrawMetafile(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
                  int32_t height, uint8_t* out);

// The SVG a converter wrote, made safe to draw: the stand-ins that the
// record checks put for markup characters in text (inside character data
// for an enhanced metafile, `inCharacterData`) become that text again, and
// no element that fetches or decodes anything but the converters' own
// bitmaps (PNG or JPEG inside data: URIs) is kept. False when it is no SVG.
bool MakeSvgSafe(std::string& svg, bool inCharacterData);
