// The GL functions that hand the GL images, lists and arrays. Every one
// checks that the data holds all the GL will read before it calls: images
// are uploaded with rows unpacked tight, so the GL reads exactly the pixels
// of the image, and arrays go through the set's own copies.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "functions/CVmFunctionGL.h"
#include "functions/GLClientArrays.h"
#include "functions/GLEntryPoint.h"
#include "functions/GLPixels.h"
#include "functions/GLScriptCosts.h"
#include "functions/GLScriptLimits.h"
#include "functions/GLTextureLevels.h"
#include "runtime/script/byteBuffer.h"
#include "scene/GLEntryPoints.h"
#include "scene/VRTextureManager.h"
#include "scene/script/CVmTexture.h"
#include "vm/VirtualMachine.h"

namespace {

// Used by TexImage2D and TexImage when a String or a texture's stored pixels hold fewer bytes than
// the image, and by TexImage when a CVmTexture has no record at all.
constexpr const char* kTooShort = "buffer too short for the specified internal texture format!";
// Used by CallLists and DrawElements when the count asked for exceeds the bytes of the String or
// the components of the Vector.
constexpr const char* kShortList = "invalid buffer lenght";
// Used by CallLists for any type other than GL_BYTE, GL_UNSIGNED_BYTE and GL_FLOAT, and by
// DrawElements for any type other than the three unsigned integer types.
constexpr const char* kUnsupportedType = "Unsupported type of buffer";

// Bytes of the pictures a texture record still holds (0 when it holds none).
int64_t StoredBytes(const VRTexture& t) {
    // A record without a pixmap counts as 0 bytes, so TexImage refuses it whenever the image needs
    // any byte.
    if (!t.HasPixmap()) return 0;
    // The product is taken in 64 bits from the first factor on, so large sizes cannot wrap in
    // int32 arithmetic; for example 512 × 512 × 4 channels × 1 slice gives 1048576.
    return int64_t{t.width} * t.height * t.channels * t.slices;
}

// An index of a script's Vector as an index of the GL: whole, 0 ... largest.
uint32_t Index(float value, uint32_t largest) {
    // Negative values, zero and NaN all fail `value > 0`, so each of them becomes index 0.
    if (!(value > 0.0f)) return 0;  // NaN too
    // Values at or above the type's largest index are clamped to it; for example 300.7 with
    // GL_UNSIGNED_BYTE gives 255.
    if (value >= static_cast<float>(largest)) return largest;
    // Below the clamp the value is truncated, so 3.9 becomes 3.
    return static_cast<uint32_t>(value);
}

}  // namespace

