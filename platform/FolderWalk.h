// Reaching a folder to write into. A name may pass through folders another
// local user can change at any moment (the temporary folder, a folder of
// theirs in it): a level swapped for a link, or a folder of theirs on the
// way, would lead a write by name into any folder the user can write. So a
// folder the engine writes into is opened level by level, from the root or
// from a folder the engine holds open, each level opened inside the one
// before without following a link (openat, O_NOFOLLOW). A level passes only
// when it belongs to the user or to root; a link only when it belongs to the
// user or to root, and its target is then walked the same way. What is
// made, replaced and removed there then goes through the descriptor of the
// folder reached (the *at calls), whatever its name leads to meanwhile.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A folder held open by a descriptor, closed when the object goes.
class HeldFolder {
public:
    HeldFolder() = default;
    explicit HeldFolder(int fd) : m_fd(fd) {}
    ~HeldFolder() { Close(); }
    HeldFolder(HeldFolder&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // A second descriptor of the same folder (not open when this is not).
    HeldFolder Duplicate() const;
    void Close();

private:
    int m_fd = -1;
};

// How a walk ended.
enum class WalkResult {
    Opened,
    Missing,    // a level is not there (and was not to be made)
    Foreign,    // a level, or a link on the way, belongs to another user
    Linked,     // a link where none is followed
    NotFolder,  // a level is neither a folder nor a link
    Failed,     // no permission, too many links, a name that is no file's
};

struct WalkRules {
    // Links of the user's or root's are followed; without, any link refuses.
    bool followLinks = true;
    // Missing levels are made, mode 0700.
    bool makeMissing = false;
    // Every level below the start is the user's own (root's does not do),
    // no link, and is closed to everyone else: group and other bits are
    // taken away.
    bool privateLevels = false;
};

// Opens the folder `path` ('/' separated) to write into, as walked above:
// an absolute name from the root; a relative one from `from`, a folder the
// engine holds open, or without one (-1) from the root along the working
// folder's name. ".." steps to the folder above the one reached, which must
// pass as well. On Opened, `folder` holds it (an O_PATH descriptor).
WalkResult WalkToFolder(const std::string& path, HeldFolder& folder, const WalkRules& rules = {}, int from = -1);

// The folder that holds the last name of `path`, walked as WalkToFolder
// walks, and that name. Failed for a path whose last name is empty, "." or
// "..".
WalkResult WalkToParent(const std::string& path, HeldFolder& folder, std::string& name, const WalkRules& rules = {},
                        int from = -1);

// Six letters or digits nobody can foresee.
std::string FreshSuffix();

// Makes a new folder named `prefix` and a fresh suffix in the held folder,
// mode 0700 (as mkdtemp does), and opens it for reading; its name in
// `name`. Not open when none could be made.
HeldFolder MakeFreshFolder(int folder, const std::string& prefix, std::string& name);

// Opens the folder `name` in the held folder for reading when it is a real
// folder (no link) of the user's that no one else may read, write or enter.
HeldFolder OpenPrivateFolder(int folder, const std::string& name);

// Erases everything in the held folder but the entries named in `keep`.
// Links go as links; what they lead to is never touched. Folders inside
// that the user may not change are opened up (mode 0700) to be emptied.
// False when something stayed.
bool EmptyFolderAt(int folder, const std::vector<std::string>& keep = {});

// A folder the process made or took for itself, held open for its whole use
// with the folder it lies in: what it holds is reached through Fd(), and
// Erase takes it away.
class OwnedFolder {
public:
    // `folder` is named `name` in `parent`. `outer`, when given, is the
    // owned folder `parent` is, erased after this one.
    OwnedFolder(HeldFolder parent, std::string name, HeldFolder folder, std::shared_ptr<OwnedFolder> outer = nullptr);
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    int Fd() const { return m_folder.Fd(); }
    // Erases everything the folder holds, then the folder itself (its name,
    // while that still leads to it), then the outer folder. Once: later
    // calls, from any thread, do nothing.
    void Erase();

private:
    std::mutex m_lock;
    bool m_erased = false;
    HeldFolder m_parent;
    std::string m_name;
    HeldFolder m_folder;
    std::shared_ptr<OwnedFolder> m_outer;
};
