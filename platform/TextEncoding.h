// Text conversions at the edges of the engine. Text inside the engine is
// single-byte Windows-1252; programs and libraries outside (JSON writers,
// GTK dialogs) speak UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Every Windows-1252 byte becomes its UTF-8 sequence. The five bytes the code
// page leaves undefined map to the C1 controls of the same value, so that
// Utf8ToCp1252 gives the original bytes back.
std::string Cp1252ToUtf8(const std::string& text);

// The inverse of Cp1252ToUtf8. A character that Windows-1252 cannot hold
// becomes '?'; bytes that are not well-formed UTF-8 are kept as they are.
std::string Utf8ToCp1252(const std::string& text);


// A name or URL as it may go into a log: every control byte (below 32,
// and 127) becomes "\xNN" (two upper-case hex digits), so that a name a
// script or a server chose cannot move the terminal's cursor, change its
// colours or start a new line that looks like the engine's own.
std::string PrintableName(const std::string& text);

// Wide (UTF-16) text into Windows-1252 in a buffer of outSize bytes: one
// byte per character ('?' for one the code page cannot hold, a surrogate
// pair being one character), at most outSize - 1 of them, then a NUL; the
// text ends at its first NUL character. Answers 1 (nothing is written when
// outSize is 0).
int WideToAnsi(const char16_t* text, char* out, size_t outSize);