// glTexImage1D(target, level, internalformat, width, border, format, type,
// data) and glTexImage3D(target, level, internalformat, width, height,
// depth, border, format, type, data).
void CVmFunctionGL::TexImage(int32_t dimensions) {
    // The 1D form has no height or depth, so its later parameters sit two places earlier: border,
    // format, type and data are 5–8 for 1D and 7–10 for 3D. The missing dimensions count as 1 in
    // the size.
    const bool three = dimensions == 3;
    const int32_t target = Int(1), level = Int(2), internalFormat = Int(3), width = Int(4);
    const int32_t height = three ? Int(5) : 1, depth = three ? Int(6) : 1;
    const int32_t border = Int(three ? 7 : 5), format = Int(three ? 8 : 6), type = Int(three ? 9 : 7);
    const int32_t dataParam = three ? 10 : 8;
    // The target is checked before anything else; a mismatch ends the call with no GL call.
    if (target != (three ? GL_TEXTURE_3D : GL_TEXTURE_1D)) {
        VmErrorStream() << (three ? "Param 1 must be GL_TEXTURE_3D" : "Param 1 must be GL_TEXTURE_1D");
        return;
    }
    // -1 (nothing read) when a dimension is 0 or less: the GL refuses or
    // reads nothing.
    const int64_t need = GLImageBytes(width, height, depth, GLPixelBytes(format, type));
    // glTexImage3D is reached only through the entry point table. When it resolves to null, the
    // call returns without a message.
    auto image3D = three ? GLEntry(GLEntryPoints.glTexImage3D) : nullptr;
    if ((three && !image3D) || GLWriteRefused()) return;
    // A level past what the script may keep is refused whatever its data.
    GLStorage storage(target, level, internalFormat, width, height, depth, format, type);
    // Any refusal of the storage ends the call before the data parameter is looked at.
    if (storage.Judge() != GLRefusal::kNone) return;
    const void* pixels = nullptr;
    const CVmString* text = nullptr;
    CVmTexture* texture = nullptr;
    // A String is tried first and a CVmTexture second; any other type, a missing one included, is
    // an error.
    if (ReadParam(dataParam, text, false)) {
        // A need of -1 or 0 passes against any length, including an empty String.
        if (need > text->Length()) {
            VmErrorStream() << kTooShort;
            return;
        }
        pixels = text->CStr();
    } else if (ReadParam(dataParam, texture, false)) {
        const VRTexture* record = texture->Record();
        if (!record) {
            VmErrorStream() << kTooShort;
            return;
        }
        // The texture must match in width and in the component count of the format. For 3D it must
        // also match in height and in depth, compared with the record's slices.
        const bool same = width == record->width && GLFormatComponents(format, GLFormatList::Any) == record->channels &&
                          (!three || (height == record->height && depth == record->slices));
        if (!same) {
            VmErrorStream() << (three ? "width, height, depth and number component must be the same of texture"
                                      : "width and number component must be the same of texture");
            return;
        }
        // This check is made only after the shape matches, so a mismatched texture reports the
        // shape error rather than the size error.
        if (need > StoredBytes(*record)) {
            VmErrorStream() << kTooShort;
            return;
        }
        // The GL reads straight from the record's pixels, so the record must hold them for the
        // length of the call.
        pixels = record->pixels;
    } else {
        VmErrorStream() << (three ? "Param 10 must be a String or a 'CVmTexure' "
                                  : "Param 8 must be a String or a 'CVmTexure' ");
        return;
    }
    // A negative need is judged as 0 bytes for the copy into a display list.
    if (GLJudgeListCopy(need > 0 ? need : 0) != GLRefusal::kNone) return;
    // The scope object lives until the function returns, so the packing it sets covers the GL call
    // made inside GLWriteLevel.
    const GLPixelStoreScope unpack(GLPixelStoreScope::Unpack);
    // A LevelZeroWrite with zero offset and size and the last field true describes a write of the
    // whole level. TexSubImage2D instead passes its own rectangle with false.
    GLWriteLevel(target, level, LevelZeroWrite{0, 0, 0, 0, true}, storage.Bytes(), [&] {
        if (three)
            image3D(target, level, internalFormat, width, height, depth, border, format, type, pixels);
        else
            glTexImage1D(target, level, internalFormat, width, border, format, type, pixels);
    });
    // This is reached only when every check passed and the write was made.
    storage.Made();
}

void CVmFunctionGL::TexImage1D(CVmClassBase*, int) { TexImage(1); }
void CVmFunctionGL::TexImage3D(CVmClassBase*, int) { TexImage(3); }

void CVmFunctionGL::TexImage2D(CVmClassBase*, int) {
    const int32_t target = Int(1), level = Int(2), internalFormat = Int(3), width = Int(4), height = Int(5);
    const int32_t border = Int(6), format = Int(7), type = Int(8);
    // Without a String the GL makes the level without pixels.
    const CVmString* text = nullptr;
    // Only a String is checked. Any other value at parameter 9 (a Vector, a number or nothing)
    // leaves text null, and the level is made without pixels.
    if (ReadParam(9, text, false) && GLImageBytes(width, height, 1, GLPixelBytes(format, type)) > text->Length()) {
        VmErrorStream() << kTooShort;
        return;
    }
    if (GLWriteRefused()) return;
    GLStorage storage(target, level, internalFormat, width, height, 1, format, type);
    if (storage.Judge() != GLRefusal::kNone) return;
    // Without a String, no image bytes are copied into a list.
    const int64_t copied = text ? GLImageBytes(width, height, 1, GLPixelBytes(format, type)) : 0;
    if (GLJudgeListCopy(copied > 0 ? copied : 0) != GLRefusal::kNone) return;
    const GLPixelStoreScope unpack(GLPixelStoreScope::Unpack);
    GLWriteLevel(target, level, LevelZeroWrite{0, 0, 0, 0, true}, storage.Bytes(), [&] {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type,
                     text ? text->CStr() : nullptr);
    });
    storage.Made();
}

