// The small tokenizer family of the CAD VRML and ASF scene readers. Each
// reads from an open file into the caller's buffer of kModelTokenSize
// bytes.
//
// ModelNextToken reads one byte at a time. Blanks, tabs, CR and LF end a
// token or are skipped before one; "," "[" "]" "{" "}" end a token that has
// characters (and are then lost) or are a token of their own when met
// first. A double quote is dropped and flips the quote state: a closing
// quote ends a token that has characters, an empty quoted part gives none,
// and blanks inside quotes still split. A token is cut at 255 characters,
// its rest making the next token. The end of the file ends the token read
// so far with -1; a sixth line feed in one call gives "\n" and -1; a byte
// 0xFF gives "\n" and 0.
//
// The quote state is kept from call to call. Each file gets a fresh one: a
// reader that opens a file holds a ModelQuoteScope while it reads it, so an
// unbalanced quote in one file never changes how another reads.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kModelTokenSize = 256;

// 0, or -1 at the end (see above).
int32_t ModelNextToken(FILE* file, char* buffer);
// Reads tokens until one equals `key`, `alternative` or `second` (null ones
// match nothing; `second` counts only with `alternative`): 0 with that
// token in the buffer. -1 when ModelNextToken ends or a token begins with a
// line feed.
int32_t ModelSkipTo(FILE* file, char* buffer, const char* key, const char* alternative, const char* second);
// A word up to the end of the line: outside quotes a blank ends it (one
// right at the start gives an empty word); a double quote opens quoting, in
// which blanks are kept, and a second one ends a word that has characters.
// At most 255 characters. "\n" when the file was already at its end.
void ModelReadWord(FILE* file, char* buffer);

// A fresh quote state for ModelNextToken while it lives; the state before
// it comes back when it ends.
class ModelQuoteScope {
public:
    ModelQuoteScope();
    ~ModelQuoteScope();
    ModelQuoteScope(const ModelQuoteScope&) = delete;
    ModelQuoteScope& operator=(const ModelQuoteScope&) = delete;

private:
    int32_t m_saved;
};
