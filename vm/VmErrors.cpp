// Run-time errors and warnings: the prefixes, message ids, the type-mismatch
// report and the call-stack listing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VirtualMachine.h"
#include "platform/ScriptFile.h"

// The debugger's expression evaluation only flags the error: it neither stops the machine nor
// prints a line. Otherwise the run stops, and lineMode -1 adds the current line while any other
// value leaves it out. The stream is returned so the caller appends the message.
std::ostream& CVirtualMachine::Error(int32_t lineMode) {
    if (m_debugger && m_evaluating) {
        m_error = true;
        *m_out << "\nVirtualMachine ERROR while evaluating expression: ";
        return *m_out;
    }
    m_stop = true;
    m_error = true;
    *m_out << "\nVirtualMachine ERROR ";
    if (lineMode == -1)
        *m_out << "(line " << GetCurrentLine() << "): ";
    else
        *m_out << ": ";
    return *m_out;
}

// Warnings never set the error or stop flags; in quiet mode they go to m_nullStream and are
// dropped.
std::ostream& CVirtualMachine::Warning(int32_t lineMode) {
    if (m_quiet) return m_nullStream;
    *m_out << "\nVirtualMachine WARNING ";
    if (lineMode == -1)
        *m_out << "(line " << GetCurrentLine() << "): ";
    else
        *m_out << ": ";
    return *m_out;
}

// The text is built in the machine's m_message buffer, which the next call overwrites. An id with
// no text gives an empty message.
const char* CVirtualMachine::FormatMessage(int32_t id, va_list args) {
    const char* text = StringForId(id);
    if (!text) {
        m_message[0] = '\0';
        return m_message;
    }
    // vsnprintf cuts what does not fit and always terminates.
    std::vsnprintf(m_message, sizeof m_message, text, args);
    return m_message;
}

void CVirtualMachine::ErrorMsg(int32_t id, ...) {
    va_list args;
    va_start(args, id);
    const char* text = FormatMessage(id, args);
    va_end(args);
    // The text was already formatted into m_message, so ending the argument list first is
    // harmless.
    Error(-1) << text;
}

void CVirtualMachine::WarningMsg(int32_t id, ...) {
    // Returning before formatting skips the work when nothing would be shown.
    if (m_quiet) return;
    va_list args;
    va_start(args, id);
    const char* text = FormatMessage(id, args);
    va_end(args);
    Warning(-1) << text;
}

namespace {

// The stream has no buffer, so writes to it only set its error state and are discarded.
std::ostream& DiscardStream() {
    static std::ostream discard(nullptr);
    return discard;
}

void WriteValueLine(std::ostream& os, const char* head, const CVmValue* v) {
    os << head << v;
    if (v && v->IsVoid()) os << " (Variable is unitialized)";
}

// A null value is named "Void" rather than dereferenced.
const char* TypeNameOf(const CVmValue* v) { return v ? VmTypeName(v->type) : "Void"; }

}  // namespace

// The error is prefixed with the running call's name, or "***" when there is none. Without a
// current machine the text goes nowhere.
std::ostream& VmErrorStream() {
    CVirtualMachine* vm = g_currentVM;
    if (!vm) return DiscardStream();
    std::ostream& os = vm->Error(-1);
    os << (vm->RunningCallName() ? vm->RunningCallName() : "***") << ": ";
    return os;
}

void VmErrorMsg(int32_t id, ...) {
    CVirtualMachine* vm = g_currentVM;
    if (!vm) return;
    va_list args;
    va_start(args, id);
    const std::string text = vm->FormatMessage(id, args);
    va_end(args);
    VmErrorStream() << text;
}

// A given registration reports through its own warning stream; otherwise the machine's warning
// with the line is used.
void VmWarningMsg(CVmRegisterClass* registration, int32_t id, ...) {
    CVirtualMachine* vm = g_currentVM;
    if (!vm || vm->IsQuiet()) return;
    va_list args;
    va_start(args, id);
    const std::string text = vm->FormatMessage(id, args);
    va_end(args);
    if (registration)
        registration->WarningStream() << text;
    else
        vm->Warning(-1) << text;
}

// This only formats; nothing is reported and no error flag is set.
std::string VmMessageText(CVirtualMachine& vm, int32_t id, ...) {
    va_list args;
    va_start(args, id);
    const std::string text = vm.FormatMessage(id, args);
    va_end(args);
    return text;
}

// Opened and NotFound pass silently. OutsideFolder passes with a warning (unless quiet) and counts
// as a missing file. Every other status is an error and returns false.
bool VmReportUnreadFile(const ScriptFile& file) {
    switch (file.GetStatus()) {
    case ScriptFile::Opened:
    case ScriptFile::NotFound:
        return true;
    case ScriptFile::OutsideFolder:
        if (CVirtualMachine* vm = g_currentVM; vm && !vm->IsQuiet())
            vm->Warning(-1) << (vm->RunningCallName() ? vm->RunningCallName() : "***") << ": " << file.Reason()
                            << "; it is taken for a missing file.";
        return true;
    default:
        VmErrorStream() << "Cannot read the file: " << file.Reason() << ".";
        return false;
    }
}

