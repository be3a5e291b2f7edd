#include "engine/UrlTransfer.h"

#include <filesystem>

#include "engine/NetPlugin.h"
#include "platform/FileSystem.h"
#include "platform/Plugins.h"

namespace {

const char* const kSchemes[] = {"http", "https", "ftp", "file"};

struct Transfer {
    const std::atomic<bool>* stop;
    WriteBudget* budget;
};

int32_t Stopped(void* context) { return static_cast<Transfer*>(context)->stop->load() ? 1 : 0; }

int32_t Take(void* context, uint64_t bytes) { return static_cast<Transfer*>(context)->budget->Take(bytes) ? 1 : 0; }

// Space is looked at every few megabytes written, not at every write.
constexpr uint64_t kSpaceCheckStep = uint64_t(4) << 20;

}  // namespace

bool WriteBudget::Take(uint64_t n) {
    if (m_exceeded) return false;
    if (n > m_limit - m_used) {
        m_exceeded = true;
        return false;
    }
    m_used += n;
    if (m_used >= m_nextSpaceCheck) {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(m_folder, error);
        if (!error && space.available < kDiskMargin + kSpaceCheckStep) {
            m_exceeded = true;
            return false;
        }
        m_nextSpaceCheck = m_used + kSpaceCheckStep;
    }
    return true;
}

bool HasUrlScheme(const std::string& name) {
    size_t end = name.find("://");
    if (end == std::string::npos) return false;
    for (const char* scheme : kSchemes)
        if (SameIgnoringCase(name.substr(0, end), scheme)) return true;
    return false;
}

bool TransferUrl(const std::string& url, const std::string& destination, bool freshCopy,
                 const std::atomic<bool>& stop, WriteBudget& budget) {
    const auto* plugin = static_cast<const QemNetPlugin*>(PluginInterface(
        QEM_NET_PLUGIN_FILE_NAME, QEM_NET_PLUGIN_ABI_VERSION, "nothing is fetched from URLs."));
    if (!plugin) return false;
    Transfer transfer{&stop, &budget};
    return plugin->Transfer(url.c_str(), destination.c_str(), freshCopy ? 1 : 0, Stopped, Take, &transfer) == 1 &&
           !stop.load();
}
