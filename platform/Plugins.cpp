#include "platform/Plugins.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/PluginAbi.h"
#include "platform/SharedLibrary.h"

namespace {

struct Plugin {
    bool tried = false;
    const void* table = nullptr;
};

std::mutex g_lock;

std::map<std::string, Plugin>& Plugins() {
    static std::map<std::string, Plugin>* plugins = new std::map<std::string, Plugin>();
    return *plugins;
}

// The plug-in's table, or null with the reason.
const void* Load(const std::string& path, int32_t version, std::string& reason) {
    void* handle = SharedLibrary::Open(path, &reason);
    if (!handle) return nullptr;
    const auto abi = reinterpret_cast<QemPluginAbiVersionFunction>(SharedLibrary::Symbol(handle, "qemPluginAbiVersion"));
    const auto table = reinterpret_cast<QemPluginInterfaceFunction>(SharedLibrary::Symbol(handle, "qemPluginInterface"));
    const void* answer = nullptr;
    if (!abi || !table)
        reason = "not a plug-in";
    else if (abi() != version)
        reason = "interface version " + std::to_string(abi()) + ", not " + std::to_string(version);
    else if (!(answer = table()))
        reason = "no interface";
    // A library that serves stays mapped for the process.
    if (!answer) SharedLibrary::Close(handle);
    return answer;
}

}  // namespace

std::string PluginFolder() {
    // The loader names a library found through a relative search path
    // relative to the folder the program started in, which the program may
    // leave (for an HTML page's folder) before a plug-in is first needed: the
    // folder is resolved once, when the library is mapped.
    static const std::string folder = SharedLibrary::FolderOf(reinterpret_cast<const void*>(&PluginFolder));
    return folder;
}

namespace {
const bool g_pluginFolderResolved = (PluginFolder(), true);
}  // namespace

const void* PluginInterface(const char* file, int32_t version, const char* without) {
    const std::lock_guard<std::mutex> lock(g_lock);
    Plugin& plugin = Plugins()[file];
    if (plugin.tried) return plugin.table;
    plugin.tried = true;
    std::string reason;
    const std::string folder = PluginFolder();
    if (folder.empty())
        reason = "the engine's folder is not known";
    else
        plugin.table = Load(folder + file, version, reason);
    if (!plugin.table) std::fprintf(stderr, "%s cannot be loaded (%s): %s\n", file, reason.c_str(), without);
    return plugin.table;
}
