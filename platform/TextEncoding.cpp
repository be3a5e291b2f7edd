/*
 * Converts text between the Windows-1252 code page and UTF-8, narrows UTF-16 text to that code
 * page, and escapes control bytes for display. Bytes 0x80 to 0x9F go through the table and every
 * other byte is its own code point. Ill-formed UTF-8 bytes pass through unchanged, and code points
 * the code page lacks become '?'.
 */
#include "platform/TextEncoding.h"

#include <cstddef>
#include <cstdint>

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1. Undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their value.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes at most three bytes, which is enough for every value Cp1252ToUtf8 passes (the largest is
// 0x2122); for example 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code points outside the table's range fall to a linear search of the table, so 0x2122 becomes
// 0x80 + 25 = 0x99, and an undefined byte such as 0x81 maps back to itself.
char Cp1252Byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length, or
// 0 when the bytes there are not one.
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t min;
    // Leads C0, C1 and F5 to FF are refused here, since they would only start overlong or
    // out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of the text
    // is never read past it.
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values above
    // 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b);
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        uint32_t cp;
        const size_t length = DecodeUtf8(text, i, cp);
        // An invalid byte is copied as it is, so text that is already in the code page survives
        // the conversion.
        if (length == 0) {
            out += text[i++];
        } else {
            out += Cp1252Byte(cp);
            i += length;
        }
    }
    return out;
}

int WideToAnsi(const char16_t* text, char* out, size_t outSize) {
    if (!out || outSize == 0) return 1;
    size_t written = 0;
    // Stopping at written + 1 keeps room for the terminator; null text yields an empty string.
    for (size_t i = 0; text && text[i] && written + 1 < outSize; ++i) {
        uint32_t c = text[i];
        // Reading text[i + 1] stays inside the string, since text[i] is not the terminator.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // The 0xFFFD this gives, like any joined pair above 0xFFFF, becomes '?' in Cp1252Byte.
            c = 0xFFFD;  // a lone half of a pair
        }
        out[written++] = Cp1252Byte(c);
    }
    out[written] = '\0';
    return 1;
}

std::string PrintableName(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        // Only control bytes and DEL are escaped; 0x1B becomes "\x1B", while bytes from 0x80 up
        // pass through.
        if (c >= 32 && c != 127) {
            out += byte;
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}
