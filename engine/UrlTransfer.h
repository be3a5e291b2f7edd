// Transfers of names with a scheme (http, https, ftp, file) into a local file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/DiskBudget.h"

// What one download may still write: at most `limit` bytes in all, and
// never so much that the file system of `folder` keeps less than the margin
// free. A server that streams for ever, or an archive that unpacks into more
// than the disk holds, fails the request instead of filling the disk. What it
// writes is taken from the script's disk budget too (DiskBudget): each file,
// the transfer's own among them, counts from BeginFile to KeepFile or
// DropFile. A refusal of that budget is the run's (Refused): trying again
// would write the same bytes to be refused alike. So is a piece past the
// request's limit that the budget would refuse too, and, while a budget is
// held (a script from the web), one past the disk's margin; a piece past the
// limit alone fails the attempt (Exceeded).
class WriteBudget {
public:
    static constexpr uint64_t kDiskMargin = DiskBudget::kDiskMargin;

    WriteBudget(uint64_t limit, std::string folder) : m_limit(limit), m_folder(std::move(folder)) {}
    // Counts `n` more bytes; false (for good) when they do not fit.
    bool Take(uint64_t n);
    // The bytes taken from now on go to a new file that is to take `name`
    // ('/' separated) in the held folder `folder` (DiskBudget::FileCharge);
    // false (for good) when no file fits. The file is then kept or dropped.
    bool BeginFile(int folder, const std::string& name);
    // The file begun was made, open on `descriptor` (FileCharge::Made).
    void MadeFile(int descriptor);
    // Whether the file begun would fit at `bytes` in all; false (for good)
    // when it would not.
    bool FileFits(uint64_t bytes);
    // Puts the file begun in place by `rename`, as `name` of the held folder
    // `folder`; false when the rename failed, or (for good) when the budget
    // refused it.
    bool KeepFile(int folder, const std::string& name, const std::function<bool()>& rename);
    void DropFile();
    // Counts the folders `path` needs made; false (for good) when they do
    // not fit.
    bool TakeFolders(const std::string& path);
    bool Exceeded() const { return m_exceeded; }
    // Whether it was the script's disk budget that refused.
    bool Refused() const { return m_refused; }
    uint64_t Used() const { return m_used; }

private:
    bool Fail();
    bool Refuse();

    uint64_t m_limit;
    std::string m_folder;
    std::optional<DiskBudget::FileCharge> m_file;  // the file being written
    uint64_t m_used = 0;
    uint64_t m_nextSpaceCheck = 0;
    bool m_exceeded = false;
    bool m_refused = false;
};

// How slowly a body may come: after a first minute, at least a kilobyte a
// second on average since the transfer began; so a body of n kilobytes may
// take a minute plus n seconds, and one that trickles in a few bytes a
// second fails instead of holding the downloads (and the script's start)
// for hours. A transfer that brings nothing for a minute fails too (the
// network plug-in's own rule).
struct TransferPace {
    std::chrono::milliseconds grace{60000};
    uint64_t floorBytesPerSecond = 1024;

    // Whether `received` bytes, `elapsed` after the start, are too few.
    bool Behind(std::chrono::milliseconds elapsed, uint64_t received) const {
        if (elapsed <= grace) return false;
        const uint64_t lateMs = static_cast<uint64_t>((elapsed - grace).count());
        return received * 1000 < lateMs * floorBytesPerSecond;
    }
};

// True when `name` starts with one of the schemes we transfer, followed by
// "://" (letter case ignored).
bool HasUrlScheme(const std::string& name);

// Fetches `url` into `destination`, a new empty file open for writing,
// which stays open (the caller closes it). With
// `freshCopy`, caches on the way are asked for a new copy and no connection
// is reused. Without `localFiles` (a script from the web) only http and
// https are fetched, redirects included; with it, file: and ftp: URLs too,
// and a redirect never leads to a local file. HTTP statuses of 400 and above
// fail. Setting `stop` aborts the transfer promptly; so does a body that
// does not fit the budget or falls behind the pace. Answers whether the
// whole body arrived.
bool TransferUrl(const std::string& url, int destination, bool freshCopy, bool localFiles,
                 const std::atomic<bool>& stop, WriteBudget& budget, const TransferPace& pace = {});
