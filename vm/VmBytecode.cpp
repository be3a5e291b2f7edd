/*
 * Decodes one bytecode instruction into a VmInstruction: an opcode byte and a mode byte, then the
 * operand fields that the mode's table lists, in its order. Int16 fields become byte offsets into
 * value arrays, scaled by sizeof(CVmValue), except temp operands. Int32 fields are kept as read.
 * Value fields are read by ReadOperandValue and placed by PlaceValue into program.values, and
 * their slot, as a byte offset, becomes the field.
 */
#include "VmBytecode.h"

#include <sstream>

#include "VirtualMachine.h"

namespace {

// The value table slot of an embedded value: a constant reference designates
// the constant (a copy when the instruction writes the operand, so that the
// constant stays as it is), any other value a slot of its own.
bool PlaceValue(CVmValue& v, bool written, VmProgram& program, int32_t& slot, std::string& error) {
    const VmValueType t = v.type;
    if (t != VmValueType::VmRifStr && t != VmValueType::VmRifVec) {
        // A value that is not a constant reference always takes a new slot at the end of
        // program.values, so equal values are not shared.
        slot = static_cast<int32_t>(program.values.size());
        program.values.emplace_back();
        program.values.back().Move(v);
        return true;
    }
    const int32_t index = v.asInt;
    const VmValueType want = t == VmValueType::VmRifStr ? VmValueType::String : VmValueType::Vector;
    // The index must fall within the first constantCount entries of program.values, and the entry
    // there must have the type the reference asks for.
    if (index < 0 || static_cast<size_t>(index) >= program.constantCount ||
        program.values[static_cast<size_t>(index)].type != want) {
        std::ostringstream why;
        why << "refers to constant " << index << ", which is not a "
            << (want == VmValueType::String ? "string" : "vector") << " constant of the program.";
        error = why.str();
        return false;
    }
    slot = index;
    if (written) {
        slot = static_cast<int32_t>(program.values.size());
        program.values.emplace_back(program.values[static_cast<size_t>(index)]);
    }
    return true;
}

// An instruction's value: a constant reference (the one place the encoding
// carries one), or any value of the encoding.
bool ReadOperandValue(ByteReader& in, CVmValue& v) {
    const size_t at = in.Position();
    uint8_t code;
    if (!in.GetByte(code)) return false;
    const VmValueType t = static_cast<VmValueType>(code);
    // Any other type byte is part of a full value, so the reader is rewound to it and ReadFrom
    // reads it again, with no machine given.
    if (t != VmValueType::VmRifStr && t != VmValueType::VmRifVec) return in.Seek(at) && v.ReadFrom(in, nullptr);
    int32_t index;
    if (!in.GetInt32(index)) return false;
    v.SetType(t);
    v.asInt = index;
    return true;
}

}  // namespace

bool VmReadInstruction(ByteReader& in, VmInstruction& out, VmProgram& program, std::string& error) {
    uint8_t opcode, mode;
    if (!in.GetByte(opcode) || !in.GetByte(mode)) return false;
    // Both bytes are read as signed, so 0xFF becomes -1 for the lookups and the stored opcode and
    // mode.
    const int op = static_cast<signed char>(opcode);
    const int m = static_cast<signed char>(mode);
    const VmModeInfo* info = VmModeInfoOf(m);
    const VmOpcodeInfo& opInfo = VmOpcodeInfoOf(op);
    out.opcode = static_cast<int8_t>(op);
    out.mode = static_cast<int8_t>(m);
    // All fields are cleared first, so a mode with fewer fields, or no mode info, leaves the rest
    // zero.
    out.aux = 0;
    out.x.magic = 0;
    out.field[0] = out.field[1] = out.field[2] = 0;
    // An unassigned opcode or an unknown mode gets the general handler of -1. An unknown mode then
    // succeeds with no operands read.
    out.handler = CVirtualMachine::GeneralHandler(opInfo.assigned && info ? op : -1);
    if (!info) return true;
    for (int f = 0; f < info->fieldCount; ++f) {
        const int k = info->fieldOperand[f];
        switch (info->fields[f].type) {
        case VmFieldType::Int16: {
            int16_t v;
            if (!in.GetInt16(v)) return false;
            // A non-temp Int16 of 3 gives 3 * sizeof(CVmValue), a byte offset. Temp operands keep
            // the raw count.
            out.field[k] = info->kind[k] == VmOperandKind::Temp1 || info->kind[k] == VmOperandKind::Temp2
                               ? v
                               : v * static_cast<int32_t>(sizeof(CVmValue));
            break;
        }
        case VmFieldType::Int32: {
            int32_t v;
            if (!in.GetInt32(v)) return false;
            out.field[k] = v;
            break;
        }
        case VmFieldType::Value: {
            // Objects cannot be constants: no factory.
            CVmValue v;
            if (!ReadOperandValue(in, v)) return false;
            // Only operand 0 of an opcode that writes A gets its own copy of a referenced
            // constant.
            const bool written = k == 0 && (opInfo.reads & VM_WRITES_A);
            int32_t slot = 0;
            if (!PlaceValue(v, written, program, slot, error)) return false;
            out.field[k] = slot * static_cast<int32_t>(sizeof(CVmValue));
            break;
        }
        }
    }
    return true;
}
