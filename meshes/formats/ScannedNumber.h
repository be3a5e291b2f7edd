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
// The decimal real `text` holds as a whole (a leading '+' allowed); 0 when
// it is none or out of the range of a double.
float ParseDecimalReal(const std::string& text);
// The leading decimal integer of a token (sign and digits, saturated to the
// int32 range), or its leading decimal real (sign, digits, fraction,
// exponent); 0 when the token does not start with one. Trailing characters
// are ignored, as atoi and atof ignore them, but never in the process
// locale.
int32_t LeadingInt(const char* text);
float LeadingReal(const char* text);
