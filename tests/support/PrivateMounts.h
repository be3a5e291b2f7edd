// File systems of a test's own: the test process moves into a mount
// namespace of its own, whose mounts the rest of the machine never sees and
// which go with the process. A fresh /dev/shm, or a temporary folder with
// room for only a few files, then changes nothing for other tests.
#pragma once

#include <string>

namespace qemtest {

// Moves this process (the calling thread, and every program it starts from
// now on) into a mount namespace of its own. False when that is not
// allowed (not root).
bool UsePrivateMounts();

// Mounts a new, empty tmpfs (mode 1777) of `megabytes` at the folder,
// holding at most `inodes` files and folders (its root among them) when that
// is not 0. False when it cannot.
bool MountTmpfs(const std::string& folder, unsigned inodes = 0, unsigned megabytes = 16);

// Takes away what is mounted at the folder, when the object goes.
struct Unmount {
    std::string folder;
    ~Unmount();
};

}  // namespace qemtest
