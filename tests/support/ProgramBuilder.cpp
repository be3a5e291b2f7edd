/*
 * Collects instructions, tables and line entries for a test program, then turns them into a
 * VmProgram or a complete bytecode file. Emit and EmitMode store each instruction as operands laid
 * out in the field order that the mode's VmModeInfo gives. EncodeCode turns those operands into
 * bytes and resolves label operands only at that point, so a label may be bound after it is used.
 * BuildUnchecked feeds the bytes back through VmReadInstruction, and Build also runs the program's
 * Validate. WriteFile writes the same tables behind a zero-filled header, then patches the header
 * with the offsets and counts it recorded, which Layout reports afterwards.
 */
#include "support/ProgramBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vm/VmBytecode.h"
#include "vm/VmBytecodeFile.h"

namespace qemtest {

// Operand helpers only fill an Opnd; nothing is checked until Emit matches their kinds against a
// mode.
Opnd L(int32_t k) {
    Opnd o;
    o.kind = Opnd::Local;
    o.n = k;
    return o;
}

Opnd G(int32_t k) {
    Opnd o;
    o.kind = Opnd::Global;
    o.n = k;
    return o;
}

Opnd I(int32_t n) {
    Opnd o;
    o.kind = Opnd::Immediate;
    o.n = n;
    return o;
}

// An immediate whose number stays 0; Resolve replaces it with the label's bound instruction index
// when the code is encoded.
Opnd At(Label label) {
    Opnd o;
    o.kind = Opnd::Immediate;
    o.label = label.id;
    return o;
}

Opnd VValue(const CVmValue& v) {
    Opnd o;
    o.kind = Opnd::Value;
    o.value = v;
    return o;
}

Opnd VInt(int32_t n) {
    CVmValue v;
    v.SetInteger(n);
    return VValue(v);
}

Opnd VReal(float f) {
    CVmValue v;
    v.SetReal(f);
    return VValue(v);
}

Opnd VStr(const char* s) {
    CVmValue v;
    v.SetString(s);
    return VValue(v);
}

Opnd VFloats(const std::vector<float>& values) {
    CVmValue v;
    v.SetVector(values.data(), static_cast<int32_t>(values.size()));
    return VValue(v);
}

Opnd VBool(bool b) {
    CVmValue v;
    v.SetBool(b);
    return VValue(v);
}

// A value typed VmRifStr that carries the given constantIndex in asInt, for example an index that
// Constant returned.
Opnd VRifStr(int32_t constantIndex) {
    CVmValue v;
    v.SetType(VmValueType::VmRifStr);
    v.asInt = constantIndex;
    return VValue(v);
}

Opnd VRifVec(int32_t constantIndex) {
    CVmValue v;
    v.SetType(VmValueType::VmRifVec);
    v.asInt = constantIndex;
    return VValue(v);
}

ProgramBuilder::ProgramBuilder() = default;

namespace {

// Whether an operand given to Emit fits a mode's operand kind.
bool Fits(const Opnd& o, VmOperandKind kind) {
    // Temp1 and Temp2 take immediates. Every kind in the default branch, Keep and Null among them,
    // accepts only a None operand, so leaving an operand out is how a mode with such a slot gets
    // chosen.
    switch (kind) {
    case VmOperandKind::Local:
        return o.kind == Opnd::Local;
    case VmOperandKind::Global:
        return o.kind == Opnd::Global;
    case VmOperandKind::Value:
        return o.kind == Opnd::Value;
    case VmOperandKind::Temp1:
    case VmOperandKind::Temp2:
        return o.kind == Opnd::Immediate;
    default:
        return o.kind == Opnd::None;
    }
}

// Big-endian, keeping only the low 16 bits: 70000 (0x11170) is written as 0x11 0x70, and -2 as
// 0xFF 0xFE.
void PutInt16(std::vector<uint8_t>& out, int32_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
}

// Big-endian, most significant byte first: 0x01020304 becomes 01 02 03 04.
void PutInt32(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
}

}  // namespace

int ProgramBuilder::EmitMode(int opcode, int mode, const Opnd& a, const Opnd& b, const Opnd& t) {
    const VmModeInfo* info = VmModeInfoOf(mode);
    // A forced mode must be one that VmModeInfoOf has an entry for.
    if (!info) throw std::logic_error("mode without a routine");
    const Opnd* operands[3] = {&a, &b, &t};
    Instruction in;
    in.opcode = opcode;
    in.mode = mode;
    // Fields in file order: find which operand owns each field's position.
    for (int f = 0; f < info->fieldCount; ++f) {
        const VmField& field = info->fields[f];
        // When more than one operand matches a position, the last one wins. A field that no
        // operand owns gets a default Opnd, which encodes as 0 or as a default value.
        const Opnd* owner = nullptr;
        for (int k = 0; k < 3; ++k)
            if (info->position[k] == field.position && info->kind[k] != VmOperandKind::Keep &&
                info->kind[k] != VmOperandKind::Null)
                owner = operands[k];
        in.fields.push_back(owner ? *owner : Opnd());
    }
    m_code.push_back(in);
    // Here() already counts the new instruction, so one less is its index.
    return Here() - 1;
}

int ProgramBuilder::Emit(int opcode, const Opnd& a, const Opnd& b, const Opnd& t) {
    // Modes are tried in index order, and the first whose three operand kinds fit is used. When
    // several fit, the lowest-numbered one wins, and EmitMode is needed to reach the others.
    for (int mode = 0; mode < kVmModeCount; ++mode) {
        const VmModeInfo* info = VmModeInfoOf(mode);
        if (Fits(a, info->kind[0]) && Fits(b, info->kind[1]) && Fits(t, info->kind[2]))
            return EmitMode(opcode, mode, a, b, t);
    }
    throw std::logic_error("no addressing mode has these operand kinds");
}

int ProgramBuilder::EmitRaw(int opcode, int mode, const std::vector<uint8_t>& operandBytes) {
    Instruction in;
    in.opcode = opcode;
    in.mode = mode;
    // EncodeCode copies these bytes verbatim with no check against the mode, so tests can write
    // instructions the decoder rejects.
    in.raw = operandBytes;
    in.isRaw = true;
    m_code.push_back(in);
    return Here() - 1;
}

Label ProgramBuilder::NewLabel() {
    // -1 marks a label that is not yet bound; Resolve refuses it.
    m_labels.push_back(-1);
    return Label{static_cast<int>(m_labels.size()) - 1};
}

// Binds the label to the index of the next instruction emitted, and binding again moves it. at()
// throws for an id not made by NewLabel, including the default -1, which the cast turns into a
// huge index.
void ProgramBuilder::Bind(Label label) { m_labels.at(static_cast<size_t>(label.id)) = Here(); }

int32_t ProgramBuilder::Resolve(const Opnd& o) const {
    // A label takes precedence over n, so an operand made by At always resolves to the bound
    // index.
    if (o.label >= 0) {
        const int at = m_labels.at(static_cast<size_t>(o.label));
        if (at < 0) throw std::logic_error("label used but never bound");
        return at;
    }
    return o.n;
}

void ProgramBuilder::CallScript(const std::string& function, const std::vector<Opnd>& args, const Opnd& target) {
    // Arguments are pushed in reverse, so the first argument is pushed last.
    for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
    // The start is looked up now rather than at encode time, so the callee must already be
    // declared with Function.
    const int start = FunctionStart(function);
    Emit(OP_CALL, I(start));
    // The result is taken off first, either into target or dropped by a one-value pop, and then
    // all arguments go in a single pop. With no arguments, no second pop is emitted.
    if (target.kind == Opnd::None)
        Emit(OP_POP, I(1));
    else
        Emit(OP_POP_INTO, target);
    if (!args.empty()) Emit(OP_POP, I(static_cast<int32_t>(args.size())));
}

void ProgramBuilder::CallNative(const std::string& name, const std::vector<Opnd>& args, const Opnd& target) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
    // The native's name index goes in the first operand and the argument count in the third, as an
    // immediate. The second stays None, so Emit must find a mode whose second slot takes no
    // operand.
    Emit(OP_CALL_NATIVE, I(Native(name)), None(), I(static_cast<int32_t>(args.size())));
    if (target.kind == Opnd::None)
        Emit(OP_POP, I(1));
    else
        Emit(OP_POP_INTO, target);
    if (!args.empty()) Emit(OP_POP, I(static_cast<int32_t>(args.size())));
}

