#include "engine/DownloadManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include "engine/UrlTransfer.h"
#include "engine/ZipArchive.h"
#include "platform/DiskBudget.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/PathResolver.h"
#include "platform/ReplacementFile.h"
#include "platform/ScriptFile.h"
#include "platform/TextEncoding.h"
#include "platform/WindowMessageQueue.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRetries = 5;  // so a request is attempted at most six times
constexpr size_t kChunk = 64 * 1024;
constexpr int kFolderAttempts = 10;
constexpr int kRandomFolderAttempts = 100;
constexpr long kHighestFolderNumber = 999999999;
const char kLockFileName[] = "__Velmar__.dat";
// The engine's mark in every cache folder it makes: a folder left behind is
// taken over only when it carries it.
const char kMarkFileName[] = "__Velmar__.dat.mark";
const char kMarkText[] = "A cache folder of the engine's download manager.\n";
// The private folder the cache goes into where the temporary folder is open
// to others.
const char kPrivatePrefix[] = "qem-";
const char kReportPrefix[] = "Download Manager: ";

using Guard = std::lock_guard<CCriticalSection>;

// The text after the last '.' of a name, or the whole name without one.
std::string Extension(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

bool IsArchiveName(const std::string& localName) {
    std::string ext = Extension(localName);
    return SameIgnoringCase(ext, "zip") || SameIgnoringCase(ext, "pak");
}

// A name relative to the cache folder that stays inside it: not empty, not
// absolute, no ".." component. With `folderAllowed` it may end in '/'.
bool StaysInside(const std::string& name, bool folderAllowed) {
    const std::string n = ToSlashes(name);
    if (n.empty() || n[0] == '/') return false;
    if (n.back() == '/' && !folderAllowed) return false;
    return !ClimbsOut(n);
}

// Makes `name` in the held folder an empty file (a new one, in place of
// what was there), when the script's disk budget has room for it.
void LeaveEmpty(int folder, const std::string& name) {
    ReplacementFile empty(folder, name, 0600, false);
    DiskBudget::FileCharge charge(DiskBudget::Script(), empty.FolderFd(), empty.Name());
    if (empty.Walked() == WalkResult::Opened && charge.Begin() && empty.Open())
        charge.Keep([&empty] { return empty.Commit(); });
}

// Whether nothing on the way to `name` ('/' separated) in the held folder is
// a link, no folder or another user's (missing levels are fine): what is
// made there lands inside the folder.
bool NoLinkAlong(int folder, std::string name) {
    WalkRules rules;
    rules.followLinks = false;
    HeldFolder reached;
    std::string last;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const WalkResult walked = WalkToParent(name, reached, last, rules, folder);
    return walked == WalkResult::Opened || walked == WalkResult::Missing;
}

// Whether others may change what the folder holds: group or others may
// write it, and it is not sticky.
bool OpenToOthers(int folder) {
    struct stat st;
    return fstat(folder, &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// The names in the held folder.
std::vector<std::string> NamesIn(int folder) {
    std::vector<std::string> names;
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return names;
    DIR* dir = fdopendir(listed);
    if (!dir) {
        close(listed);
        return names;
    }
    while (const dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

bool WriteMark(int folder) {
    const int fd = openat(folder, kMarkFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const size_t size = sizeof kMarkText - 1;
    const bool written = write(fd, kMarkText, size) == static_cast<ssize_t>(size);
    return close(fd) == 0 && written;
}

bool CarriesMark(int folder) {
    struct stat st;
    return fstatat(folder, kMarkFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == geteuid();
}

// Opens the folder the cache lies in: the temporary folder `path`, reached
// level by level, or, where others may rename and replace what it holds (it
// is open to them and not sticky) and any name of ours there may come to
// lead elsewhere, a private folder made in it with a name nobody can
// foresee (`outer` then holds it, and `path` becomes its name).
bool OpenCacheBase(HeldFolder& base, std::string& path, std::shared_ptr<OwnedFolder>& outer) {
    HeldFolder temp;
    if (WalkToFolder(path, temp) != WalkResult::Opened) return false;
    if (!OpenToOthers(temp.Fd())) {
        base = std::move(temp);
        return true;
    }
    std::string name;
    HeldFolder made = MakeFreshFolder(temp.Fd(), kPrivatePrefix, name);
    if (!made.IsOpen()) return false;
    base = made.Duplicate();
    path += name + "/";
    outer = std::make_shared<OwnedFolder>(std::move(temp), name, std::move(made));
    if (base.IsOpen()) return true;
    outer->Erase();
    return false;
}

// The path by which the file `name` of the held folder is read: through the
// descriptor, whatever the folder's name leads to.
std::string ThroughDescriptor(int folder, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

// Writes what `read` produces (chunks; 0 at the end, negative on error) to a
// new file that replaces `name` in the held folder once complete, making
// its folders; the budget's file for it begun (BeginFile). Stops when
// `stop` is set or the budget is spent. On failure the destination is left
// as it was. In the script's disk budget the new file counts for what it
// costs beyond the run's own file it replaces; what was counted for a file
// that is not kept, or that the old file cost beyond the new one, is given
// back.
template <class Reader>
bool StreamToFile(int folder, const std::string& name, Reader&& read, const std::atomic<bool>& stop,
                  WriteBudget& budget, uint64_t* written) {
    *written = 0;
    std::unique_ptr<ReplacementFile> out;
    // The new file goes before its cost comes back.
    auto fail = [&] {
        out.reset();
        budget.DropFile();
        return false;
    };
    // The folders made on the way count before they are made (reached
    // through the folder's descriptor, as the file is made).
    if (!budget.TakeFolders(ThroughDescriptor(folder, name))) return fail();
    out = std::make_unique<ReplacementFile>(folder, name);
    if (!out->IsOpen()) return fail();
    budget.MadeFile(out->Descriptor());
    std::vector<char> buffer(kChunk);
    for (;;) {
        if (stop.load()) return fail();
        long n = read(buffer.data(), buffer.size());
        if (n < 0) return fail();
        if (n == 0) break;
        if (!budget.Take(static_cast<uint64_t>(n))) return fail();
        if (!out->Write(buffer.data(), static_cast<size_t>(n))) return fail();
        *written += static_cast<uint64_t>(n);
    }
    return budget.KeepFile(out->FolderFd(), out->Name(), [&out] { return out->Commit(); }) || fail();
}

// The message text with `argument` in place of its "%s" and "%%" as '%'.
std::string FillIn(const std::string& format, const std::string& argument) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !used) {
                out += argument;
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace

struct CDownloadManager::Job {
    int32_t id;
    std::string url;
    std::string localName;
    std::string sourcePath;
    uint32_t flags;
    uint64_t sizeLimit;
};

bool CDownloadManager::IsCacheOwnName(const std::string& name) {
    const std::string n = ToSlashes(name);
    const size_t length = sizeof kLockFileName - 1;
    bool first = true;
    for (size_t pos = 0; pos <= n.size();) {
        size_t end = n.find('/', pos);
        if (end == std::string::npos) end = n.size();
        const std::string part = n.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            // The name at the top, or a folder anywhere: a file of that name
            // deeper down takes no place of the cache's own.
            const bool folder = end < n.size();
            if ((first || folder) && part.size() >= length && SameIgnoringCase(part.substr(0, length), kLockFileName))
                return true;
            first = false;
        }
        pos = end + 1;
    }
    return false;
}

CDownloadManager::CDownloadManager(WindowMessageQueue& window, MessageTexts texts)
    : m_window(window), m_texts(std::move(texts)) {
    ChooseCacheFolder();
    m_worker = std::thread(&CDownloadManager::WorkerLoop, this);
}

CDownloadManager::~CDownloadManager() {
    m_quit = true;
    {
        Guard guard(m_lock);
        m_wakeSignalled = true;
    }
    m_wake.notify_all();
    // The worker checks the quit flag between chunks and aborts a transfer,
    // so this join is short.
    if (m_worker.joinable()) m_worker.join();
    // Erase while the lock is still held, so that no other instance can take
    // the folder over in between.
    if (m_cache) {
        FreeScriptFileNames(m_cache->Fd());
        m_cache->Erase();
    }
    m_cache.reset();
    m_lockFile.Release();
    m_cacheFolder.clear();
    m_refresh = false;
    Guard guard(m_lock);
    m_inHand = nullptr;
    m_queue.Clear();
}

void CDownloadManager::ChooseCacheFolder() {
    const std::string temp = TempFolder();
    auto folderName = [](long number) {
        char name[32];
        std::snprintf(name, sizeof name, "Velm%05li.tmp", number);
        return std::string(name);
    };
    // Without a folder of its own the manager keeps a name (Start names its
    // folder in the message) and writes nothing.
    m_cacheFolder = temp + folderName(1) + "/";
    HeldFolder base;
    std::string basePath = temp;
    std::shared_ptr<OwnedFolder> outer;
    if (!OpenCacheBase(base, basePath, outer)) return;

    long highest = 0;
    std::string chosen;
    HeldFolder cache;
    for (const std::string& name : NamesIn(base.Fd())) {
        if (name.size() < 8 || name.compare(0, 4, "Velm") != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // A folder left behind is taken over only when it is the user's,
        // closed to everyone else (never one behind a link) and carries the
        // engine's mark, never by its name alone; and then only emptied:
        // what an earlier run kept there is not this run's to read.
        HeldFolder left = OpenPrivateFolder(base.Fd(), name);
        if (left.IsOpen() && CarriesMark(left.Fd()) && m_lockFile.Acquire(left.Fd(), kLockFileName)) {
            if (EmptyFolderAt(left.Fd(), {kLockFileName, kMarkFileName})) {
                chosen = name;
                cache = std::move(left);
                break;
            }
            m_lockFile.Release();
        }
        // The number after "Velm", kept within what the name format can
        // count to.
        long number = std::strtol(name.c_str() + 4, nullptr, 10);
        if (number > kHighestFolderNumber) number = kHighestFolderNumber;
        if (number >= highest) highest = number;
    }
    // A new folder is made exclusively and private: a name that anyone
    // holds already, another instance or another user, is passed over.
    // The lock is taken before the mark is made, so an instance that finds
    // the mark finds the folder locked.
    auto takeNew = [&](long number) {
        const std::string name = folderName(number);
        if (mkdirat(base.Fd(), name.c_str(), 0700) != 0) return;
        HeldFolder made = OpenPrivateFolder(base.Fd(), name);
        if (!made.IsOpen() || !m_lockFile.Acquire(made.Fd(), kLockFileName)) return;
        if (!WriteMark(made.Fd())) {
            m_lockFile.Release();
            return;
        }
        chosen = name;
        cache = std::move(made);
    };
    for (int attempt = 1; chosen.empty() && attempt <= kFolderAttempts; ++attempt) takeNew(highest + attempt);
    // Names that follow the highest number may all be taken on purpose;
    // numbers drawn at random cannot be foreseen.
    std::random_device seed;
    std::uniform_int_distribution<long> draw(1, kHighestFolderNumber);
    for (int attempt = 0; chosen.empty() && attempt < kRandomFolderAttempts; ++attempt) takeNew(draw(seed));
    if (chosen.empty()) {
        m_cacheFolder = temp + folderName(highest + 1) + "/";
        if (outer) outer->Erase();
        return;
    }
    m_cacheFolder = basePath + chosen + "/";
    m_cache = std::make_shared<OwnedFolder>(std::move(base), chosen, std::move(cache), std::move(outer));
    // The lock, the mark and the transfers' files are the cache's, not a
    // script's to write.
    ReserveScriptFileNames(m_cache->Fd(), kLockFileName);
}

std::string CDownloadManager::LocalNameOf(const char* localName, const std::string& url) {
    if (localName) return localName;
    const size_t colon = url.find(':');
    const size_t slash = url.find_last_of("/\\");
    if (colon == std::string::npos) return url;
    return url.substr(slash == std::string::npos ? colon + 1 : slash + 1);
}

int32_t CDownloadManager::Enqueue(const char* localName, const std::string& url, int32_t priority, uint32_t flags,
                                  uint64_t sizeLimit) {
    const std::string local = LocalNameOf(localName, url);
    if (flags == 0 && m_refresh) flags = kDownloadRefreshDefaults;

    Guard guard(m_lock);
    auto* request = new DownloadRequest;
    request->id = ++m_idCounter;
    request->url = url;
    request->localName = local;
    request->priority = priority;
    request->flags = flags;
    request->sizeLimit = sizeLimit;
    // In front of the first waiting request of lower priority: equal
    // priorities keep their order, started requests stay in front.
    DownloadRequest* at = m_queue.First();
    while (at && (at == m_inHand || at->started || at->priority >= priority)) at = m_queue.Next();
    if (at)
        m_queue.InsertBeforeCurrent(request);
    else
        m_queue.Append(request);
    ++m_batchTotal;
    return request->id;
}

void CDownloadManager::Start() {
    Guard guard(m_lock);
    if (m_inHand) return;
    DownloadRequest* request = m_queue.First();
    while (request && request->started) request = m_queue.Next();
    if (!request) return;
    if (!m_lockFile.Held()) {
        // Without a cache folder of its own the manager brings nothing in,
        // and trying again changes nothing.
        const size_t cut = m_cacheFolder.find_last_of('/', m_cacheFolder.size() - 2);
        FailWith(kMsgIdCannotCreateFile, kReportPrefix + std::string("Cannot create a cache folder in '") +
                                             PrintableName(m_cacheFolder.substr(0, cut + 1)) + "'.");
        return;
    }
    m_inHand = request;
    m_startTick = Now();
    // Names with a scheme and absolute paths stand alone; anything else is
    // relative to the base folder.
    const std::string& url = request->url;
    std::string source;
    if (HasUrlScheme(url))
        source = url;
    else if (!url.empty() && (url[0] == '/' || url[0] == '\\'))
        source = ToSlashes(url);
    else
        source = m_baseFolder + ToSlashes(url);
    if (m_webOnly && !IsHttpUrl(source)) {
        // A script from the web reads no local file through the cache and
        // fetches from web servers alone.
        ReportFailure(kMsgIdInvalidUrl, url);
        return;
    }
    HandToWorker(request, source);
}

void CDownloadManager::HandToWorker(DownloadRequest* request, const std::string& source) {
    Guard guard(m_lock);
    request->sourcePath = source;
    request->started = true;
    m_wakeSignalled = true;
    m_wake.notify_all();
    m_inHand = nullptr;
}

int CDownloadManager::CountPending() {
    Guard guard(m_lock);
    int pending = 0;
    m_queue.ForEach([&](DownloadRequest* r) { pending += r->started ? 0 : 1; });
    return pending;
}

bool CDownloadManager::QueueEmpty() {
    Guard guard(m_lock);
    return m_queue.IsEmpty();
}

int CDownloadManager::Progress() {
    Guard guard(m_lock);
    if (m_batchTotal == 0) return 0;
    int current = m_inHand ? m_inHand->percent : 0;
    return ((m_batchTotal - CountPending()) * 100 + current) / m_batchTotal;
}

int CDownloadManager::Notify(int code, int value, int total, const std::string& text) {
    Guard guard(m_lock);
    const uint32_t now = Now();
    switch (code) {
    case kHostStarted:
        m_rate = 0.0f;
        m_elapsedMs = static_cast<int32_t>(now - m_startTick);
        m_startTick = now;
        m_hostLabel = text;
        break;
    case kHostProgress:
        if (!m_inHand) break;
        if (total != 0) {
            m_inHand->percent = static_cast<int32_t>(static_cast<int64_t>(value) * 100 / total);
            uint32_t elapsed = now - m_startTick;
            m_rate = static_cast<float>(value) / static_cast<float>(elapsed ? elapsed : 1);
        } else {
            m_inHand->percent = value;
        }
        break;
    case kHostFinished:
        if (m_inHand) HandToWorker(m_inHand, text);
        break;
    case kHostStopped:
        Post(kMsgDownloadStopped, 0);
        break;
    case kHostFailed: {
        if (!m_inHand) break;
        DownloadRequest* request = m_inHand;
        if (request->flags & kDownloadIgnoreFailure) {
            m_inHand = nullptr;
            RemoveLocked(request->id);
            if (m_queue.IsEmpty()) m_batchTotal = 0;
            Start();
        } else if (SameIgnoringCase(Extension(request->url), "zip") && request->url.rfind('.') != std::string::npos) {
            // A host that cannot fetch the .zip tries the same name as .pak.
            request->url.replace(request->url.rfind('.') + 1, std::string::npos, "pak");
            size_t dot = request->localName.rfind('.');
            if (dot != std::string::npos) request->localName.replace(dot + 1, std::string::npos, "pak");
            Post(kMsgDownloadRetry, static_cast<uintptr_t>(request->id));
            m_inHand = nullptr;
        } else {
            ReportFailure(kMsgIdInvalidUrl, request->url);
        }
        break;
    }
    case kHostCannotCreate:
        if (m_inHand) ReportFailure(kMsgIdCannotCreateFile, m_inHand->localName);
        break;
    default:
        break;
    }
    return 0;
}

void CDownloadManager::Clear() {
    m_refresh = false;
    Guard guard(m_lock);
    m_inHand = nullptr;
    m_queue.Clear();
}

std::string CDownloadManager::FormatReport(int messageId, const std::string& argument) const {
    return kReportPrefix + FillIn(m_texts ? m_texts(messageId) : std::string(), PrintableName(argument));
}

void CDownloadManager::ReportFailure(int messageId, const std::string& argument) {
    FailWith(messageId, FormatReport(messageId, argument));
}

void CDownloadManager::FailWith(int messageId, std::string text) {
    {
        Guard guard(m_lock);
        m_messageText = std::move(text);
        m_inHand = nullptr;
        m_queue.Clear();
    }
    m_failed = 1;
    m_refresh = false;
    Post(kMsgDownloadFailed, static_cast<uintptr_t>(messageId));
}

void CDownloadManager::ReportWarning(int messageId, const std::string& argument) {
    std::string text = FormatReport(messageId, argument);
    {
        Guard guard(m_lock);
        m_messageText = std::move(text);
    }
    Post(kMsgDownloadWarning, static_cast<uintptr_t>(messageId));
}

void CDownloadManager::WorkerLoop() {
    bool lookAgain = false;  // look at the head again without waiting
    for (;;) {
        std::unique_lock<CCriticalSection> lock(m_lock);
        if (!lookAgain) m_wake.wait(lock, [this] { return m_quit.load() || m_wakeSignalled; });
        lookAgain = false;
        if (m_quit) return;
        // Reset before looking at the head, so a Start that signals after
        // this moment is seen on the next round.
        m_wakeSignalled = false;
        DownloadRequest* head = m_queue.head ? m_queue.head->item : nullptr;
        if (!head || !head->started) continue;
        // Work on a copy: Clear or a failure report may delete the request
        // while the copy or transfer runs.
        const Job job{head->id, head->url, head->localName, head->sourcePath, head->flags,
                      head->sizeLimit ? head->sizeLimit : m_sizeLimit.load()};
        lock.unlock();
        const bool done = Perform(job);
        if (m_quit) return;
        lock.lock();
        DownloadRequest* request = FindLocked(job.id);
        if (!request) {
            lookAgain = true;  // forgotten meanwhile: nothing to report
        } else if (done) {
            RemoveLocked(job.id);
            if (m_queue.IsEmpty()) m_batchTotal = 0;
            Post(kMsgDownloadReady, static_cast<uintptr_t>(job.id));
            lookAgain = true;
        } else if (request->flags & kDownloadIgnoreFailure) {
            // An optional file: drop it and let the window start the next.
            RemoveLocked(job.id);
            if (m_queue.IsEmpty()) m_batchTotal = 0;
            Post(kMsgDownloadRetry, static_cast<uintptr_t>(job.id));
            lookAgain = true;
        } else if (request->tries >= kMaxRetries) {
            lock.unlock();
            ReportFailure(kMsgIdInvalidUrl, job.url);
        } else {
            ++request->tries;
            request->flags |= kDownloadRetried;
            request->started = false;
            Post(kMsgDownloadRetry, static_cast<uintptr_t>(job.id));
            lookAgain = true;
        }
    }
}

bool CDownloadManager::Perform(const Job& job) {
    // Without its lock the cache may be any folder: nothing is written.
    if (!m_lockFile.Held()) return false;
    const bool unpack = (job.flags & kDownloadNoUnpack) == 0;
    if (!HasUrlScheme(job.sourcePath))
        return CopyOrUnpackAs(PathResolver::Shared().Resolve(job.sourcePath), job.sourcePath, job.localName, unpack,
                              job.sizeLimit);
    // Transfers land in a file of the cache folder first, which then takes
    // the local name, or is unpacked and goes.
    const int cache = m_cache->Fd();
    const std::string received = kLockFileName + ("." + std::to_string(job.id)) + ".part";
    const bool archive = unpack && IsArchiveName(job.localName);
    if (!archive && !MayTakeName(job.localName)) return false;
    // The received file counts as it grows: in place of the file of the
    // local name, when it is to take that name, or by itself.
    WriteBudget budget(job.sizeLimit, m_cacheFolder);
    unlinkat(cache, received.c_str(), 0);  // the transfer makes the file anew
    if (!budget.BeginFile(cache, archive ? received : ToSlashes(job.localName))) return RefusedTransfer(job);
    const int file = openat(cache, received.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return false;
    budget.MadeFile(file);
    bool done = TransferUrl(job.sourcePath, file, (job.flags & kDownloadRetried) != 0, !m_webOnly, m_quit, budget,
                            m_pace);
    done = close(file) == 0 && done;
    if (done && archive)
        done = Unpack(ThroughDescriptor(cache, received), job.url, job.localName, m_cacheFolder, cache, job.sizeLimit);
    else if (done)
        done = MoveIntoPlace(received, job.localName, budget);
    unlinkat(cache, received.c_str(), 0);
    budget.DropFile();
    return done || (budget.Refused() && RefusedTransfer(job));
}

bool CDownloadManager::RefusedTransfer(const Job& job) {
    // Trying again would bring the same bytes to the same refusal; an
    // optional file is only dropped, as after any failure.
    if ((job.flags & kDownloadIgnoreFailure) == 0) ReportFailure(kMsgIdInvalidUrl, job.url);
    return false;
}

bool CDownloadManager::MoveIntoPlace(const std::string& received, const std::string& localName, WriteBudget& budget) {
    const int cache = m_cache->Fd();
    const std::string name = ToSlashes(localName);
    if (!budget.TakeFolders(ThroughDescriptor(cache, name))) return false;
    WalkRules rules;
    rules.followLinks = false;
    rules.makeMissing = true;
    HeldFolder folder;
    std::string last;
    if (WalkToParent(name, folder, last, rules, cache) != WalkResult::Opened) return false;
    return budget.KeepFile(folder.Fd(), last, [&] {
        return renameat(cache, received.c_str(), folder.Fd(), last.c_str()) == 0;
    });
}

bool CDownloadManager::MayTakeName(const std::string& localName) {
    if (StaysInside(localName, false) && !IsCacheOwnName(localName) && NoLinkAlong(m_cache->Fd(), ToSlashes(localName)))
        return true;
    ReportFailure(kMsgIdCannotUnpack, localName);
    return false;
}

bool CDownloadManager::CopyOrUnpack(const std::string& source, const std::string& localName, bool unpack) {
    return CopyOrUnpackAs(PathResolver::Shared().Resolve(source), source, localName, unpack, m_sizeLimit);
}

bool CDownloadManager::CopyOrUnpackAs(const std::string& path, const std::string& shownName,
                                      const std::string& localName, bool unpack, uint64_t sizeLimit) {
    // The source is opened only as a regular file (a FIFO or a device
    // would hold the worker for ever), by CopyFile or Unpack.
    if (!m_lockFile.Held()) return false;
    if (unpack && IsArchiveName(localName))
        return Unpack(path, shownName, localName, m_cacheFolder, m_cache->Fd(), sizeLimit);
    return CopyFile(path, localName, sizeLimit);
}

bool CDownloadManager::CopyFile(const std::string& source, const std::string& localName, uint64_t sizeLimit) {
    std::FILE* in = OpenRegularStdioFile(source);
    if (!in) return false;
    const std::string name = ToSlashes(localName);
    if (!MayTakeName(localName)) {
        std::fclose(in);
        return false;
    }
    const std::string destination = m_cacheFolder + name;
    std::error_code ec;
    if (fs::equivalent(source, destination, ec)) {  // already in place: nothing to copy
        std::fclose(in);
        return true;
    }
    uint64_t written = 0;
    WriteBudget budget(sizeLimit, m_cacheFolder);
    const bool done = budget.BeginFile(m_cache->Fd(), name) && StreamToFile(
        m_cache->Fd(), name,
        [in](char* buffer, size_t size) -> long {
            size_t got = std::fread(buffer, 1, size, in);
            return got == 0 && std::ferror(in) ? -1 : static_cast<long>(got);
        },
        m_quit, budget, &written);
    std::fclose(in);
    return done;
}

bool CDownloadManager::UnpackInto(const std::string& archive, const std::string& localName, const std::string& folder) {
    // The cache through the descriptor it is held by; another folder
    // reached level by level.
    HeldFolder reached;
    if ((!m_cache || folder != m_cacheFolder) && WalkToFolder(ToSlashes(folder), reached) != WalkResult::Opened)
        return false;
    return Unpack(PathResolver::Shared().Resolve(archive), archive, localName, folder,
                  reached.IsOpen() ? reached.Fd() : m_cache->Fd(), m_sizeLimit);
}

bool CDownloadManager::Unpack(const std::string& archive, const std::string& shownName, const std::string& localName,
                              const std::string& folder, int folderFd, uint64_t sizeLimit) {
    unzFile zip = OpenZipArchive(archive);
    if (!zip) return false;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        unzClose(zip);
        return false;
    }
    // Members in directory order, each streamed to its file. The first one
    // that cannot be written safely and whole fails the request. All of
    // them together share one budget.
    WriteBudget budget(sizeLimit, folder);
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && !m_quit; rc = unzGoToNextFile(zip)) {
        char name[256] = {};
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ReportFailure(kMsgIdCannotUnpack, shownName);
            break;
        }
        const std::string member = name;
        const std::string failure = shownName + ":" + member;
        // The lock file would no longer mark the cache as ours; a transfer's
        // file would be mixed with the member, or find a folder in its place
        // (the archive's own among them, which the walk below would meet).
        if (StaysInside(member, true) && IsCacheOwnName(member)) continue;
        // A folder on the way that is a link (the working folder may be the
        // shared temporary folder) would lead the member elsewhere.
        if (!StaysInside(member, true) || !NoLinkAlong(folderFd, ToSlashes(member))) {
            ReportFailure(kMsgIdCannotUnpack, failure);
            break;
        }
        const std::string destination = folder + ToSlashes(member);
        if (destination.back() == '/') {
            if (!budget.TakeFolders(ThroughDescriptor(folderFd, ToSlashes(member)))) {
                ReportFailure(kMsgIdCannotUnpack, failure);
                break;
            }
            WalkRules rules;
            rules.followLinks = false;
            rules.makeMissing = true;
            HeldFolder made;
            WalkToFolder(ToSlashes(member), made, rules, folderFd);
            continue;
        }
        std::error_code ec;
        // A member that would leave the disk without its margin, or pass the
        // request's or the script's budget (where only what it adds to the
        // run's own file it replaces counts), is not begun.
        const fs::space_info space = fs::space(folder, ec);
        if ((!ec && info.uncompressed_size + WriteBudget::kDiskMargin > space.available) ||
            info.uncompressed_size > sizeLimit - budget.Used() || !budget.BeginFile(folderFd, ToSlashes(member)) ||
            !budget.FileFits(info.uncompressed_size)) {
            budget.DropFile();
            ReportFailure(kMsgIdCannotUnpack, failure);
            break;
        }
        if (fs::exists(destination, ec)) ReportWarning(kMsgIdOverwriting, "(" + localName + ") " + member);
        bool done = false;
        uint64_t written = 0;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            done = StreamToFile(
                folderFd, ToSlashes(member),
                [zip](char* buffer, size_t size) -> long {
                    return unzReadCurrentFile(zip, buffer, static_cast<unsigned>(size));
                },
                m_quit, budget, &written);
            // A member whose data does not match its checksum fails here.
            if (unzCloseCurrentFile(zip) != UNZ_OK) done = false;
        } else {
            budget.DropFile();
        }
        if (m_quit) break;
        if (!done || written != info.uncompressed_size) {
            // What was written is not the member: leave an empty file.
            if (!budget.Exceeded()) LeaveEmpty(folderFd, ToSlashes(member));
            ReportFailure(kMsgIdCannotUnpack, failure);
            break;
        }
    }
    unzClose(zip);
    return !m_quit;
}

DownloadRequest* CDownloadManager::FindLocked(int32_t id) {
    DownloadRequest* found = nullptr;
    m_queue.ForEach([&](DownloadRequest* r) {
        if (r->id == id) found = r;
    });
    return found;
}

bool CDownloadManager::RemoveLocked(int32_t id) {
    for (DownloadRequest* r = m_queue.First(); r; r = m_queue.Next()) {
        if (r->id == id) {
            m_queue.RemoveCurrent();
            return true;
        }
    }
    return false;
}

void CDownloadManager::SetBaseFolder(const std::string& folder) {
    Guard guard(m_lock);
    m_baseFolder = folder;
}

std::string CDownloadManager::BaseFolder() {
    Guard guard(m_lock);
    return m_baseFolder;
}

std::string CDownloadManager::MessageText() {
    Guard guard(m_lock);
    return m_messageText;
}

std::string CDownloadManager::HostLabel() {
    Guard guard(m_lock);
    return m_hostLabel;
}

int32_t CDownloadManager::BatchTotal() {
    Guard guard(m_lock);
    return m_batchTotal;
}

void CDownloadManager::Post(uint32_t message, uintptr_t wParam) {
    m_window.Post(message, wParam, 0);
}

uint32_t CDownloadManager::Now() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
