/*
 * Gives scripts a growable byte buffer, with each method first finding the object's
 * ByteBufferContent through ContentOf. A method that gets a non-byteBuffer object, bad arguments
 * or a failed check returns no result, and range or size problems also write a message to
 * VmErrorStream. GetSize, ToString, ToVector, Get, SetBuffer, VarDecode and Append's source read
 * the content's view (View/ViewSize). FillBuffer, VarEncode and Append replace or grow the
 * content, and these report an oversized result as kTooLarge. Serialize and CreateFromStream save
 * and restore the whole content as an int32 length followed by the raw bytes.
 */
#include "byteBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vm/ByteStream.h"
#include "vm/VirtualMachine.h"

namespace {

const char* const kWrongValue = "value must be between 0 and 255";
const char* const kWrongSource = "Invalid parameter type. The parameter must be a string, a vector or a bytebuffer.";
const char* const kWrongSize = "size must be between 0 and 1073741791";
const char* const kTooLarge = "the buffer cannot grow beyond 1073741791 bytes";
const char* const kWrongHandle = "Invalid buffer handle: it is not one that GetBuffer gave for a live byteBuffer.";
const char* const kWrongCount = "count must not be negative";
static_assert(ByteBufferContent::kMaxSize == 1073741791, "the size messages name the largest buffer");

// Null when the object is not a byteBuffer, so every handler below ends without a result for such
// an object.
ByteBufferContent* ContentOf(CVmClassBase* object) {
    auto* b = VmObjectCast<byteBuffer>(object);
    return b ? &b->Content() : nullptr;
}

// A Vector's floats as bytes: four each, in host order.
size_t VectorBytes(const VmVectorParam& v) { return static_cast<size_t>(v.Count()) * sizeof(float); }

}  // namespace

// Saves the whole content (Length/Data), not just the view, so the bytes before the offset survive
// a save and reload.
bool byteBuffer::Serialize(ByteWriter& out) {
    out.PutInt32(m_content.Length());
    out.PutBytes(m_content.Data(), static_cast<size_t>(m_content.Length()));
    return true;
}

// Reads back what Serialize wrote. A bad length marks the reader failed. Take returns null when
// fewer bytes remain than stated: a stream claiming 1000 bytes with 10 left stops here before
// anything is allocated.
CVmClassBase* byteBuffer::CRegister::CreateFromStream(ByteReader& in) {
    int32_t length;
    if (!in.GetInt32(length)) return nullptr;
    if (!ByteBufferContent::ValidSize(length)) {
        in.Fail();
        return nullptr;
    }
    // The length is checked against what is really left before anything
    // of that size is made.
    const uint8_t* bytes = in.Take(static_cast<size_t>(length));
    // The memory is charged to the reader's limit before the buffer object is made.
    if (!bytes || !in.ReserveMemory(HeapFootprint(length))) return nullptr;
    auto* buffer = new byteBuffer();
    buffer->m_content.Assign(bytes, static_cast<size_t>(length));
    return buffer;
}

bool byteBuffer::CRegister::RegisterMethods(int32_t n) {
    // The base registration runs first so that the class's own methods are added on top of it.
    CVmRegisterClass::RegisterMethods(n);
    AddMethod("FillBuffer", &CRegister::FillBuffer);
    AddMethod("GetBuffer", &CRegister::GetBuffer);
    AddMethod("GetSize", &CRegister::GetSize);
    AddMethod("SetSize", &CRegister::SetSize);
    AddMethod("ToString", &CRegister::ToString);
    AddMethod("ToVector", &CRegister::ToVector);
    AddMethod("Get", &CRegister::Get);
    AddMethod("SetBuffer", &CRegister::SetBuffer);
    AddMethod("Fill", &CRegister::Fill);
    AddMethod("VarDecode", &CRegister::VarDecode);
    AddMethod("VarEncode", &CRegister::VarEncode);
    AddMethod("SetOffset", &CRegister::SetOffset);
    AddMethod("Append", &CRegister::Append);
    return true;
}

// The size is optional and defaults to 0, and new bytes are spaces: byteBuffer(3) holds three 0x20
// bytes.
void byteBuffer::CRegister::Create(CVmClassBase*, int) {
    int32_t size = 0;
    if (!ReadParams(Optional(size))) return;
    if (!ByteBufferContent::ValidSize(size)) {
        VmErrorStream() << kWrongSize;
        return;
    }
    auto* buffer = new byteBuffer();
    buffer->m_content.Reset(size, ' ');
    ReturnObject(buffer);
}

void byteBuffer::CRegister::FillBuffer(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    if (!c) return;
    const CVmString* text = nullptr;
    VmVectorParam vector;
    bool assigned;
    // The argument's type picks the form. A String is tried first, then a Vector, and otherwise
    // two integers (a handle from GetBuffer and a byte count) are read.
    if (ReadParam(1, text, false)) {
        assigned = c->Assign(text->CStr(), static_cast<size_t>(text->Length()));
    } else if (ReadParam(1, vector, false)) {
        assigned = c->Assign(vector.Data(), VectorBytes(vector));
    } else {
        int32_t handle, count;
        if (!ReadParams(handle, count)) return;
        if (count < 0) {
            VmErrorStream() << kWrongCount;
            return;
        }
        // Copied out first: the source may be this buffer.
        std::string bytes;
        // WithHandle runs the lambda only for a live buffer and answers whether it found one. The
        // count is capped at the source's view, so a count of 100 on a 40-byte view copies 40
        // bytes.
        const bool live = ByteBufferContent::WithHandle(handle, [&](ByteBufferContent& source) {
            bytes.assign(reinterpret_cast<const char*>(source.View()),
                         static_cast<size_t>(std::min(count, source.ViewSize())));
        });
        if (!live) {
            VmErrorStream() << kWrongHandle;
            return;
        }
        assigned = c->Assign(bytes.data(), bytes.size());
    }
    // Assign answers false only when the new content would exceed the largest size.
    if (!assigned) VmErrorStream() << kTooLarge;
}