void CVirtualMachine::ReportTypeMismatch(const CVmValue* a, const CVmValue* b, const CVmValue* t) {
    // An ip outside the code gives opcode -1, so m_code is never read out of range.
    const int opcode = (m_currentIp >= 0 && m_currentIp < m_codeCount) ? m_code[m_currentIp].opcode : -1;
    std::ostream& os = Error(-1);
    os << "Valid operation but uncompatible data types:\n\t";
    const char* label = VmOpcodeInfoOf(opcode).label;

    const CVmValue* v1 = nullptr;
    const CVmValue* v2 = nullptr;
    // For arithmetic opcodes, an odd opcode pairs a with t and an even one pairs a with b.
    if (opcode >= OP_ADD_TO && opcode <= OP_POW) {
        v1 = a;
        v2 = (opcode % 2 == 1) ? t : b;
    } else if ((opcode >= OP_JUMP_EQ && opcode <= OP_JUMP_GE) || opcode == OP_INDEX_READ) {
        v1 = a;
        v2 = b;
    } else if (opcode == OP_INDEX_WRITE) {
        v1 = t;
        v2 = b;
    }
    if (v1 || v2) {
        os << "Type1:" << TypeNameOf(v1) << label << "Type2:" << TypeNameOf(v2) << "\n";
        WriteValueLine(os, "\n\tVal1: ", v1);
        WriteValueLine(os, "\n\tVal2: ", v2);
        // Index operations close the listing with "]".
        if (opcode == OP_INDEX_READ || opcode == OP_INDEX_WRITE) os << "]";
        return;
    }
    switch (opcode) {
    case OP_INC:
    case OP_DEC:
        os << "Type1:" << TypeNameOf(a) << label << "\n";
        WriteValueLine(os, "\n\tVal1: ", a);
        return;
    case OP_NEG:
    case OP_NOT:
        os << label << "Type2:" << TypeNameOf(t) << "\n";
        WriteValueLine(os, "\n\tVal2: ", t);
        return;
    case OP_JUMP_TRUE:
    case OP_JUMP_FALSE:
        os << label << "Type2:" << TypeNameOf(a) << "\n";
        WriteValueLine(os, "\n\tVal2: ", a);
        return;
    default:
        break;
    }
    const bool function = (opcode >= OP_SIN && opcode <= OP_VAL) || (opcode >= OP_STR && opcode <= OP_CHAR) ||
                          (opcode >= OP_VECTOR && opcode <= OP_ARRAY);
    // Opcodes outside the handled groups get only the header line.
    if (!function) return;
    // Only LEFT and RIGHT list a second argument.
    const bool twoArgs = opcode == OP_LEFT || opcode == OP_RIGHT;
    os << label << "( " << "Type1:" << TypeNameOf(a);
    if (twoArgs) os << " , " << "Type:<" << TypeNameOf(b);
    os << " ) \n";
    WriteValueLine(os, "\n\tVal1: ", a);
    if (twoArgs) WriteValueLine(os, "\n\tVal2: ", b);
}

void CVirtualMachine::WriteCallStack() {
    struct Range {
        int32_t start;
        std::string name;
    };
    std::vector<Range> ranges;
    // The table maps code start addresses to names. ___INIT___ covers address 0 onward, and
    // ___END___ at m_codeCount + 1 caps the last range.
    ranges.push_back({0, "___INIT___"});
    if (m_program) {
        for (const VmFunctionRecord& f : m_program->functions) ranges.push_back({f.start, f.name});
        for (const VmClassDeclaration& c : m_program->classes) {
            for (const VmClassMethodDecl& m : c.methods) {
                std::string method = m.name;
                size_t drop = 0;
                while (drop < 2 && drop < method.size() && method[drop] == '$') ++drop;
                ranges.push_back({m.start, c.name + "::" + method.substr(drop)});
            }
        }
    }
    ranges.push_back({m_codeCount + 1, "___END___"});
    // The sort is stable, so entries with equal starts keep their insertion order.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.start < y.start; });

    std::ostream& os = *m_out;
    os << "\n\nCall stack: " << "\n------------------";
    // The walk uses copies: the machine's own registers stay as they are, so
    // an error inside a nested run leaves the outer run intact.
    int32_t ip = m_ip;
    const CVmValue* frame = m_frame;
    int listed = 0;
    bool more = true;
    while (more && listed < kMaxListedFrames) {
        // The address before ip is looked up (0 when ip is 0).
        const int32_t at = ip > 0 ? ip - 1 : 0;
        // upper_bound finds the first range starting after the address, and the one before it
        // holds it. With ranges starting at 0 and 40, address 45 gets the name of the range at 40.
        auto it = std::upper_bound(ranges.begin(), ranges.end(), at,
                                   [](int32_t v, const Range& r) { return v < r.start; });
        const char* name = it == ranges.begin() ? "___INIT___" : (it - 1)->name.c_str();
        const int32_t line = LineAt(ip);
        os << "\nCalled from: " << name << "(" << line << ")";
        if (listed == 0) m_lastListingLine = line;
        ++listed;
        // A frame must be a VmStatus value whose word 0 is the saved ip and word 1 the saved frame
        // slot; anything else ends the walk.
        if (!frame || frame->type != VmValueType::VmStatus) break;
        ip = frame->asWords[0];
        const int32_t savedFrame = frame->asWords[1];
        // A saved ip of -1 or a slot outside the stack ends the listing without the trailing dots.
        if (ip == -1 || savedFrame < 0 || savedFrame >= kMaxStackSlots) {
            more = false;
            break;
        }
        frame = m_stack.get() + savedFrame;
    }
    // The dots appear only when the walk was cut at kMaxListedFrames.
    if (more && listed >= kMaxListedFrames) os << "\n . . .";
    os << "\n------------------" << "\n";
    os.flush();
}
