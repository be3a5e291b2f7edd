/* The font plug-in (QemFont.so): installed outline faces found by name
 * (fontconfig) and their glyphs as polygons (FTGL over FreeType), in a
 * shared object the engine loads the first time a text asks for a face
 * (platform/Plugins.h). This header is the plain C interface both sides
 * compile from. */
#ifndef QEM_FONT_PLUGIN_H
#define QEM_FONT_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_FONT_PLUGIN_FILE_NAME "QemFont.so"
/* Raised whenever the struct below or a function's meaning changes. */
#define QEM_FONT_PLUGIN_ABI_VERSION 1

typedef struct QemFontPlugin {
    /* Compiles `count` GL display lists from `base` on, with the face the
     * system gives for the family `face` (the nearest installed outline
     * face; the default one for ""): list base + i draws the glyph of the
     * Unicode code codes[i] as polygons in em units (the face read at
     * `faceSize`) and moves on by its advance. 1 when a face was found and
     * read; 0, the lists untouched, when none was. On the thread whose GL
     * context holds the lists. */
    int32_t (*CompileGlyphs)(const char* face, uint32_t faceSize, const uint32_t* codes, int32_t count,
                             uint32_t base);
} QemFontPlugin;

#ifdef __cplusplus
}
#endif

#endif