void byteBuffer::CRegister::GetBuffer(CVmClassBase* object, int) {
    // The handle is the number FillBuffer's handle form accepts while this buffer is alive.
    if (ByteBufferContent* c = ContentOf(object)) VmReturnInteger(c->Handle());
}

void byteBuffer::CRegister::GetSize(CVmClassBase* object, int) {
    if (ByteBufferContent* c = ContentOf(object)) VmReturnInteger(c->ViewSize());
}

void byteBuffer::CRegister::SetSize(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    int32_t size;
    if (!c || !ReadParams(size)) return;
    // Resize answers false for a size outside the valid range, and the content is then left as it
    // was.
    if (!c->Resize(size)) VmErrorStream() << kWrongSize;
}

void byteBuffer::CRegister::ToString(CVmClassBase* object, int) {
    if (ByteBufferContent* c = ContentOf(object)) VmReturnString(reinterpret_cast<const char*>(c->View()), c->ViewSize());
}

void byteBuffer::CRegister::ToVector(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    if (!c) return;
    // Whole floats only: a remainder of 1 to 3 bytes is left out.
    std::vector<float> values(static_cast<size_t>(c->ViewSize()) / sizeof(float));
    // With a view of 10 bytes, two floats are copied and the last 2 bytes are dropped. An empty
    // result skips memcpy and returns an empty Vector.
    if (!values.empty()) std::memcpy(values.data(), c->View(), values.size() * sizeof(float));
    VmReturnVector(values.data(), static_cast<int32_t>(values.size()));
}

void byteBuffer::CRegister::Get(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    int32_t pos;
    uint8_t value;
    // Nothing is returned when ByteAt rejects the position, so a script reading past the view gets
    // no value.
    if (c && ReadParams(pos) && c->ByteAt(pos, value)) VmReturnInteger(value);
}

void byteBuffer::CRegister::SetBuffer(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    if (!c) return;
    const CVmString* text = nullptr;
    VmVectorParam vector;
    byteBuffer* other = nullptr;
    int32_t copied;
    if (ReadParam(1, text, false)) {
        // Each branch copies into the view, and the method returns the count that CopyToView
        // reports.
        copied = c->CopyToView(text->CStr(), static_cast<size_t>(text->Length()));
    } else if (ReadParam(1, vector, false)) {
        copied = c->CopyToView(vector.Data(), VectorBytes(vector));
    } else if (ReadParam(1, other, false)) {
        const ByteBufferContent& source = other->Content();
        copied = c->CopyToView(source.View(), static_cast<size_t>(source.ViewSize()));
    } else {
        VmErrorStream() << kWrongSource;
        return;
    }
    VmReturnInteger(copied);
}

void byteBuffer::CRegister::Fill(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    int32_t value;
    if (!c || !ReadParams(value)) return;
    // Fill stores a single byte value, so anything outside 0..255 is refused rather than
    // truncated.
    if (value < 0 || value > 255) {
        VmErrorStream() << kWrongValue;
        return;
    }
    c->Fill(static_cast<uint8_t>(value));
}

void byteBuffer::CRegister::VarDecode(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    if (!c) return;
    // Every stated length and count is checked against the view's bytes.
    ByteReader in(c->View(), static_cast<size_t>(c->ViewSize()));
    CVmValue value;
    // On malformed or truncated bytes ReadFrom fails, and the method returns no value.
    if (!value.ReadFrom(in, g_currentVM)) return;
    if (CVmValue* r = VmGetReturnSlot()) r->Move(value);
}

void byteBuffer::CRegister::VarEncode(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    CVmValue* value = nullptr;
    if (!c || !ReadParams(value)) return;
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    // Returns true only when the value could be written and the encoded bytes replaced the
    // content. VarDecode then reads the bytes back through the view.
    VmReturnBool(value->WriteTo(out) && c->Assign(bytes.data(), bytes.size()));
}

void byteBuffer::CRegister::SetOffset(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    int32_t offset;
    // Returns whatever SetOffset reports for the requested offset.
    if (c && ReadParams(offset)) VmReturnInteger(c->SetOffset(offset));
}

void byteBuffer::CRegister::Append(CVmClassBase* object, int) {
    ByteBufferContent* c = ContentOf(object);
    byteBuffer* other = nullptr;
    if (!c || !ReadParams(other)) return;
    const ByteBufferContent& source = other->Content();
    // Appends the other buffer's view, not its whole content. An oversized result is reported as
    // kTooLarge.
    if (!c->Append(source.View(), static_cast<size_t>(source.ViewSize()))) VmErrorStream() << kTooLarge;
}
