// Numbers written out in model text files, read the way a formatted read
// of the C library reads them, but never in the process locale: blanks,
// tabs and line breaks first, then as many characters as still make a
// number; the first character that does not is left in the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A decimal real (sign, digits, fraction, exponent). False, the value
// untouched, when no digits come.
bool ScanReal(FILE* file, float& value);
// An integer with the C base prefixes ("0x" hexadecimal, a leading "0"
// octal), saturated to the int32 range. False, the value untouched, when
// no digits come.
bool ScanInt(FILE* file, int32_t& value);
// The decimal value of the leading numeric part of a token (sign, digits,
// for reals a fraction and an exponent), saturated to the int32 range for
// integers; 0 when the token has none (or is null).
int32_t LeadingInt(const char* text);
float LeadingReal(const char* text);
// The decimal real `text` holds as a whole (a leading '+' allowed); 0 when
// it is none or out of the range of a double.
float ParseDecimalReal(const std::string& text);
