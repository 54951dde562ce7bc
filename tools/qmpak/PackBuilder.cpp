/*
 * Turns images into compact blobs and bundles named blobs into one enciphered pack. Image encoding
 * splits the pixels into lossy JPEG colour and lossless alpha behind a small header. Pack building
 * works out offsets first, then appends payloads in the same order, since both offsets and nonces
 * depend on an entry's position.
 */
#include "PackBuilder.h"

#include "plugin/assets/Pack.h"

namespace qm::pack
{
namespace
{
    // Low byte first: 0x0102 in 4 bytes gives 02 01 00 00. Higher bytes that don't fit are dropped
    // silently, and bytes must not exceed 8.
    void appendLE (juce::MemoryOutputStream& out, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char)(uint8_t)(value >> (8 * i)));
    }
} // namespace

juce::MemoryBlock encodeQmj1 (const juce::Image& source, float jpegQuality)
{
    const juce::Image argb = juce::SoftwareImageType().convert (source).convertedToFormat (juce::Image::ARGB);
    const int width = argb.getWidth();
    const int height = argb.getHeight();

    // JUCE's JPEG writer would un-premultiply an ARGB image, so copy the premultiplied colour
    // into an RGB image first.
    juce::Image colour (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    std::vector<uint8_t> alpha ((size_t)width * (size_t)height);
    {
        const juce::Image::BitmapData src (argb, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (colour, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto* in = reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (x, y));
                auto* out = reinterpret_cast<juce::PixelRGB*> (dst.getPixelPointer (x, y));
                out->setARGB (255, in->getRed(), in->getGreen(), in->getBlue());
                // Rows are packed without padding, so at width 3 pixel (1, 2) lands at index 7.
                alpha[(size_t)y * (size_t)width + (size_t)x] = in->getAlpha();
            }
        }
    }

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat format;
    format.setQuality (jpegQuality);
    if (!format.writeImageToStream (colour, jpeg))
        return {};

    juce::MemoryOutputStream result;
    result.write ("QMJ1", 4);
    appendLE (result, (uint32_t)width, 4);
    appendLE (result, (uint32_t)height, 4);
    appendLE (result, (uint32_t)jpeg.getDataSize(), 4);
    result.write (jpeg.getData(), jpeg.getDataSize());
    {
        // The inner scope matters: destroying the compressor flushes the last of the stream into
        // result before it is read.
        juce::GZIPCompressorOutputStream zlib (result, 9);
        zlib.write (alpha.data(), alpha.size());
    }
    return result.getMemoryBlock();
}

juce::MemoryBlock buildPack (const std::vector<SourceEntry>& entries)
{
    const auto key = packKey();
    const uint64_t count = entries.size();

    juce::MemoryOutputStream table;
    // Offsets count from the start of the pack, so the constants must match the 16 header bytes
    // and 24 bytes per record written here. Entries of 10 and 5 bytes start at base and base + 10.
    uint64_t offset = packHeaderSize + packRecordSize * count;
    for (const auto& entry : entries)
    {
        const auto name = entry.name.toStdString();
        appendLE (table, packEntryId (name.data(), name.size()), 8);
        appendLE (table, offset, 8);
        appendLE (table, entry.data.getSize(), 8);
        offset += entry.data.getSize();
    }
    juce::MemoryBlock tableBytes = table.getMemoryBlock();
    chacha20Xor (key, packTableNonce(), 0, static_cast<uint8_t*> (tableBytes.getData()), tableBytes.getSize());

    juce::MemoryOutputStream out;
    out.write ("QMPK0001", 8);
    appendLE (out, count, 4);
    appendLE (out, 0, 4);
    out.write (tableBytes.getData(), tableBytes.getSize());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto name = entries[i].name.toStdString();
        // The cipher works in place, so it gets a copy and the caller's entry stays plain.
        juce::MemoryBlock data (entries[i].data);
        // The index feeds the nonce, so reordering entries changes their ciphertext.
        chacha20Xor (key, packEntryNonce (packEntryId (name.data(), name.size()), (uint32_t)i), 1,
                     static_cast<uint8_t*> (data.getData()), data.getSize());
        if (data.getSize() > 0)
            out.write (data.getData(), data.getSize());
    }
    return out.getMemoryBlock();
}
} // namespace qm::pack
