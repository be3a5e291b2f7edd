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

// Trims XML white space from both ends.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    const char* ws = " \t\r\n";
    const size_t first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

int32_t UpAxisCode(const std::string& text) {
    if (text == "X_UP") return DAE_UP_X;
    if (text == "Z_UP") return DAE_UP_Z;
    return DAE_UP_Y;
}

bool IsElement(xmlTextReaderPtr reader, int depth, const char* localName) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT || xmlTextReaderDepth(reader) != depth)
        return false;
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name && std::strcmp(reinterpret_cast<const char*>(name), localName) == 0;
}

// Reads up to the root element and, when it is COLLADA, on through the
// first top-level <asset> for its <up_axis>. Stops at the first fault:
// the document's tail is assimp's to judge.
bool ReadRootAndUpAxis(xmlTextReaderPtr reader, int32_t& upAxis) {
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
    }
    if (status != 1 || !IsElement(reader, 0, "COLLADA")) return false;
    if (xmlTextReaderIsEmptyElement(reader) == 1) return true;
    // Top-level children, each read past whole, until the asset block.
    status = xmlTextReaderRead(reader);
    while (status == 1 && xmlTextReaderDepth(reader) >= 1) {
        if (IsElement(reader, 1, "asset")) {
            while ((status = xmlTextReaderRead(reader)) == 1 && xmlTextReaderDepth(reader) >= 2) {
                if (IsElement(reader, 2, "up_axis")) {
                    xmlChar* text = xmlTextReaderReadString(reader);
                    upAxis = UpAxisCode(Trimmed(reinterpret_cast<const char*>(text)));
                    xmlFree(text);
                    return true;
                }
            }
            return true;
        }
        status = xmlTextReaderNext(reader);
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
    const bool collada = ReadRootAndUpAxis(reader, document.upAxis);
    xmlFreeTextReader(reader);
    return collada;
}
