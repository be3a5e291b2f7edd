/*
 * Reads the engine's settings from an HTML page by scanning it for an OBJECT tag whose CLASSID is
 * kEngineClassId. HtmlNextToken splits the stream into words, quoted strings and single '=' or '>'
 * tokens, and drops comments. HtmlParseObject runs a state machine over those tokens: it takes the
 * tag's attributes, then NAME/VALUE pairs from its PARAM tags, into the HtmlSettings fields. The
 * file in HtmlSettings is opened by the caller or by ReadHtmlSettings, and stays open until
 * CloseHtmlSettings.
 */
#include "HtmlSettings.h"

#include <cstring>

#include "platform/FileSystem.h"

const char* const kEngineClassId = "CLSID:3A41C7E0-9B2D-4F6A-8C15-2E7D90B4A6F3";

namespace {

// Longer tokens are cut to this many characters; the rest of the token is still read and dropped.
constexpr size_t kMaxToken = 255;

// Skips a comment up to "-->", matched character by character.
void SkipComment(FILE* file) {
    static const char kClose[] = "-->";
    // matched counts the characters of "-->" seen in a row, and any other character starts the
    // count again.
    int matched = 0;
    int c;
    while (matched < 3 && (c = std::fgetc(file)) != EOF) matched = c == kClose[matched] ? matched + 1 : 0;
}

}  // namespace

bool HtmlNextToken(FILE* file, std::string& token) {
    token.clear();
    for (;;) {
        const int c = std::fgetc(file);
        // At the end of the file a token read so far is still returned; the answer is false only
        // when nothing was read.
        if (c == EOF) return !token.empty();
        if (c <= ' ') {
            if (!token.empty()) return true;
            continue;
        }
        if (c == '"') {
            // A quoted token runs to the next quote; blanks inside stay.
            int q;
            while ((q = std::fgetc(file)) != EOF && q != '"')
                if (token.size() < kMaxToken) token += static_cast<char>(q);
            // An empty quoted string answers true with an empty token.
            return true;
        }
        // '=' and '>' stand alone. In width=640> the word ends at '=', which is pushed back, so
        // the tokens are "width", "=", "640", ">".
        if (c == '=' || c == '>') {
            if (token.empty()) {
                token += static_cast<char>(c);
                return true;
            }
            std::ungetc(c, file);
            return true;
        }
        if (token.size() < kMaxToken) token += static_cast<char>(c);
        // A comment is noticed only when "<!--" starts a token.
        if (token == "<!--") {
            SkipComment(file);
            token.clear();
        }
    }
}

bool HtmlReadValue(FILE* file, std::string& value) {
    std::string t;
    // A missing '=' fails, but a missing value after it still succeeds with an empty value.
    if (!HtmlNextToken(file, t) || t != "=") return false;
    HtmlNextToken(file, value);
    return true;
}

void HtmlParseObject(HtmlSettings& s) {
    // Outside looks for "<OBJECT", InObjectTag reads its attributes up to '>', InObject waits for
    // "<PARAM", and InParam reads one PARAM tag.
    enum { Outside, InObjectTag, InObject, InParam } state = Outside;
    std::string* selected = nullptr;  // the field the last recognised NAME chose
    std::string token;
    while (HtmlNextToken(s.file, token)) {
        if (state == Outside) {
            if (SameIgnoringCase(token, "<OBJECT")) state = InObjectTag;
            continue;
        }
        if (state == InObjectTag) {
            if (token == ">") {
                state = InObject;
                continue;
            }
            std::string* field = SameIgnoringCase(token, "CLASSID") ? &s.classId
                                 : SameIgnoringCase(token, "width") ? &s.width
                                 : SameIgnoringCase(token, "height") ? &s.height
                                 : SameIgnoringCase(token, "ID") ? &s.id
                                                                 : nullptr;
            if (field) {
                std::string value;
                if (!HtmlReadValue(s.file, value)) {
                    state = Outside;
                    continue;
                }
                *field = value;
                // An object of another class is dropped, and the search goes on for the next
                // "<OBJECT".
                if (field == &s.classId && !SameIgnoringCase(value, kEngineClassId)) {
                    s.classId.clear();
                    state = Outside;
                }
                continue;
            }
            // Any other token is tested as inside the object.
        }
        // An unknown attribute token also reaches this test, so "<PARAM" is looked for from the
        // object tag on.
        if (state == InObjectTag || state == InObject) {
            if (token == "</OBJECT") return;
            if (SameIgnoringCase(token, "<PARAM")) state = InParam;
            continue;
        }
        // In a PARAM tag.
        if (token == ">") {
            state = InObject;
        } else if (token == "</OBJECT") {
            return;
        } else if (SameIgnoringCase(token, "NAME")) {
            std::string name;
            if (!HtmlReadValue(s.file, name)) {
                state = InObject;
                continue;
            }
            std::string* field = SameIgnoringCase(name, "ScriptName")        ? &s.scriptName
                                 : SameIgnoringCase(name, "EngineParam")     ? &s.engineParam
                                 : SameIgnoringCase(name, "EngineVersion")   ? &s.engineVersion
                                 : SameIgnoringCase(name, "BackgroundColor") ? &s.backgroundColor
                                 : SameIgnoringCase(name, "UserParam")       ? &s.userParam
                                                                             : nullptr;
            // An unknown NAME leaves the tag, so its VALUE is not read.
            if (field)
                selected = field;
            else
                state = InObject;
        } else if (SameIgnoringCase(token, "VALUE")) {
            std::string value;
            if (!HtmlReadValue(s.file, value)) {
                state = InObject;
                continue;
            }
            // A VALUE goes into the field that the NAME before it chose.
            if (selected) *selected = value;
        }
    }
}

bool ReadHtmlSettings(const std::string& pagePath, HtmlSettings& settings) {
    // The settings are reset first. The file stays open for CloseHtmlSettings, even when no object
    // is found.
    settings = HtmlSettings();
    settings.pagePath = pagePath;
    settings.file = OpenRegularStdioFile(pagePath);
    if (!settings.file) return false;
    HtmlParseObject(settings);
    return true;
}

void CloseHtmlSettings(HtmlSettings& settings) {
    // It can be called again, because the pointer is cleared.
    if (settings.file) std::fclose(settings.file);
    settings.file = nullptr;
}
