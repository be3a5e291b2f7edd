// A media file opened once, under the file rules (ScriptFile.h), and the
// media plug-in (MediaPlugin.h) that reads it from that descriptor.
#pragma once

#include <memory>
#include <string>

#include "platform/DiskBudget.h"
#include "platform/MediaPlugin.h"

// An opened media file, shared by the readers of it (a video's pictures and
// its sound track), each at a position of its own. It holds the file for the
// script's disk budget while it lives (DiskBudget::HeldFile): a file
// replaced while a player or a video texture has it keeps its cost.
class MediaFile {
public:
    // Takes the descriptor; `name` is what messages call the file.
    MediaFile(int descriptor, std::string name);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // Opens the file under the file rules, for a reader that streams it (no
    // cap on its size): null with the reason, and `refused` set when the
    // rules refused a file that is there (not a regular file, a folder,
    // outside a web script's folder).
    static std::shared_ptr<const MediaFile> Open(const std::string& path, std::string& reason, bool& refused);

    int Descriptor() const { return m_fd; }
    const std::string& Name() const { return m_name; }

private:
    int m_fd;
    std::string m_name;
    DiskBudget::HeldFile m_held;
};

// The media plug-in's table, loaded on the first call; null (and one line
// on standard error) when it cannot be loaded.
const QemMediaPlugin* MediaPlugin();
// What a media file's reader answers without the plug-in.
extern const char* const kNoMediaPlugin;
