// Reads arbitrary bytes as a name a confined script gives, in its folder and
// as written: the folder rule may call it inside only when what it names, if
// anything, really lies inside, whatever links, "..", case and separators it
// holds; the resolver looks it up without failing. The folder holds links
// that stay inside, lead out, climb and loop, and is known by a name through
// a link as well as by its real one.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"

namespace fs = std::filesystem;

namespace {

struct Folders {
    std::string given, real;
};

const Folders& Setup() {
    static const Folders folders = [] {
        const fs::path base = fs::temp_directory_path() / ("fuzz-name-" + std::to_string(getpid()));
        fs::create_directories(base / "real/cache/Sub");
        fs::create_directories(base / "outside");
        std::ofstream(base / "real/cache/in.txt") << "in";
        std::ofstream(base / "real/cache/Sub/File.txt") << "sub";
        std::ofstream(base / "outside/secret.txt") << "secret";
        std::error_code ignored;
        fs::create_directory_symlink(base / "real", base / "alias", ignored);
        fs::create_directory_symlink("..", base / "real/cache/up", ignored);
        fs::create_directory_symlink(base / "outside", base / "real/cache/out", ignored);
        fs::create_symlink("loop", base / "real/cache/loop", ignored);
        fs::create_directory_symlink(base / "alias/cache/Sub", base / "real/cache/back", ignored);
        const std::string given = (base / "alias/cache/").string();
        ConfineScriptFiles(given);
        char* real = realpath(given.c_str(), nullptr);
        Folders f{given, real ? real : ""};
        free(real);
        return f;
    }();
    return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& folders = Setup();
    if (size > 4096) return 0;
    std::string name(reinterpret_cast<const char*>(data), size);
    for (char& c : name)
        if (c == '\0') c = '/';
    const std::string folder = ScriptFilesFolder();
    for (const std::string& path : {folders.given + name, folders.real + "/" + name, name}) {
        const bool inside = NameInsideFolder(path, folder);
        char* real = realpath(path.c_str(), nullptr);
        if (real) {
            const std::string r(real);
            free(real);
            if (inside && (r.size() <= folder.size() || r.compare(0, folder.size(), folder) != 0 ||
                           r[folder.size()] != '/'))
                std::abort();
        }
        PathResolver::Shared().Resolve(path);
    }
    return 0;
}
