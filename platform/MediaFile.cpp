/*
 * Opens media files under the script file rules, then wraps the descriptor in a shared MediaFile
 * that holds the script's disk budget for as long as any reader keeps it. It also loads the media
 * plug-in's function table once for those readers. Open moves the descriptor out of the
 * ScriptFile. The destructor lets go of the budget hold before it closes that descriptor.
 */
#include "platform/MediaFile.h"

#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/DebugOutput.h"
#include "platform/Plugins.h"
#include "platform/ScriptFile.h"

const char* const kNoMediaPlugin = "No media decoder is installed";

MediaFile::MediaFile(int descriptor, std::string name)
    : m_fd(descriptor), m_name(std::move(name)), m_held(DiskBudget::Script(), descriptor) {}

MediaFile::~MediaFile() {
    // Let go while the descriptor still holds the file.
    m_held.LetGo();
    if (m_fd >= 0) close(m_fd);
}

std::shared_ptr<const MediaFile> MediaFile::Open(const std::string& path, std::string& reason, bool& refused) {
    // UINT64_MAX sets no size cap, because a streamed file is never read whole.
    ScriptFile file = ScriptFile::Open(path, UINT64_MAX);
    const std::string refusal = file.Refusal();
    refused = !refusal.empty();
    if (!file.IsOpen()) {
        reason = refused ? refusal : file.Reason();
        return nullptr;
    }
    // TakeDescriptor moves ownership, so only the MediaFile closes the descriptor.
    return std::make_shared<const MediaFile>(file.TakeDescriptor(), path);
}

const QemMediaPlugin* MediaPlugin() {
    // The plug-in is looked for once; its libraries' messages join the
    // engine's own developer output.
    static const QemMediaPlugin* const plugin = [] {
        const auto* loaded = static_cast<const QemMediaPlugin*>(
            PluginInterface(QEM_MEDIA_PLUGIN_FILE_NAME, QEM_MEDIA_PLUGIN_ABI_VERSION,
                            "media files, songs and video textures are not played."));
        // Only a loaded table gets the log writer; a null plug-in stays null for every later call.
        if (loaded) loaded->SetLog(DebugOutput);
        return loaded;
    }();
    return plugin;
}