void ProgramBuilder::CallMethod(const Opnd& object, const std::string& method, const std::vector<Opnd>& args,
                                const Opnd& target) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) Push(*it);
    // Same shape as CallNative, with the object as first operand and the method-name index second.
    Emit(OP_METHOD_CALL, object, I(MethodName(method)), I(static_cast<int32_t>(args.size())));
    if (target.kind == Opnd::None)
        Emit(OP_POP, I(1));
    else
        Emit(OP_POP_INTO, target);
    if (!args.empty()) Emit(OP_POP, I(static_cast<int32_t>(args.size())));
}

void ProgramBuilder::Return(const Opnd& v) {
    // With no value the mode number is given directly instead of being searched for by Emit.
    if (v.kind == Opnd::None)
        EmitMode(OP_RETURN, 57);
    else
        Emit(OP_RETURN, v);
}

void ProgramBuilder::Function(const std::string& name, int16_t params) {
    // Records the function as starting at the next instruction, so Function must be called before
    // its body is emitted. Duplicate names are kept, and FunctionStart returns the first one.
    VmFunctionRecord f;
    f.name = name;
    f.start = Here();
    f.paramCount = params;
    m_functions.push_back(f);
}

int ProgramBuilder::FunctionStart(const std::string& name) const {
    for (const VmFunctionRecord& f : m_functions)
        if (f.name == name) return f.start;
    throw std::logic_error("unknown function " + name);
}

