#include "support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>

namespace qemtest {

bool UsePrivateMounts() {
    // Private all the way down: nothing mounted here reaches the machine.
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountTmpfs(const std::string& folder, unsigned inodes, unsigned megabytes) {
    std::string options = "mode=1777,size=" + std::to_string(megabytes) + "m";
    if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

Unmount::~Unmount() { umount2(folder.c_str(), MNT_DETACH); }

}  // namespace qemtest
