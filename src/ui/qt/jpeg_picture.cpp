/*
 * Decodes an in-memory JPEG with libjpeg into a QImage: decodeJpeg passes a callback that makes
 * the Format_RGB32 picture once the output size is known, and decode drives libjpeg, turning its
 * fatal errors into a false return so the result is null.
 */
#include "ui/qt/jpeg_picture.h"

#include <csetjmp>
#include <cstdio>   // jpeglib.h needs FILE
#include <jpeglib.h>

namespace {

struct Failure {
    jpeg_error_mgr manager;   // first: libjpeg hands back a pointer to it
    std::jmp_buf back;
};

[[noreturn]] void failed(j_common_ptr info)
{
    // Replaces libjpeg's exit on error: info->err points at Failure's first member, so the cast
    // recovers the whole Failure and jumps back to decode's setjmp.
    std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1);
}

// libjpeg's warnings and messages are dropped, not printed.
void quiet(j_common_ptr) {}

using Allocate = unsigned char* (*)(void* into, int width, int height, qsizetype& stride);

// Only plain C data lives in this frame, so leaving it by longjmp is sound;
// the picture is made by `allocate` in the caller's frame.
bool decode(const QByteArray& bytes, QSize atLeast, Allocate allocate, void* into)
{
    jpeg_decompress_struct info;
    Failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = failed;
    failure.manager.output_message = quiet;
    // A later libjpeg failure lands here; the decoder is destroyed and the call fails.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;   // QImage::Format_RGB32 in memory, alpha 255
    // Tries 1/8, 1/4, 1/2 and keeps the first that covers atLeast; a 4000x3000 photo for 600x400
    // gets 1/4 (1000x750), since 1/8 (500x375) is too narrow.
    if (atLeast.isValid())
        for (unsigned denom = 8; denom > 1; denom /= 2)
            if (info.image_width / denom >= unsigned(atLeast.width()) &&
                info.image_height / denom >= unsigned(atLeast.height())) {
                info.scale_num = 1;
                info.scale_denom = denom;
                break;
            }
    jpeg_start_decompress(&info);
    qsizetype stride = 0;
    unsigned char* bits = allocate(into, int(info.output_width), int(info.output_height), stride);
    if (!bits) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bits + qsizetype(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& bytes, QSize atLeast)
{
    QImage picture;
    const Allocate allocate = [](void* into, int width, int height, qsizetype& stride) -> unsigned char* {
        QImage& p = *static_cast<QImage*>(into);
        p = QImage(width, height, QImage::Format_RGB32);
        stride = p.bytesPerLine();
        return p.isNull() ? nullptr : p.bits();
    };
    if (!decode(bytes, atLeast, allocate, &picture))
        return {};
    return picture;
}
