// Which files of some folders were opened, by anyone, while a piece of code
// ran (inotify): a reader that opens its file once, and nothing its bytes
// name, shows one opening of that file and no other.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qemtest {

class OpenWatch {
public:
    // Watches the folders (their files, not below them).
    explicit OpenWatch(const std::vector<std::string>& folders);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return m_fd >= 0; }
    // The openings since the last call: the file's path (folder and name)
    // and how many times it was opened.
    std::map<std::string, int> Take();

private:
    int m_fd = -1;
    std::map<int, std::string> m_folders;
};

}  // namespace qemtest
