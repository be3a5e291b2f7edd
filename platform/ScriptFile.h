// Opening a file that a script named. Every reader of such a file (file
// functions, textures, shaders, terrain grids, text pages, value files, XML,
// ...) goes through here, so that all of them keep the same three rules:
//   - only a regular file is read: a FIFO would block the reader for ever
//     and a device such as /dev/zero never ends;
//   - the file is no larger than the reader's cap, so that no name makes a
//     reader take more memory than the reader allows for;
//   - while script files are kept to a folder (a script that came from the
//     web, see ConfineScriptFiles), the file lies inside that folder, after
//     "..", symbolic links and all;
//   - a file the engine keeps for itself (ReserveScriptFileNames) is no
//     script's: a read answers it as missing, a write is refused.
// The file is opened without blocking and checked on its descriptor, so a
// name swapped between the checks and the read changes nothing.
//
// A refusal comes with a reason in plain words for the reader's message:
//   "'/dev/zero' is not a regular file"
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DiskBudget.h"
#include "platform/ReplacementFile.h"

class ScriptFile {
public:
    enum Status {
        Opened, NotFound, NotRegular, TooLarge, OutsideFolder, WriteFailed, Linked, NotOwn, NoRoom, Reserved
    };

    // Opens `path` (as the reader built it: folder joined, names resolved)
    // when it keeps the rules for a file of at most `maxBytes` bytes.
    static ScriptFile Open(const std::string& path, uint64_t maxBytes);

    // The whole file, or false with the reason (which may be null).
    static bool ReadAll(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string* reason);
    static bool ReadAll(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string* reason);

    // Writes `bytes` as the whole file `path` (made when missing), under the
    // same rules as a read: only a regular file is replaced (a FIFO would
    // block the writer, a device take what it is given), and while script
    // files are kept to a folder the file lies inside it. The file may lie
    // in a folder every user can write (the temporary folder), so it is
    // never written through a link (a link under the name is refused) nor
    // in place: the bytes go to a new file that then takes the name. Its
    // folder is reached level by level (FolderWalk): a file of another user,
    // and a folder or link of another user anywhere on the way, are refused
    // (NotOwn; root's are fine). False
    // with the reason (which may be null) when the file is refused or the
    // writing fails (`status`, when given, tells which); a refused file is
    // left as it was. Writes are held to the script's disk budget
    // (DiskBudget): a file that does not fit it is refused (NoRoom) before
    // it is touched. A name the engine keeps for a file of its own
    // (ReserveScriptFileNames) is refused too (Reserved).
    static bool WriteAll(const std::string& path, const void* bytes, size_t size, std::string* reason,
                         Status* status = nullptr);
    // Begins a new file for `path`, written in pieces under the same rules
    // as WriteAll: open (IsOpen) or refused with its status and reason.
    // Write appends; Finish puts the file in place of what `path` held. A
    // file not finished is abandoned and `path` keeps what it had.
    static ScriptFile Create(const std::string& path);
    // Appends the bytes to a file made by Create; false when the writing
    // fails (the status is then WriteFailed), the disk budget has no room
    // for them (NoRoom: the file is then dropped at Finish, the name keeping
    // what it had) or nothing is open.
    bool Write(const void* bytes, size_t size);
    // The file made by Create takes its name; false (the status then
    // WriteFailed, the name keeping what it had) when a write or that
    // failed, or nothing is open.
    bool Finish();

    ScriptFile(ScriptFile&& other) noexcept;
    ScriptFile& operator=(ScriptFile&& other) noexcept;
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile();

    bool IsOpen() const { return m_status == Opened; }
    Status GetStatus() const { return m_status; }
    // Why the file was refused: the name in quotes and what is wrong with it.
    std::string Reason() const;
    // Why a reader that takes a missing file for one it need not read
    // refuses this one: Reason() for a refused file, "... is a folder, not a
    // file" for a folder (which Open counts as missing), empty for a file
    // that is open or not there at all.
    std::string Refusal() const;
    // The file's size when it was opened.
    uint64_t Size() const { return m_size; }
    // Why a write with `status` was refused where its writer warns of it
    // (the disk budget's refusal, a name the engine keeps), after
    // "'<name>' is not written: "; empty for any other status.
    static std::string NotWritten(Status status);

