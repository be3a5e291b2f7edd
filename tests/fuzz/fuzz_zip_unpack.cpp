// Unpacks arbitrary bytes as a ".zip" download into a cache folder. Nothing
// may crash, nothing may appear outside the cache folder, and no folder in
// it takes one of the cache's own names.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/DownloadManager.h"
#include "platform/FileSystem.h"
#include "platform/WindowMessageQueue.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
    Setup() {
        root = fs::temp_directory_path() / ("qem-fuzz-zip-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "tmp");
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        manager = new CDownloadManager(window, [](int) { return std::string("%s"); });
        archive = (root / "in.zip").string();
    }
    ~Setup() {
        delete manager;
        fs::remove_all(root);
    }
    fs::path root;
    std::string archive;
    WindowMessageQueue window;
    CDownloadManager* manager;
};

// Whether a folder under the cache is named as the cache's own files are.
bool HoldsOwnNamedFolder(const std::string& cache) {
    for (auto it = fs::recursive_directory_iterator(cache); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory() || it->is_symlink()) continue;
        std::string name = it->path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.rfind("__velmar__.dat", 0) == 0) return true;
    }
    return false;
}

size_t CountEntries(const fs::path& folder) {
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    std::ofstream(setup.archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    setup.manager->CopyOrUnpack(setup.archive, "in.zip", true);
    // Only the archive and the temporary folder at the top, only the cache
    // folder inside the temporary folder.
    if (CountEntries(setup.root) != 2 || CountEntries(setup.root / "tmp") != 1) std::abort();
    const std::string cache = setup.manager->CacheFolder();
    if (HoldsOwnNamedFolder(cache)) std::abort();
    for (auto it = fs::directory_iterator(cache); it != fs::directory_iterator(); ++it)
        if (it->path().filename() != "__Velmar__.dat") fs::remove_all(it->path());
    setup.window.Discard();
    return 0;
}
