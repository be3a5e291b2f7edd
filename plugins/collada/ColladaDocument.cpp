#include "ColladaDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "meshes/formats/DaePlugin.h"

namespace {

bool ReadWholeFile(const char* path, std::string& bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // assimp takes the bytes with a 32-bit length.
    ok = size >= 0 && static_cast<unsigned long>(size) < UINT_MAX && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims XML white space from both ends.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    const auto first = std::find_if_not(s.begin(), s.end(), IsXmlSpace);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), IsXmlSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

int32_t UpAxisCode(const std::string& text) {
    if (text == "X_UP") return DAE_UP_X;
    if (text == "Z_UP") return DAE_UP_Z;
    return DAE_UP_Y;
}

// Whole numbers, each with an optional sign, between XML white space.
bool IsIndexList(const char* text) {
    for (const char* c = text ? text : ""; *c;) {
        if (IsXmlSpace(*c)) {
            ++c;
            continue;
        }
        if (*c == '+' || *c == '-') ++c;
        if (*c < '0' || *c > '9') return false;
        while (*c >= '0' && *c <= '9') ++c;
        if (*c && !IsXmlSpace(*c)) return false;
    }
    return true;
}

bool NameIs(xmlTextReaderPtr reader, const char* localName) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name && std::strcmp(reinterpret_cast<const char*>(name), localName) == 0;
}

// The text of the element the reader is on.
std::string ElementText(xmlTextReaderPtr reader) {
    xmlChar* text = xmlTextReaderReadString(reader);
    std::string s = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return s;
}

// Reads to the root element; when it is COLLADA, on through the document
// for the first <asset><up_axis> and for index lists assimp cannot read.
// A fault in the XML ends the scan and nothing more: the document's tail
// is assimp's to judge, and assimp takes some documents that libxml2
// refuses (wrongly declared encodings, for one).
bool Scan(xmlTextReaderPtr reader, ColladaDocument& document) {
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
    }
    if (status != 1 || !NameIs(reader, "COLLADA")) return false;
    bool inAsset = false;
    bool upAxisSeen = false;
    while (xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        if (depth == 1 && NameIs(reader, "asset")) {
            inAsset = type == XML_READER_TYPE_ELEMENT && !xmlTextReaderIsEmptyElement(reader);
            continue;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        if (inAsset && depth == 2 && !upAxisSeen && NameIs(reader, "up_axis")) {
            document.upAxis = UpAxisCode(Trimmed(ElementText(reader).c_str()));
            upAxisSeen = true;
        } else if ((NameIs(reader, "p") || NameIs(reader, "h")) && !IsIndexList(ElementText(reader).c_str())) {
            document.readable = false;
            break;
        }
    }
    return true;
}

void IgnoreXmlError(void*, xmlErrorPtr) {}

}  // namespace

bool ReadColladaDocument(const char* path, ColladaDocument& document) {
    if (!path || !ReadWholeFile(path, document.bytes)) return false;
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);
    // No network, no external entities or DTDs: only the bytes given.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(document.bytes.data(), static_cast<int>(std::min<size_t>(document.bytes.size(), INT_MAX)),
                           nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader) return false;
    xmlTextReaderSetStructuredErrorHandler(reader, IgnoreXmlError, nullptr);
    document.upAxis = DAE_UP_Y;
    document.readable = true;
    const bool collada = Scan(reader, document);
    xmlFreeTextReader(reader);
    return collada;
}