int ProgramBuilder::Native(const std::string& name) {
    // Linear search, so a repeated name returns its existing index and only new names grow the
    // table; the first name gets 0.
    for (size_t i = 0; i < m_natives.size(); ++i)
        if (m_natives[i] == name) return static_cast<int>(i);
    m_natives.push_back(name);
    return static_cast<int>(m_natives.size()) - 1;
}

int ProgramBuilder::MethodName(const std::string& name) {
    for (size_t i = 0; i < m_methods.size(); ++i)
        if (m_methods[i] == name) return static_cast<int>(i);
    m_methods.push_back(name);
    return static_cast<int>(m_methods.size()) - 1;
}

int ProgramBuilder::Constant(const CVmValue& v) {
    // Unlike Native and MethodName, constants are not deduplicated: each call appends and returns
    // a new index.
    m_constants.push_back(v);
    return static_cast<int>(m_constants.size()) - 1;
}

// Post-increment: the first call returns 0 and leaves the count at 1.
int ProgramBuilder::AddGlobal() { return m_globalCount++; }

void ProgramBuilder::Named(const std::string& name, const CVmValue& v) {
    VmNamedValue nv;
    nv.name = name;
    nv.value = v;
    m_named.push_back(std::move(nv));
}

void ProgramBuilder::Line(int line, int third) {
    // Entries keep call order, each paired with the instruction index at that moment; thirds stay
    // parallel by position.
    m_lines.push_back({Here(), line});
    m_lineThirds.push_back(third);
}

VmClassDeclaration& ProgramBuilder::DeclareClass(const std::string& name) {
    // The returned reference points into m_classes and stays valid only until the next
    // DeclareClass, which may reallocate the vector.
    m_classes.emplace_back();
    m_classes.back().name = name;
    return m_classes.back();
}

std::vector<uint8_t> ProgramBuilder::EncodeCode() {
    std::vector<uint8_t> out;
    for (const Instruction& in : m_code) {
        // Each instruction begins with its opcode byte and mode byte, both truncated to 8 bits.
        out.push_back(static_cast<uint8_t>(in.opcode));
        out.push_back(static_cast<uint8_t>(in.mode));
        if (in.isRaw) {
            out.insert(out.end(), in.raw.begin(), in.raw.end());
            continue;
        }
        // Field order and widths come from the mode's table, matching how EmitMode stored the
        // fields. Resolving a label that is still unbound throws here.
        const VmModeInfo* info = VmModeInfoOf(in.mode);
        for (int f = 0; f < info->fieldCount; ++f) {
            const Opnd& o = in.fields[static_cast<size_t>(f)];
            switch (info->fields[f].type) {
            case VmFieldType::Int16:
                PutInt16(out, Resolve(o));
                break;
            case VmFieldType::Int32:
                PutInt32(out, Resolve(o));
                break;
            case VmFieldType::Value: {
                ByteWriter w(out);
                o.value.WriteTo(w);
                break;
            }
            }
        }
    }
    return out;
}