    // The open file as a stdio stream, which the caller closes; the
    // ScriptFile no longer owns it. Null when nothing is open.
    std::FILE* TakeStdio();
    // The open file's descriptor (blocking reads), which the caller closes;
    // -1 when nothing is open.
    int TakeDescriptor();
    // Reads the whole (opened) file; false when the read fails.
    bool ReadAll(std::string& bytes);
    bool ReadAll(std::vector<uint8_t>& bytes);

private:
    ScriptFile(Status status, const std::string& path) : m_status(status), m_path(path) {}
    // Drops a file made by Create and not finished, giving its bytes back.
    void Abandon();
    template <class Bytes>
    bool ReadInto(Bytes& bytes);
    template <class Bytes>
    static bool ReadNamed(const std::string& path, uint64_t maxBytes, Bytes& bytes, std::string* reason);

    Status m_status;
    std::string m_path;
    uint64_t m_maxBytes = 0;
    uint64_t m_size = 0;
    int m_fd = -1;
    std::unique_ptr<ReplacementFile> m_out;        // a file made by Create
    std::optional<DiskBudget::FileCharge> m_charge;  // what it costs the disk budget
};

// Keeps scripts off the names in the held folder `folder` that begin with
// `prefix`, in any case of letters (the files the engine keeps there for
// itself): whatever name a script gives, a file that would take one of them
// in that folder is refused, and one opened there under one of them is
// missing to its reader. Until FreeScriptFileNames(folder).
void ReserveScriptFileNames(int folder, const std::string& prefix);
void FreeScriptFileNames(int folder);

// Keeps every file a script names to `folder` and what lies below it, or
// lifts that rule when `folder` is empty. Process-wide: the engine sets it
// for a script that did not come from a local file.
void ConfineScriptFiles(const std::string& folder);
// The folder script files are kept to ("" when none).
std::string ScriptFilesFolder();
// Whether `path` lies inside the folder script files are kept to (always
// when there is none). For readers that open files through a library.
bool InsideScriptFilesFolder(const std::string& path);
// The same for a folder as ScriptFilesFolder gives it.
bool InsideFolder(const std::string& path, const std::string& folder);
// Whether the name `path` lies inside `folder` (as ScriptFilesFolder gives
// it; always when it is empty), judged as Open and Create judge a name
// before they look at the file: it reaches the folder by the folder's own
// name and never leaves it on the way ("..", a link to elsewhere), links
// inside followed, missing parts taken as written. Nothing outside the
// folder is looked at, so an outside name answers alike, and takes alike,
// whether or not something lies there. `plain`, when given, receives the
// name as followed (absolute, links taken) when it lies inside.
bool NameInsideFolder(const std::string& path, const std::string& folder, std::string* plain = nullptr);

// Whether `text` starts with a URI scheme ("name:", the name two characters
// or more, so that "C:\\page.htm" is a path).
bool StartsWithUriScheme(const std::string& text);

// Whether a name has a ".." component ('/' or '\\' separated), by which
// it would climb out of the folder it is taken in.
bool ClimbsOut(const std::string& name);

// Whether `text` is an http or https URL ("http://" or "https://", letter
// case ignored).
bool IsHttpUrl(const std::string& text);

// Why a script from the web may not queue the download of `url` into the
// cache file `localName` (null: the url's last part), or "" when it may. It
// names only http and https URLs and names relative to its own folder: no
// absolute name, no other scheme (file: least of all), and no name that
// climbs out of its folder (or the local name out of the cache) with "..".
std::string WebDownloadRefusal(const std::string& url, const char* localName);