void CVmFunctionGL::TexSubImage2D(CVmClassBase*, int) {
    const int32_t target = Int(1), level = Int(2), x = Int(3), y = Int(4), width = Int(5), height = Int(6);
    const int32_t format = Int(7), type = Int(8);
    // The format is accepted only when the ReadPixels list gives it a nonzero component count.
    const int32_t components = GLFormatComponents(format, GLFormatList::ReadPixels);
    if (!components) {
        VmErrorStream() << "Param 7 format unsupported.";
        return;
    }
    if (type != GL_UNSIGNED_BYTE) {
        VmErrorStream() << "Param 8 must be GL_UNSIGNED_BYTE only";
        return;
    }
    // A negative size matches no data.
    int64_t size = width < 0 || height < 0 ? -1 : 0;
    // When neither size is negative but either is 0, size stays 0, so only an empty String or any
    // byteBuffer matches.
    if (width > 0 && height > 0) size = GLImageBytes(width, height, 1, components);
    const void* pixels = nullptr;
    const CVmString* text = nullptr;
    byteBuffer* buffer = nullptr;
    if (ReadParam(9, text, false)) {
        // A String must hold exactly the image, no more and no less.
        if (text->Length() != size) {
            VmErrorStream() << "ITA: le dimensioni indicate non hanno corrispondenza con la lunghezza della scringa "
                               "contenete i dati.";
            return;
        }
        pixels = text->CStr();
    } else if (ReadParam(9, buffer, false)) {
        // From the buffer's offset on, which stays where it is.
        const ByteBufferContent& content = buffer->Content();
        // A byteBuffer needs only at least the image's bytes in its view; a negative size is
        // refused outright.
        if (size < 0 || content.ViewSize() < size) {
            VmErrorStream() << "ITA: le dimensioni indicate non hanno corrispondenza con la lunghezza del buffer "
                               "contenete i dati.";
            return;
        }
        pixels = content.View();
    } else {
        VmErrorStream() << "parameter 9 must be a String or a byteBuffer!";
        return;
    }
    if (GLWriteRefused() || GLJudgeListCopy(size > 0 ? size : 0) != GLRefusal::kNone) return;
    // The image's work is counted as a display list command on top of the one counted for every
    // function.
    GLListCommand(GLScriptCosts::ImageWork(size));
    const GLPixelStoreScope unpack(GLPixelStoreScope::Unpack);
    // The rectangle x, y, width, height is handed to GLWriteLevel as a partial write (last field
    // false), with size as its byte count.
    GLWriteLevel(target, level, LevelZeroWrite{x, y, width, height, false}, size,
                 [&] { glTexSubImage2D(target, level, x, y, width, height, format, type, pixels); });
}

void CVmFunctionGL::CallLists(CVmClassBase*, int) {
    const int32_t n = Int(1), type = Int(2);
    // TypeOf gives Void for a missing parameter, so a missing list parameter is refused here.
    const VmValueType given = TypeOf(3);
    if (given != VmValueType::String && given != VmValueType::Vector) {
        VmErrorStream() << "parameter 3 must be a String or a Vector!";
        return;
    }
    const CVmValue* lists = GetParam(3);
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        if (given != VmValueType::String) {
            VmErrorStream() << "parameter 3 must be a String.";
            return;
        }
        // One byte per list name: for example, n = 5 with a 3-byte String is refused.
        if (n > lists->asString->Length()) {
            VmErrorStream() << kShortList;
            return;
        }
        return GLCallLists(n, type, lists->asString->CStr());
    case GL_FLOAT:
        if (given != VmValueType::Vector) {
            VmErrorStream() << "parameter 3 must be a Vector.";
            return;
        }
        // One float per list name, read from the Vector's data as it stands.
        if (n > lists->asVector->count) {
            VmErrorStream() << kShortList;
            return;
        }
        return GLCallLists(n, GL_FLOAT, lists->asVector->data);
    default: VmErrorStream() << kUnsupportedType; return;
    }
}

void CVmFunctionGL::PointArray(int32_t kind, int32_t size, int32_t type, int32_t stride, int32_t vectorParam) {
    const CVmVector* v = Vector(vectorParam);
    if (!v) {
        VmErrorStream() << "parameter " << vectorParam << " must be a Vector!";
        return;
    }
    // The Vector's data and count are handed to the shared client-array set, which keeps its own
    // copy for later draws.
    GLClientArrays::Shared().Point(static_cast<GLClientArrays::Kind>(kind), size, type, stride, v->data, v->count);
}