std::shared_ptr<VmProgram> ProgramBuilder::BuildUnchecked() {
    auto p = std::make_shared<VmProgram>();
    // The tables are copied, so the builder can keep adding after a build; SortFunctions is
    // applied to the copy only.
    p->functions = m_functions;
    p->SortFunctions();
    p->nativeNames = m_natives;
    p->values = m_constants;
    p->constantCount = m_constants.size();
    p->methodNames = m_methods;
    p->globals.resize(static_cast<size_t>(m_globalCount));
    p->namedValues = m_named;
    p->classes = m_classes;
    p->imports = m_imports;
    p->hasLineTable = !m_lines.empty();
    // Line entries and thirds are narrowed to 16 bits. An entry without a third, which can only
    // happen when m_lines is filled directly, gets 0.
    for (size_t i = 0; i < m_lines.size(); ++i)
        p->lines.push_back({static_cast<uint16_t>(m_lines[i].first), static_cast<uint16_t>(m_lines[i].second),
                            static_cast<uint16_t>(i < m_lineThirds.size() ? m_lineThirds[i] : 0)});
    // The code is encoded and then read back by the machine's decoder, one instruction per entry
    // in m_code, so the built program holds exactly what the decoder makes of those bytes.
    const std::vector<uint8_t> bytes = EncodeCode();
    ByteReader in(bytes);
    p->code.resize(m_code.size());
    m_error.clear();
    for (VmInstruction& instruction : p->code) {
        if (!VmReadInstruction(in, instruction, *p, m_error)) {
            // A failure with no message is reported as truncation, so a null result always comes
            // with a reason in LastError.
            if (m_error.empty()) m_error = "an instruction is truncated";
            return nullptr;
        }
    }
    return p;
}

std::shared_ptr<VmProgram> ProgramBuilder::Build() {
    std::shared_ptr<VmProgram> p = BuildUnchecked();
    if (!p) return nullptr;
    // An empty string from Validate means the program is accepted; any other text is kept as the
    // error and the program is dropped.
    m_error = p->Validate();
    return m_error.empty() ? p : nullptr;
}

// Same byte order as the encoder, but it overwrites in place; at() throws when the offset runs
// past the bytes.
void PatchInt16(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    const uint16_t u = static_cast<uint16_t>(value);
    bytes.at(offset) = static_cast<uint8_t>(u >> 8);
    bytes.at(offset + 1) = static_cast<uint8_t>(u);
}

void PatchInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(u >> (24 - 8 * i));
}

namespace {

// A function record is the name as PutString writes it, then the 32-bit start and the 16-bit
// parameter count.
void WriteFunctionRecord(ByteWriter& w, const std::string& name, int32_t start, int16_t params) {
    w.PutString(name.data(), static_cast<int32_t>(name.size()));
    w.PutInt32(start);
    w.PutInt16(params);
}

void WriteString(ByteWriter& w, const std::string& s) { w.PutString(s.data(), static_cast<int32_t>(s.size())); }

}  // namespace

