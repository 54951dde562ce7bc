/*
 * Turns the bytes of a PNG or JPEG file into a juce::Image, and yields an invalid image when
 * decoding fails. loadPicture picks the decoder by the leading signature bytes, so a file name or
 * extension plays no part. The PNG path uses libpng's simplified interface, which reports errors
 * by return value. The JPEG path uses libjpeg with its own error handlers, which leave the library
 * by longjmp, and so splits row decoding from building the image. Both check the header's
 * dimensions against the pack's limits before decoding any pixels.
 */
#include "Pictures.h"

#include "Pack.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace qm
{
namespace
{
    // Both limits are inclusive: 16384 x 65536 passes, 16385 x 1 does not. Passing also means that
    // the later casts of width and height to int cannot overflow.
    bool sizeIsAcceptable (size_t width, size_t height)
    {
        return width > 0 && height > 0 && width <= (size_t)maxPackImageWidth && height <= (size_t)maxPackImageHeight;
    }

    juce::Image decodePng (const void* data, size_t size)
    {
        png_image png;
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return {};

        // Read before png.format is overwritten below: here it still describes the file,
        // afterwards the requested output.
        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        if (!sizeIsAcceptable (png.width, png.height))
        {
            // A successful begin leaves state allocated, and finish_read, which would release it,
            // is not reached on this path.
            png_image_free (&png);
            return {};
        }

        // Asking for RGBA in every case gives the copy loop one layout of 4 bytes per pixel. It
        // has to precede PNG_IMAGE_SIZE, which computes from this format.
        png.format = PNG_FORMAT_RGBA;
        // Left uncleared: the header's size is only a promise, and a picture whose data ends
        // early should cost the rows it has, not the whole size.
        const std::unique_ptr<uint8_t[]> pixels (new uint8_t[PNG_IMAGE_SIZE (png)]);
        if (png_image_finish_read (&png, nullptr, pixels.get(), 0, nullptr) == 0)
            return {}; // the library has freed its state

        const int width = (int)png.width;
        const int height = (int)png.height;
        // The image needs no clearing because the loops below write every pixel.
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src = pixels.get() + (size_t)y * (size_t)width * 4;
            for (int x = 0; x < width; ++x, src += 4)
            {
                uint8_t* dest = out.getPixelPointer (x, y);
                if (hasAlpha)
                {
                    auto* p = reinterpret_cast<juce::PixelARGB*> (dest);
                    p->setARGB (src[3], src[0], src[1], src[2]);
                    // JUCE's ARGB pixels hold colour already multiplied by alpha, while PNG stores
                    // it straight: red 200 at alpha 128 becomes 100.
                    p->premultiply();
                }
                else
                {
                    reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (255, src[0], src[1], src[2]);
                }
            }
        }
        return image;
    }

    struct JpegErrors
    {
        // Must stay the first member: jumpOut casts the library's pointer to it back to the whole
        // JpegErrors.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg requires that error_exit never returns to it, so this goes back to the setjmp in
    // decodeJpegRows, which then sees 1.
    void jumpOut (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }
    // Replaces the default handler, which would print the message to stderr.
    void stayQuiet (j_common_ptr) {}

    // The library only warns of damaged or missing data and goes on inventing rows; for a picture
    // of our own any warning means it is not what it claims to be.
    void warningsStop (j_common_ptr info, int level)
    {
        // libjpeg passes -1 for a warning and 0 or more for trace messages, which are ignored
        // here.
        if (level < 0)
            jumpOut (info);
    }

    // Nothing with a destructor lives in this frame: longjmp may leave it at any point, so the
    // decoded rows go into the caller's buffer.
    bool decodeJpegRows (const void* data, size_t size, std::vector<uint8_t>& rgb, int& width, int& height)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jumpOut;
        errors.manager.output_message = stayQuiet;
        errors.manager.emit_message = warningsStop;

        // Armed before the decoder is created, since creation itself can already report an error
        // through jumpOut.
        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long)size);
        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || !sizeIsAcceptable (info.image_width, info.image_height))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        // Set between reading the header, which fills in a default, and starting, which fixes the
        // output format. Greyscale files are thus expanded to three components as well.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);
        if (info.output_components != 3)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        width = (int)info.output_width;
        height = (int)info.output_height;
        // Grown row by row, so a picture whose data ends early costs only the rows it had.
        const size_t rowBytes = (size_t)width * 3;
        // At most 16 MiB is reserved up front. A 1000 x 500 picture reserves its full 1,500,000
        // bytes; a larger one grows as rows arrive.
        rgb.reserve (std::min<size_t> (rowBytes * (size_t)height, (size_t)16 << 20));
        while (info.output_scanline < info.output_height)
        {
            rgb.resize (rgb.size() + rowBytes);
            // Taken anew for each row, as the resize may have moved the buffer. The library
            // advances output_scanline itself.
            JSAMPROW row = rgb.data() + (size_t)info.output_scanline * rowBytes;
            if (jpeg_read_scanlines (&info, &row, 1) != 1)
            {
                jpeg_destroy_decompress (&info);
                return false;
            }
        }
        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return true;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        if (!decodeJpegRows (data, size, rgb, width, height))
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* src = rgb.data() + (size_t)y * (size_t)width * 3;
            for (int x = 0; x < width; ++x, src += 3)
                reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))->setARGB (255, src[0], src[1], src[2]);
        }
        return image;
    }
} // namespace

juce::Image loadPicture (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    try
    {
        // png_sig_cmp returns 0 on a match. The length test comes first so that short data is not
        // read past its end.
        if (size >= 8 && png_sig_cmp (bytes, 0, 8) == 0)
            return decodePng (data, size);
        if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
            return decodeJpeg (data, size);
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}
} // namespace qm
