/* What every plug-in library exports, and nothing else: the version of its
 * interface and its table of functions (the interface's header, beside the
 * code of the engine that uses it, says which). The engine checks the
 * version before it takes the table (platform/Plugins.h). */
#ifndef QEM_PLUGIN_ABI_H
#define QEM_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_PLUGIN_EXPORT __attribute__((visibility("default")))

QEM_PLUGIN_EXPORT int32_t qemPluginAbiVersion(void);
/* The table, which lives as long as the library. */
QEM_PLUGIN_EXPORT const void* qemPluginInterface(void);

typedef int32_t (*QemPluginAbiVersionFunction)(void);
typedef const void* (*QemPluginInterfaceFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