// Sections follow the header in the order the compiler writes them; the
// loader reaches each one by its offset.
std::vector<uint8_t> ProgramBuilder::WriteFile(const FileOptions& options) {
    // The header is zero-filled to its full size first, and the shorter header is used without
    // marker. Sections are appended behind it, and the header is patched last, once every offset
    // is known.
    std::vector<uint8_t> out(options.marker ? kVmExtendedHeaderSize : kVmHeaderSize, 0);
    ByteWriter w(out);
    // Offsets are stored in the builder so that Layout can show tests where each section starts.
    FileLayout& at = m_layout;

    at.functions = w.Size();
    std::vector<VmFunctionRecord> functions = m_functions;
    // Sorting by name is stable, so functions with equal names keep their declared order; only the
    // written table is sorted, not m_functions.
    if (options.sortFunctions)
        std::stable_sort(functions.begin(), functions.end(),
                         [](const VmFunctionRecord& a, const VmFunctionRecord& b) { return a.name < b.name; });
    for (const VmFunctionRecord& f : functions) WriteFunctionRecord(w, f.name, f.start, f.paramCount);

    at.natives = w.Size();
    for (const std::string& n : m_natives) WriteString(w, n);

    at.constants = w.Size();
    for (const CVmValue& v : m_constants) v.WriteTo(w);

    at.methods = w.Size();
    for (const std::string& n : m_methods) WriteString(w, n);

    at.named = w.Size();
    for (const VmNamedValue& nv : m_named) {
        WriteString(w, nv.name);
        nv.value.WriteTo(w);
    }

    at.classes = w.Size();
    // Each class is written as its name, member count and names, constructor and destructor words,
    // method count and records, then base count and indexes.
    for (const VmClassDeclaration& c : m_classes) {
        WriteString(w, c.name);
        w.PutInt32(static_cast<int32_t>(c.members.size()));
        for (const std::string& m : c.members) WriteString(w, m);
        w.PutInt32(c.constructor);
        w.PutInt32(c.destructor);
        w.PutInt32(static_cast<int32_t>(c.methods.size()));
        for (const VmClassMethodDecl& m : c.methods) WriteFunctionRecord(w, m.name, m.start, m.paramCount);
        w.PutInt32(static_cast<int32_t>(c.bases.size()));
        for (int32_t b : c.bases) {
            // Base-class indexes are the file's one little-endian field.
            const uint32_t u = static_cast<uint32_t>(b);
            for (int shift = 0; shift < 32; shift += 8) w.PutByte(static_cast<uint8_t>(u >> shift));
        }
    }
    at.fallbacks = w.Size();
    // There is one fallback word per class, in class order, and only with the marker; without it
    // the fallbacks offset equals the imports offset.
    if (options.marker)
        for (const VmClassDeclaration& c : m_classes) w.PutInt32(c.fallback);

    // The imported modules start after the fallback words, even when there
    // are none: the loader reads fallback words only before that offset.
    at.imports = w.Size();
    if (options.marker)
        for (const std::string& path : m_imports) WriteString(w, path);

    at.lines = w.Size();
    // The table is a flag word for the third column, the entry count, then an instruction delta
    // and a line for each entry. Entries at instructions 0, 5 and 12 give deltas 0, 5 and 7. The
    // third column follows after all the pairs.
    if (!m_lines.empty()) {
        w.PutInt32(options.thirdLineColumn ? 1 : 0);
        w.PutInt32(static_cast<int32_t>(m_lines.size()));
        int previous = 0;
        for (const auto& l : m_lines) {
            w.PutInt16(static_cast<int16_t>(l.first - previous));
            w.PutInt16(static_cast<int16_t>(l.second));
            previous = l.first;
        }
        if (options.thirdLineColumn)
            for (size_t i = 0; i < m_lines.size(); ++i)
                w.PutInt16(static_cast<int16_t>(i < m_lineThirds.size() ? m_lineThirds[i] : 0));
    }

    // Code is the last section, so its end gives at.size.
    at.code = w.Size();
    const std::vector<uint8_t> code = EncodeCode();
    w.PutBytes(code.data(), code.size());
    at.size = w.Size();

    std::memcpy(out.data(), kVmBytecodeMagic, kVmMagicSize);
    // The three version numbers go at offsets 14, 16 and 18.
    for (int i = 0; i < 3; ++i) PatchInt16(out, 14 + 2 * static_cast<size_t>(i), options.version[i]);
    // Header words are in loader order. The second word is the instruction count. The function
    // count is taken from the written table. When there is no line table, the lines offset and its
    // flag are both 0.
    const int32_t words[] = {static_cast<int32_t>(at.code),      Here(),
                             static_cast<int32_t>(at.constants), static_cast<int32_t>(m_constants.size()),
                             static_cast<int32_t>(at.methods),   static_cast<int32_t>(m_methods.size()),
                             static_cast<int32_t>(at.functions), static_cast<int32_t>(functions.size()),
                             static_cast<int32_t>(at.natives),   static_cast<int32_t>(m_natives.size()),
                             m_globalCount,
                             static_cast<int32_t>(at.named),     static_cast<int32_t>(m_named.size()),
                             m_lines.empty() ? 0 : static_cast<int32_t>(at.lines),
                             m_lines.empty() ? 0 : 1,
                             static_cast<int32_t>(at.classes),   static_cast<int32_t>(m_classes.size())};
    // The 17 words take offsets 28 to 95, so the marker at 96 comes right after them.
    size_t offset = 28;  // W2, after the version and the unused W0 and W1
    for (int32_t v : words) {
        PatchInt32(out, offset, v);
        offset += 4;
    }
    if (options.marker) {
        std::memcpy(out.data() + 96, kVmHeaderMarker, kVmMarkerSize);
        // The import offset and count follow the marker, at 106 and 110.
        PatchInt32(out, 106, static_cast<int32_t>(at.imports));
        PatchInt32(out, 110, static_cast<int32_t>(m_imports.size()));
    }
    return out;
}

}  // namespace qemtest
