/*
 * Builds pack bytes, picture entries and test images in memory. makePack lays out and enciphers
 * entry data behind the header and table from makeRawPack, which also accepts records that
 * describe no real data. The image and zlib helpers supply the parts that makeQmj1 joins.
 */
#include "PackTestSupport.h"

#include "plugin/assets/Pack.h"

namespace qm::test
{
namespace
{
    // Appends the lowest bytes of the value, least significant first: 0x0102 in 4 bytes becomes 02
    // 01 00 00.
    void put (Bytes& out, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((uint8_t)(value >> (8 * i)));
    }

    Bytes fromStream (juce::MemoryOutputStream& stream)
    {
        const auto* data = static_cast<const uint8_t*> (stream.getData());
        return Bytes (data, data + stream.getDataSize());
    }
} // namespace

Bytes makeRawPack (uint32_t count, const std::vector<RawRecord>& records, size_t totalSize)
{
    Bytes pack{'Q', 'M', 'P', 'K', '0', '0', '0', '1'};
    put (pack, count, 4);
    put (pack, 0, 4);

    Bytes table;
    for (const auto& record : records)
    {
        put (table, record.id, 8);
        put (table, record.offset, 8);
        put (table, record.size, 8);
    }
    // The records are enciphered as one run from block 0, so the whole table must be complete
    // first.
    chacha20Xor (packKey(), packTableNonce(), 0, table.data(), table.size());
    pack.insert (pack.end(), table.begin(), table.end());
    pack.resize (totalSize, 0);
    return pack;
}

Bytes makePack (const std::vector<NamedData>& entries)
{
    std::vector<RawRecord> records;
    // Data starts after the 16-byte header and 24 bytes per record. Two entries of 10 and 5 bytes
    // get offsets 64 and 74, and the pack ends at 79.
    uint64_t offset = 16 + 24 * entries.size();
    for (const auto& entry : entries)
    {
        records.push_back ({packEntryId (entry.name.data(), entry.name.size()), offset, entry.data.size()});
        offset += entry.data.size();
    }

    Bytes pack = makeRawPack ((uint32_t)entries.size(), records, 16 + 24 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Bytes data = entries[i].data;
        // The nonce depends on the id and the position, so an entry's bytes cannot be moved to
        // another index unchanged. Entry data starts at block 1, the table at block 0.
        chacha20Xor (packKey(), packEntryNonce (records[i].id, (uint32_t)i), 1, data.data(), data.size());
        pack.insert (pack.end(), data.begin(), data.end());
    }
    return pack;
}

Bytes makeQmj1 (int32_t width, int32_t height, const Bytes& jpeg, const Bytes& compressedAlpha)
{
    Bytes entry{'Q', 'M', 'J', '1'};
    put (entry, (uint32_t)width, 4);
    put (entry, (uint32_t)height, 4);
    put (entry, jpeg.size(), 4);
    entry.insert (entry.end(), jpeg.begin(), jpeg.end());
    entry.insert (entry.end(), compressedAlpha.begin(), compressedAlpha.end());
    return entry;
}

Bytes jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality (1.0f);
    format.writeImageToStream (image, out);
    return fromStream (out);
}

Bytes pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return fromStream (out);
}

Bytes zlibOf (const Bytes& bytes)
{
    juce::MemoryOutputStream out;
    {
        // The compressor writes its last bytes when destroyed, so its scope must end before the
        // output is read.
        juce::GZIPCompressorOutputStream zlib (out, 9);
        zlib.write (bytes.data(), bytes.size());
    }
    return fromStream (out);
}

juce::Image solid (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

Bytes readFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    // A missing file leaves the block empty and so gives empty bytes.
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}
} // namespace qm::test
