/*
 * Splits model text into tokens and words one byte at a time. ModelNextToken keeps its quote flag
 * across calls in g_quoted, which ModelQuoteScope saves, clears and restores around each file.
 * ModelSkipTo loops over ModelNextToken, and ModelReadWord uses a quote flag of its own.
 */
#include "meshes/formats/ModelTokens.h"

#include <cstring>

#include "meshes/formats/ModelFile.h"

namespace {

// The quote state of ModelNextToken; the readers run on one thread.
int32_t g_quoted = 0;

// One byte is kept free for the terminating zero.
constexpr size_t kMostCharacters = kModelTokenSize - 1;
// Line feeds one call skips before it gives up.
constexpr int kMostLineFeeds = 6;

inline int Get(FILE* file) { return getc_unlocked(file); }

bool IsDelimiter(int ch) { return ch == ',' || ch == '[' || ch == ']' || ch == '{' || ch == '}'; }
bool IsBlank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

void EndMarker(char* buffer) {
    buffer[0] = '\n';
    buffer[1] = 0;
}

}  // namespace

ModelQuoteScope::ModelQuoteScope() : m_saved(g_quoted) { g_quoted = 0; }

ModelQuoteScope::~ModelQuoteScope() { g_quoted = m_saved; }

int32_t ModelNextToken(FILE* file, char* buffer) {
    // Once a stop is asked, the stream is put at its end, so this call ends with -1.
    EndFileWhenStopped(file);
    size_t n = 0;
    int lineFeeds = 0;
    for (;;) {
        // A null file reads as an immediate end: an empty token and -1.
        const int ch = file ? Get(file) : EOF;
        if (ch == EOF) {
            buffer[n] = 0;
            return -1;
        }
        if (ch == 0xFF) {
            EndMarker(buffer);
            return 0;
        }
        if (IsBlank(ch)) {
            if (n > 0) break;
            if (ch == '\n' && ++lineFeeds == kMostLineFeeds) {
                EndMarker(buffer);
                return -1;
            }
            continue;
        }
        if (IsDelimiter(ch)) {
            // A delimiter after characters is consumed and dropped: "a,b" gives "a" then "b",
            // never ",".
            if (n > 0) break;
            buffer[n++] = char(ch);
            break;
        }
        if (ch == '"') {
            g_quoted = !g_quoted;
            // An opening quote never ends a token: x"y reads as the single token xy.
            if (!g_quoted && n > 0) break;
            continue;
        }
        buffer[n++] = char(ch);
        // For example, 300 letters give a token of 255, then one of 45.
        if (n == kMostCharacters) break;
    }
    buffer[n] = 0;
    return 0;
}

int32_t ModelSkipTo(FILE* file, char* buffer, const char* key, const char* alternative, const char* second) {
    auto is = [buffer](const char* word) { return word && std::strcmp(buffer, word) == 0; };
    for (;;) {
        // A token beginning with a line feed also catches the 0xFF marker, which returns 0.
        if (ModelNextToken(file, buffer) == -1 || buffer[0] == '\n') return -1;
        if (is(key) || is(alternative) || (alternative && is(second))) return 0;
    }
}

void ModelReadWord(FILE* file, char* buffer) {
    EndMarker(buffer);
    size_t n = 0;
    bool quoted = false;
    bool read = false;
    for (int ch; file && (ch = Get(file)) != EOF;) {
        read = true;
        if (ch == '\n' || ch == '\r') break;
        if (ch == '"') {
            if (quoted && n > 0) break;
            quoted = !quoted;
            continue;
        }
        if (ch == ' ' && !quoted) break;
        // Characters past 255 are read and dropped, not left for the next call.
        if (n < kMostCharacters) buffer[n++] = char(ch);
    }
    // A file already at its end keeps the "\n" that EndMarker wrote.
    if (read) buffer[n] = 0;
}
