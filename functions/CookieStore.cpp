#include "functions/CookieStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/DiskBudget.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFiles.h"
#include "vm/ByteStream.h"
#include "vm/VmValue.h"

namespace fs = std::filesystem;

int CookieNumber(const std::string& text) {
    uint32_t sum = 0;
    for (const char c : text) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)) * 31);
    return static_cast<int>(sum % 101);
}

std::string CookieFolder(const std::string& tempFolder, const std::string& localFolder, const std::string& key) {
    char name[32];
    std::snprintf(name, sizeof name, "Cookie_%04i/", CookieNumber(key));
    return ToSlashes(tempFolder + localFolder) + name;
}

std::string MakeCookieFolder(const std::string& tempFolder, const std::string& localFolder, const std::string& key,
                             bool* heldByAnother) {
    char name[32];
    std::snprintf(name, sizeof name, "Cookie_%04i/", CookieNumber(key));
    return MakeOwnFolder(tempFolder, ToSlashes(localFolder) + name, heldByAnother);
}

bool DecodeCookie(const uint8_t* data, size_t size, std::string& key, CVmValue& value, VmObjectFactory* factory) {
    ByteReader in(data, size);
    value.SetVoid();
    if (!in.GetString(key)) return false;
    value.ReadFrom(in, factory);
    return true;
}

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Whether the file at path starts with the key. Only the length and the key
// are read, so a large foreign file costs little.
bool HoldsKey(const std::string& path, const std::string& key) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[4];
    if (!in.read(reinterpret_cast<char*>(head), 4)) return false;
    ByteReader reader(head, 4);
    int32_t length = 0;
    reader.GetInt32(length);
    if (length < 0 || static_cast<size_t>(length) != key.size()) return false;
    std::string found(key.size(), '\0');
    return (key.empty() || in.read(&found[0], static_cast<std::streamsize>(found.size()))) && found == key;
}

// Writes key and value to a new file next to `path`, then renames it over
// `path`: a write that fails leaves the old file untouched, and nothing is
// written through a link planted under either name.
bool WriteCookieFile(const std::string& path, const std::string& key, const CVmValue& value,
                     uint64_t maxValueBytes) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.PutInt32(static_cast<int32_t>(key.size()));
    out.PutBytes(key.data(), key.size());
    const size_t head = bytes.size();
    // A type without an encoding keeps its type byte alone.
    value.WriteTo(out);
    if (bytes.size() - head > maxValueBytes) return false;
    // In the script's disk budget the new file counts for what it costs
    // beyond the run's own file it replaces; one not written costs nothing.
    DiskBudget::FileCharge charge(DiskBudget::Script(), path);
    if (!charge.Begin() || !charge.Grow(bytes.size())) return false;
    return charge.Keep([&] { return ReplaceFilePrivately(path, bytes.data(), bytes.size()); });
}

bool EndsWithNfo(const std::string& name) {
    return name.size() >= 4 && SameIgnoringCase(name.substr(name.size() - 4), ".nfo");
}

}  // namespace

bool CookieStoreRun(const std::string& folder, const std::string& key, CVmValue& value, bool write,
                    VmObjectFactory* factory, uint64_t maxValueBytes) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (EndsWithNfo(name)) names.push_back(name);
    }
    // One order on every system, so that two files of one key resolve alike.
    std::sort(names.begin(), names.end());

    long long largest = 0;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        largest = std::max(largest, std::strtoll(name.c_str(), nullptr, 10));
        // Only the folder's own files hold cookies: a link or a folder under
        // a cookie's name is passed over.
        if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
        if (!HoldsKey(path, key)) continue;
        if (write) return WriteCookieFile(path, key, value, maxValueBytes);
        std::vector<uint8_t> bytes;
        if (!ReadWhole(path, bytes)) return false;
        std::string stored;
        return DecodeCookie(bytes.data(), bytes.size(), stored, value, factory);
    }
    if (!write) return false;
    char name[40];
    std::snprintf(name, sizeof name, "%08lld.nfo", largest + 1);
    return WriteCookieFile(folder + name, key, value, maxValueBytes);
}