void CVmFunctionGL::VertexPointer(CVmClassBase*, int) {
    // Size, type and stride are parameters 1–3, and the Vector is parameter 4.
    PointArray(GLClientArrays::Vertex, Int(1), Int(2), Int(3), 4);
}

void CVmFunctionGL::TexCoordPointer(CVmClassBase*, int) {
    PointArray(GLClientArrays::TexCoord, Int(1), Int(2), Int(3), 4);
}

// Normals always have 3 components, so the size is fixed: type and stride are parameters 1–2, and
// the Vector is parameter 3.
void CVmFunctionGL::NormalPointer(CVmClassBase*, int) { PointArray(GLClientArrays::Normal, 3, Int(1), Int(2), 3); }

void CVmFunctionGL::DrawElements(CVmClassBase*, int) {
    const int32_t mode = Int(1), count = Int(2), type = Int(3);
    const CVmVector* v = Vector(4);
    if (!v) {
        VmErrorStream() << "parameter 4 must be a Vector!";
        return;
    }
    uint32_t largest = 0;
    size_t bytes = 0;
    // Each index type fixes both the clamp for Index and the bytes written per index.
    switch (type) {
    case GL_UNSIGNED_BYTE: largest = 0xFF, bytes = 1; break;
    case GL_UNSIGNED_SHORT: largest = 0xFFFF, bytes = 2; break;
    case GL_UNSIGNED_INT: largest = 0xFFFFFFFF, bytes = 4; break;
    default: VmErrorStream() << kUnsupportedType; return;
    }
    // The Vector must hold at least count components; a negative count passes this check and
    // converts no index.
    if (count > v->count) {
        VmErrorStream() << kShortList;
        return;
    }
    // The GL reads the indices at once: they are converted to its type here.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // At least one byte is allocated, so data() points into storage even when n is 0.
    std::vector<uint8_t> indices(std::max<size_t>(n * bytes, 1));
    // -1 means that no index was converted; it is handed to CoverVertices as the highest index
    // drawn.
    int64_t last = -1;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t index = Index(v->data[i], largest);
        last = std::max<int64_t>(last, index);
        const uint8_t narrow = static_cast<uint8_t>(index);
        const uint16_t half = static_cast<uint16_t>(index);
        // Each index is copied at the type's width in host byte order. For example, 70000.0 with
        // GL_UNSIGNED_SHORT is clamped to 65535 and stored as two bytes.
        std::memcpy(&indices[i * bytes], bytes == 1 ? static_cast<const void*>(&narrow)
                                         : bytes == 2 ? static_cast<const void*>(&half)
                                                      : static_cast<const void*>(&index),
                    bytes);
    }
    GLint elementBuffer = 0;
    // The GL reports the element buffer binding. Any nonzero name refuses the draw, since the
    // pointer would then be taken as an offset into that buffer.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    if (elementBuffer != 0) {
        VmErrorStream() << "An element buffer is bound: the indices would be read from it.";
        return;
    }
    // The shared arrays must reach the highest index drawn; a false answer ends the call.
    if (!GLClientArrays::Shared().CoverVertices(last)) return;
    // The arrays' copy is judged only while some display list is being compiled.
    if (AnyGLListCompiled() && GLJudgeListCopy(GLClientArrays::ListedBytes(count)) != GLRefusal::kNone) return;
    // Each converted index counts as one display list command.
    GLListCommand(n);
    glDrawElements(mode, count, type, indices.data());
}

void CVmFunctionGL::FramebufferTexture2D(CVmClassBase*, int) {
    const int32_t target = Int(1), attachment = Int(2), textureTarget = Int(3), texture = Int(4), level = Int(5);
    // Only the target is checked; attachment, texture target, texture name and level go to the GL
    // as read.
    if (target != GL_FRAMEBUFFER_EXT) {
        VmErrorStream() << "Param 1 must be GL_FRAMEBUFFER_EXT";
        return;
    }
    // When the entry point resolves to null, nothing happens and no message is given.
    if (auto f = GLEntry(GLEntryPoints.glFramebufferTexture2DEXT)) f(target, attachment, textureTarget, texture, level);
}
