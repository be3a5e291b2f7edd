/* The metafile plug-in (QemMetafile.so): enhanced metafiles (EMF, through
 * libemf2svg) and placeable Windows metafiles (WMF, through libwmf) turned
 * into SVG and drawn by librsvg on cairo, in a shared object the engine
 * loads the first time a script's texture is a metafile
 * (platform/Plugins.h). This header is the plain C interface both sides
 * compile from. */
#ifndef QEM_METAFILE_PLUGIN_H
#define QEM_METAFILE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_METAFILE_PLUGIN_FILE_NAME "QemMetafile.so"
/* Raised whenever the struct below or a function's meaning changes. */
#define QEM_METAFILE_PLUGIN_ABI_VERSION 1

/* Kinds of metafile. */
#define QEM_METAFILE_ENHANCED 0
#define QEM_METAFILE_PLACEABLE 1

typedef struct QemMetafilePlugin {
    /* Draws the metafile in data[0..size) (its header already checked: an
     * EMF header with its signature, or a placeable header whose bounding
     * box is boxWidth x boxHeight in its units, both above 0) stretched
     * over width x height texels into `out` (width * height * 3 bytes:
     * blue, green, red, the bottom row first), over black. The bytes are
     * not changed. 1 when drawn, 0 for records the libraries refuse (then
     * `out` holds nothing meant). */
    int32_t (*Render)(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight,
                      int32_t width, int32_t height, uint8_t* out);
} QemMetafilePlugin;

#ifdef __cplusplus
}
#endif

#endif
