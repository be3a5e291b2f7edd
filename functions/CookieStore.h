// The cookie store: one value kept per script location, across runs, in
// small files under the temporary folder. The folders and files are the
// user's alone (0700 and 0600), and a file is replaced, never rewritten in
// place.
//
// A script's cookie folder is the temporary folder, the engine's local
// folder text and "Cookie_%04i" of the location's cookie number; locations
// whose numbers collide share the folder. Each "%08i.nfo" file in it holds
// one location's value:
//
//   offset 0      4 bytes  key length n, signed, big-endian
//   offset 4      n bytes  the key (the script location), no terminator
//   offset 4 + n  rest     the value in the byte encoding of script values
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CVmValue;
class VmObjectFactory;

// (the sum of the text's bytes, each taken as signed, times 31) as an
// unsigned 32-bit number, modulo 101.
int CookieNumber(const std::string& text);

// tempFolder (with its final separator) + localFolder + "Cookie_NNNN/", with
// '/' separators.
std::string CookieFolder(const std::string& tempFolder, const std::string& localFolder, const std::string& key);

// Makes the key's cookie folder, the user's alone: CookieFolder's path when
// every level of it is the user's (or new), else the user's own
// alternative whose first level carries the user id (MakeOwnFolder). Every
// level is mode 0700. The folder, or "" when none can be made; then
// `heldByAnother` (when given) tells whether another user held the folder
// and every alternative.
std::string MakeCookieFolder(const std::string& tempFolder, const std::string& localFolder, const std::string& key,
                             bool* heldByAnother = nullptr);

// Splits a cookie file's bytes into its key and value; false when the key
// length is negative or longer than what follows. A value that cannot be
// decoded is left Void.
bool DecodeCookie(const uint8_t* data, size_t size, std::string& key, CVmValue& value, VmObjectFactory* factory);

// Searches the folder for the key's file. Writing, rewrites it (or creates
// the file numbered one above the largest there) with `value`; reading,
// fills `value` from it (Void when it cannot be decoded). False when the
// folder does not exist, nothing matched while reading, or a write failed;
// a failed rewrite leaves the old file as it was. A value whose encoding
// takes more than `maxValueBytes`, or that the script's disk budget
// (DiskBudget) has no room for, is not written.
bool CookieStoreRun(const std::string& folder, const std::string& key, CVmValue& value, bool write,
                    VmObjectFactory* factory, uint64_t maxValueBytes = UINT64_MAX);
