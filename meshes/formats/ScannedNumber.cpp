#include "meshes/formats/ScannedNumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

namespace {

// Digits kept of one number; longer runs are consumed but not kept.
constexpr size_t kNumberDigits = 400;

// One byte; a load reads its file on one thread, so the stream's lock is
// not taken for every byte.
inline int Get(FILE* file) { return getc_unlocked(file); }

// The longest prefix of `text` that is a decimal number (sign, digits, a
// fraction, an exponent with digits): its length, 0 when there is none.
size_t DecimalPrefix(const char* text, bool real) {
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (real && text[i] == '.') {
        ++i;
        while (std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (real && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        if (std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    return i;
}

}  // namespace

// A decimal real of the C locale; out of the range of a double, 0.
float ParseDecimalReal(const std::string& text) {
    const char* begin = text.c_str();
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, text.c_str() + text.size(), value);
    if (result.ec != std::errc()) return 0.0f;
    return static_cast<float>(value);
}

// Reads a number as a formatted read would: blanks first, then as many
// characters as still make a number; the first one that does not is left
// for the next read.
bool ScanReal(FILE* file, float& value) {
    int ch;
    do ch = Get(file);
    while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f');
    std::string text;
    auto take = [&]() {
        if (text.size() < kNumberDigits) text += static_cast<char>(ch);
        ch = Get(file);
    };
    if (ch == '+' || ch == '-') take();
    bool digits = false;
    while (ch != EOF && std::isdigit(ch)) take(), digits = true;
    if (ch == '.') {
        take();
        while (ch != EOF && std::isdigit(ch)) take(), digits = true;
    }
    if (digits && (ch == 'e' || ch == 'E')) {
        const std::string mantissa = text;
        take();
        if (ch == '+' || ch == '-') take();
        if (ch != EOF && std::isdigit(ch)) {
            while (ch != EOF && std::isdigit(ch)) take();
        } else {
            text = mantissa;  // the exponent's letters are used up
        }
    }
    if (ch != EOF) std::ungetc(ch, file);
    if (!digits) return false;
    value = ParseDecimalReal(text);
    return true;
}

bool ScanInt(FILE* file, int32_t& value) {
    int ch;
    do ch = Get(file);
    while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f');
    bool negative = false;
    if (ch == '+' || ch == '-') {
        negative = ch == '-';
        ch = Get(file);
    }
    int base = 10;
    bool digits = false;
    if (ch == '0') {
        digits = true;
        base = 8;
        ch = Get(file);
        if (ch == 'x' || ch == 'X') {
            base = 16;
            ch = Get(file);
        }
    }
    auto digitValue = [&](int c) {
        if (c == EOF) return -1;
        int d = -1;
        if (std::isdigit(c)) d = c - '0';
        else if (std::isalpha(c)) d = std::tolower(c) - 'a' + 10;
        return d < base ? d : -1;
    };
    int64_t magnitude = 0;
    for (int d; (d = digitValue(ch)) >= 0; ch = Get(file)) {
        digits = true;
        if (magnitude <= int64_t{INT32_MAX} + 1) magnitude = magnitude * base + d;
    }
    if (ch != EOF) std::ungetc(ch, file);
    if (!digits) return false;
    value = static_cast<int32_t>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
    return true;
}

int32_t LeadingInt(const char* text) {
    const size_t n = text ? DecimalPrefix(text, false) : 0;
    if (n == 0) return 0;
    int64_t value = 0;
    const bool negative = text[0] == '-';
    for (size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0; i < n; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) break;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

float LeadingReal(const char* text) {
    const size_t n = text ? DecimalPrefix(text, true) : 0;
    return n == 0 ? 0.0f : ParseDecimalReal(std::string(text, n));
}
