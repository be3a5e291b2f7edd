/* The metafile plug-in (QemMetafile.so): enhanced metafiles (EMF, through
 * libemf2svg) and placeable Windows metafiles (WMF, through libwmf) turned
 * into SVG and drawn by librsvg on cairo, in a shared object the engine
 * loads the first time a script's texture is a metafile
 * (platform/Plugins.h). The libraries run in a process of the plug-in's
 * own, so that a file that makes them abort, crash or spin ends that
 * process, not the engine. This header is the plain C interface both sides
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
#define QEM_METAFILE_PLUGIN_ABI_VERSION 2

/* Kinds of metafile. */
#define QEM_METAFILE_ENHANCED 0
#define QEM_METAFILE_PLACEABLE 1

/* What Render answers. */
#define QEM_METAFILE_DRAWN 1
#define QEM_METAFILE_REFUSED 0
/* The drawing process ended (a crash, an abort, a limit of memory or time
 * passed) or could not be started. */
#define QEM_METAFILE_NOT_DRAWN (-1)

typedef struct QemMetafilePlugin {
    /* Draws the metafile in data[0..size) (its header already checked: an
     * EMF header with its signature, or a placeable header whose bounding
     * box is boxWidth x boxHeight in its units, both above 0) stretched
     * over width x height texels into `out` (width * height * 3 bytes:
     * blue, green, red, the bottom row first), over black, at most 4096
     * texels on a side. The bytes are not changed. QEM_METAFILE_DRAWN,
     * QEM_METAFILE_REFUSED for records the libraries refuse, or
     * QEM_METAFILE_NOT_DRAWN (then `out` holds nothing meant). */
    int32_t (*Render)(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight,
                      int32_t width, int32_t height, uint8_t* out);
} QemMetafilePlugin;

#ifdef __cplusplus
}
#endif

#endif
