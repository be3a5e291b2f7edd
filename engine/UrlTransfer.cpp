#include "engine/UrlTransfer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "engine/NetPlugin.h"
#include "platform/FileSystem.h"
#include "platform/Plugins.h"

namespace {

const char* const kSchemes[] = {"http", "https", "ftp", "file"};

struct Transfer {
    const std::atomic<bool>* stop;
    WriteBudget* budget;
    const TransferPace* pace;
    std::chrono::steady_clock::time_point start;
};

// Asked often, also while nothing arrives: a body that falls behind the
// pace ends the transfer as a stop does.
int32_t Stopped(void* context) {
    const Transfer* t = static_cast<Transfer*>(context);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t->start);
    return t->stop->load() || t->pace->Behind(elapsed, t->budget->Used()) ? 1 : 0;
}

int32_t Take(void* context, uint64_t bytes) { return static_cast<Transfer*>(context)->budget->Take(bytes) ? 1 : 0; }

// Space is looked at every few megabytes written, not at every write.
constexpr uint64_t kSpaceCheckStep = uint64_t(4) << 20;

uint64_t Sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

bool WriteBudget::Fail() {
    m_exceeded = true;
    return false;
}

bool WriteBudget::Refuse() {
    m_refused = true;
    return Fail();
}

bool WriteBudget::Take(uint64_t n) {
    if (m_exceeded) return false;
    // A piece past the request's limit that the script's disk budget would
    // refuse too is refused for good, whichever limit comes first.
    if (n > m_limit - m_used) return m_file && !m_file->Fits(Sum(m_file->Bytes(), n)) ? Refuse() : Fail();
    if (m_used + n >= m_nextSpaceCheck) {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(m_folder, error);
        // The disk's margin is the budget's own while one is held.
        if (!error && space.available < kDiskMargin + kSpaceCheckStep)
            return DiskBudget::Script().Held() ? Refuse() : Fail();
        m_nextSpaceCheck = m_used + n + kSpaceCheckStep;
    }
    // Last, as it counts the bytes once they pass.
    if (m_file && !m_file->Grow(n)) return Refuse();
    m_used += n;
    return true;
}

bool WriteBudget::BeginFile(int folder, const std::string& name) {
    if (m_exceeded) return false;
    m_file.emplace(DiskBudget::Script(), folder, name);
    if (m_file->Begin()) return true;
    m_file.reset();
    return Refuse();
}

void WriteBudget::MadeFile(int descriptor) {
    if (m_file) m_file->Made(descriptor);
}

bool WriteBudget::FileFits(uint64_t bytes) {
    if (m_exceeded) return false;
    return (m_file && m_file->Fits(bytes)) || Refuse();
}

bool WriteBudget::KeepFile(int folder, const std::string& name, const std::function<bool()>& rename) {
    if (!m_file) return false;
    const bool kept = m_file->KeepAt(folder, name, rename);
    const bool refused = m_file->Refused();
    m_file.reset();
    return kept || (refused && Refuse());
}

void WriteBudget::DropFile() { m_file.reset(); }

bool WriteBudget::TakeFolders(const std::string& path) {
    if (m_exceeded) return false;
    return DiskBudget::Script().TakeFolders(path) || Refuse();
}

namespace {

// The scheme of a URL ("" when `name` has no "://").
std::string SchemeOf(const std::string& name) {
    const size_t end = name.find("://");
    return end == std::string::npos ? std::string() : name.substr(0, end);
}

}  // namespace

bool HasUrlScheme(const std::string& name) {
    const std::string scheme = SchemeOf(name);
    for (const char* known : kSchemes)
        if (SameIgnoringCase(scheme, known)) return true;
    return false;
}

bool TransferUrl(const std::string& url, int destination, bool freshCopy, bool localFiles,
                 const std::atomic<bool>& stop, WriteBudget& budget, const TransferPace& pace) {
    const auto* plugin = static_cast<const QemNetPlugin*>(PluginInterface(
        QEM_NET_PLUGIN_FILE_NAME, QEM_NET_PLUGIN_ABI_VERSION, "nothing is fetched from URLs."));
    if (!plugin) return false;
    Transfer transfer{&stop, &budget, &pace, std::chrono::steady_clock::now()};
    return plugin->Transfer(url.c_str(), destination, freshCopy ? 1 : 0, localFiles ? 1 : 0, Stopped, Take,
                            &transfer) == 1 &&
           !stop.load();
}
