/*
 * Opens a pack of encrypted entries through a Reader callback, hands out decrypted entries and
 * decodes picture entries. openPack checks the header, decrypts the table and validates its
 * records; readPackEntry then fetches and decrypts one entry by its position. openUiPack tries a
 * file first and the embedded resource second, and getUiPack keeps one result for the life of the
 * process. File reads share a stream under a lock, but openPack replaces the table and reader
 * without one, so opening must finish before other threads read.
 */
#include "Pack.h"

#include "PackKeyTables.h" // generated from the build setting QM_PACK_KEY
#include "Pictures.h"
#include "Resources.h"
#include "platform/FileRead.h"
#include "platform/Folders.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace qm
{
namespace
{
    uint32_t readLE32 (const uint8_t* p)
    {
        // Built byte by byte, so the host's byte order and the pointer's alignment do not matter:
        // bytes 01 02 00 00 give 0x0201, which is 513.
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }

    uint64_t readLE64 (const uint8_t* p)
    {
        return (uint64_t)readLE32 (p) | ((uint64_t)readLE32 (p + 4) << 32);
    }

    uint32_t rotl (uint32_t v, int n)
    {
        // n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
        // callers use 16, 12, 8 and 7.
        return (v << n) | (v >> (32 - n));
    }

    // ChaCha's mixing step, changing four state words in place. The additions rely on unsigned
    // 32-bit wraparound.
    void quarterRound (uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
    {
        a += b;
        d ^= a;
        d = rotl (d, 16);
        c += d;
        b ^= c;
        b = rotl (b, 12);
        a += b;
        d ^= a;
        d = rotl (d, 8);
        c += d;
        b ^= c;
        b = rotl (b, 7);
    }

    // Turns one input state into 64 keystream bytes. The input stays unchanged, so the caller only
    // has to advance the counter for the next block.
    void chachaBlock (const uint32_t input[16], uint8_t out[64])
    {
        uint32_t x[16];
        std::memcpy (x, input, sizeof (x));

        // Each pass is two rounds, the first four calls mixing columns and the last four
        // diagonals, which makes 20 rounds in all.
        for (int i = 0; i < 10; ++i)
        {
            quarterRound (x[0], x[4], x[8], x[12]);
            quarterRound (x[1], x[5], x[9], x[13]);
            quarterRound (x[2], x[6], x[10], x[14]);
            quarterRound (x[3], x[7], x[11], x[15]);
            quarterRound (x[0], x[5], x[10], x[15]);
            quarterRound (x[1], x[6], x[11], x[12]);
            quarterRound (x[2], x[7], x[8], x[13]);
            quarterRound (x[3], x[4], x[9], x[14]);
        }

        for (int i = 0; i < 16; ++i)
        {
            // Adding the input back keeps the rounds from being run in reverse to recover the
            // state. The sum is written low byte first, whatever the host's byte order.
            const uint32_t v = x[i] + input[i];
            out[4 * i] = (uint8_t)v;
            out[4 * i + 1] = (uint8_t)(v >> 8);
            out[4 * i + 2] = (uint8_t)(v >> 16);
            out[4 * i + 3] = (uint8_t)(v >> 24);
        }
    }

    std::function<juce::File()>& packLocation()
    {
        // A static inside the function is built on first use, so a location can be set even during
        // static initialisation elsewhere. It is empty until setUiPackLocation is called.
        static std::function<juce::File()> locate;
        return locate;
    }
} // namespace

PackKey packKey()
{
    // Volatile reads keep the compiler from folding the two halves into the key at build time.
    const volatile uint8_t* a = detail::packKeyHalfA;
    const volatile uint8_t* b = detail::packKeyHalfB;
    PackKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (uint8_t)(a[i] ^ b[i]);
    return key;
}

// XORs the data in place with the keystream, so the same call encrypts and decrypts. One key and
// nonce must not cover different data at the same counter values, or both would share keystream.
void chacha20Xor (const PackKey& key, const PackNonce& nonce, uint32_t counter, uint8_t* data, size_t size)
{
    // State layout: four ChaCha constants, eight key words, the block counter and three nonce
    // words.
    uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i)
        state[4 + i] = readLE32 (key.data() + 4 * i);
    state[12] = counter;
    for (int i = 0; i < 3; ++i)
        state[13 + i] = readLE32 (nonce.data() + 4 * i);

    uint8_t block[64];
    for (size_t done = 0; done < size; done += 64)
    {
        chachaBlock (state, block);
        // The last block may be used only in part: 100 bytes take 64 from the first block and 36
        // from the second.
        const size_t n = std::min<size_t> (64, size - done);
        for (size_t i = 0; i < n; ++i)
            data[done + i] ^= block[i];
        ++state[12];
    }
}

// Bytes 0 to 7 hold the id and 8 to 11 the position, both low byte first. Two entries with equal
// ids therefore still get different nonces.
PackNonce packEntryNonce (uint64_t id, uint32_t position)
{
    PackNonce nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[(size_t)i] = (uint8_t)(id >> (8 * i));
    for (int i = 0; i < 4; ++i)
        nonce[(size_t)(8 + i)] = (uint8_t)(position >> (8 * i));
    return nonce;
}

PackNonce packTableNonce()
{
    PackNonce nonce{};
    // Copies as many bytes as the nonce holds, so the literal must not be shorter. Changing it
    // would make the tables of existing packs decrypt to nonsense.
    std::memcpy (nonce.data(), "VRLM-store-4", nonce.size());
    return nonce;
}

// Hashes a fixed prefix and then the name with 64-bit FNV-1a, and finishes with the splitmix64
// mixing steps. Names count byte for byte, so a change of case gives another id, and the prefix
// and constants must match those used to build the pack.
uint64_t packEntryId (const void* name, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h] (uint8_t c)
    {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    for (const char c : {'w', 'n', 'z', 'd', '5', '|'})
        mix ((uint8_t)c);
    for (size_t i = 0; i < size; ++i)
        mix (static_cast<const uint8_t*> (name)[i]);

    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    // Zero is replaced by 1, so no name ever has the id 0.
    return h == 0 ? 1 : h;
}

juce::Result UiPack::openPack (Reader newReader, uint64_t totalSize)
{
    // Old state is cleared first, so a failed reopening leaves the pack closed with no entries
    // from the previous one.
    entries.clear();
    reader = std::move (newReader);
    opened = false;

    if (totalSize < packHeaderSize)
        return juce::Result::fail ("shorter than a pack header (" + juce::String ((juce::int64)totalSize) + " bytes)");

    uint8_t header[packHeaderSize]{};
    if (!reader || !reader (0, header, sizeof (header)))
        return juce::Result::fail ("the header could not be read");
    if (std::memcmp (header, "QMPK0001", 8) != 0)
        return juce::Result::fail ("not a pack (wrong magic)");

    const uint32_t count = readLE32 (header + 8);
    if (count > maxPackEntries)
        return juce::Result::fail ("too many entries (" + juce::String (count) + ", at most " +
                                   juce::String (maxPackEntries) + ")");
    // Checked before the table is allocated, so a false count cannot claim more records than the
    // pack has room for. The product is computed in 64 bits.
    if (totalSize < packHeaderSize + (uint64_t)packRecordSize * count)
        return juce::Result::fail ("the entry table runs past the end of the pack");

    std::vector<uint8_t> table ((size_t)count * packRecordSize, 0);
    if (count > 0 && !reader (packHeaderSize, table.data(), table.size()))
        return juce::Result::fail ("the entry table could not be read");

    // The table is one continuous keystream starting at block 0, so it is decrypted as a whole
    // before any record is read.
    chacha20Xor (packKey(), packTableNonce(), 0, table.data(), table.size());

    entries.reserve (count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* record = table.data() + (size_t)i * packRecordSize;
        PackEntry entry{readLE64 (record), readLE64 (record + 8), readLE64 (record + 16)};
        // Subtracting avoids a sum that could wrap. With a pack of 100 bytes, offset 90 and size
        // 20 fail because 20 exceeds 10; testing the offset first keeps the subtraction from going
        // below zero.
        if (entry.offset > totalSize || entry.size > totalSize - entry.offset)
        {
            entries.clear();
            return juce::Result::fail ("entry " + juce::String (i) + " lies outside the pack");
        }
        entries.push_back (entry);
    }

    opened = true;
    return juce::Result::ok();
}

bool UiPack::readPackEntry (size_t position, std::vector<uint8_t>& data)
{
    if (position >= entries.size())
        return false;

    const PackEntry entry = entries[position];
    // The caller's buffer is replaced even if the read then fails, so its contents count only when
    // true is returned. An empty entry succeeds without calling the reader.
    data.assign ((size_t)entry.size, 0);
    if (entry.size > 0 && !(reader && reader (entry.offset, data.data(), data.size())))
        return false;

    // The position is part of the nonce, so an entry decrypts correctly only at the table index it
    // was packed for; reordering records would garble their contents.
    chacha20Xor (packKey(), packEntryNonce (entry.id, (uint32_t)position), 1, data.data(), data.size());
    return true;
}

juce::Result UiPack::openPackFile (const juce::File& file)
{
    // Opening a FIFO would wait for a writer; a device would never end.
    if (!platform::isRegularFile (file))
        return juce::Result::fail ("is not a regular file");
    auto newStream = std::make_unique<juce::FileInputStream> (file);
    if (newStream->failedToOpen())
        return juce::Result::fail ("cannot be opened (" + newStream->getStatus().getErrorMessage() + ")");

    const auto size = (uint64_t)std::max<juce::int64> (0, file.getSize());
    {
        // The lock must be released before openPack runs, because the reader it calls takes the
        // same mutex, which is not recursive.
        const std::lock_guard<std::mutex> lock (streamLock);
        stream = std::move (newStream);
    }

    return openPack (
        [this] (uint64_t offset, void* destination, size_t count)
        {
            // Seeking and reading form one step on a shared stream position; another thread's seek
            // in between would return the wrong bytes.
            const std::lock_guard<std::mutex> lock (streamLock);
            // The stream takes a signed 64-bit position and an int count, so larger values are
            // refused before they are narrowed.
            if (stream == nullptr || count > (size_t)INT_MAX ||
                offset > (uint64_t)std::numeric_limits<juce::int64>::max())
                return false;
            if (!stream->setPosition ((juce::int64)offset))
                return false;
            return stream->read (destination, (int)count) == (int)count;
        },
        size);
}

juce::Result UiPack::openPackMemory (const void* data, size_t size)
{
    // Only the pointer is captured, so the memory must stay valid for as long as the pack can read
    // from it.
    return openPack (
        [data, size] (uint64_t offset, void* destination, size_t count)
        {
            if (offset > size || count > size - offset)
                return false;
            if (count > 0)
                std::memcpy (destination, static_cast<const uint8_t*> (data) + offset, count);
            return true;
        },
        size);
}

namespace
{
    // An entry with the QMJ1 mark has a 16-byte header (mark, width, height, length of the colour
    // picture), then that picture, then zlib-compressed alpha with one byte per pixel. Other data
    // goes to loadPicture unchanged.
    juce::Image decodeEntry (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*> (data);
        if (bytes == nullptr || size == 0)
            return {};
        if (size < 16 || std::memcmp (bytes, "QMJ1", 4) != 0)
            return loadPicture (data, size);

        const auto width = (int32_t)readLE32 (bytes + 4);
        const auto height = (int32_t)readLE32 (bytes + 8);
        const uint32_t jpegSize = readLE32 (bytes + 12);
        // size is at least 16 here, so the subtraction cannot wrap. Dimensions beyond the signed
        // range have turned negative and fail the first tests, and the upper limits bound the
        // alpha buffer.
        if (width <= 0 || height <= 0 || width > maxPackImageWidth || height > maxPackImageHeight ||
            size - 16 < jpegSize)
            return {};

        const auto colour = loadPicture (bytes + 16, jpegSize);
        // The colour picture must match the header exactly, since the alpha rows are indexed with
        // the header's width and height.
        if (!colour.isValid() || colour.getWidth() != width || colour.getHeight() != height)
            return {};

        const size_t pixels = (size_t)width * (size_t)height;
        std::vector<uint8_t> alpha (pixels);
        {
            juce::MemoryInputStream compressed (bytes + 16 + jpegSize, size - 16 - jpegSize, false);
            juce::GZIPDecompressorInputStream inflater (&compressed, false,
                                                        juce::GZIPDecompressorInputStream::zlibFormat);
            size_t got = 0;
            while (got < pixels)
            {
                // The inflater takes an int count and may return less than asked, so it is read in
                // pieces of at most 1 MiB until each pixel has its alpha. A stream that ends early
                // rejects the picture.
                const int chunk = (int)std::min<size_t> (pixels - got, 1 << 20);
                const int n = inflater.read (alpha.data() + got, chunk);
                if (n <= 0)
                    return {};
                got += (size_t)n;
            }
        }

        const juce::Image rgb = juce::SoftwareImageType().convert (colour).convertedToFormat (juce::Image::RGB);
        juce::Image result (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData src (rgb, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
        // The loop treats pixels as 3-byte PixelRGB and 4-byte PixelARGB, so any other memory
        // layout has to be refused first.
        if (src.pixelStride != 3 || dst.pixelStride != 4)
            return {};

        for (int y = 0; y < height; ++y)
        {
            const uint8_t* a = alpha.data() + (size_t)y * (size_t)width;
            for (int x = 0; x < width; ++x)
            {
                const auto* in = reinterpret_cast<const juce::PixelRGB*> (src.getPixelPointer (x, y));
                auto* out = reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (x, y));
                const uint8_t alphaByte = a[x];
                // PixelARGB holds premultiplied colour, where no channel may exceed alpha. The
                // values are capped, not multiplied, so the stored colour is taken as
                // premultiplied already: with alpha 100, red 104 becomes 100 and red 40 stays.
                out->setARGB (alphaByte, std::min (in->getRed(), alphaByte), std::min (in->getGreen(), alphaByte),
                              std::min (in->getBlue(), alphaByte));
            }
        }
        return result;
    }
} // namespace

juce::Image decodePackImage (const void* data, size_t size)
{
    // The header may name a picture too large for this machine's memory.
    try
    {
        return decodeEntry (data, size);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::File packFileBesideModule (const juce::File& moduleFile)
{
    if (moduleFile == juce::File())
        return {};
    // Goes up two folders from the module: /a/b/c.so leads to /a/Resources/ui.qmpak.
    return moduleFile.getParentDirectory().getParentDirectory().getChildFile ("Resources").getChildFile ("ui.qmpak");
}

// Has to be called before the first getUiPack to affect it, because that call settles on a pack
// for good.
void setUiPackLocation (std::function<juce::File()> locate)
{
    packLocation() = std::move (locate);
}

juce::File uiPackFile()
{
    if (const auto& locate = packLocation())
        return locate();
    return packFileBesideModule (platform::currentModuleFile());
}

std::unique_ptr<UiPack> openUiPack (const juce::File& packFile)
{
    auto pack = std::make_unique<UiPack>();

    if (platform::isRegularFile (packFile) && !pack->openPackFile (packFile))
    {
        // A broken pack file is passed over for the embedded pack; let its stream go.
        pack->reader = {};
        pack->stream.reset();
    }

    // Reached with opened still false both when there was no file and when the file was rejected.
    // If the embedded pack fails too, the returned object is not null but stays unopened, so
    // callers must check opened.
    if (!pack->opened)
    {
        int size = 0;
        if (const char* data = BinaryData::getNamedResource ("ui_qmpak", size); data != nullptr)
            pack->openPackMemory (data, (size_t)size);
    }
    return pack;
}

std::unique_ptr<UiPack> openUiPack()
{
    return openUiPack (uiPackFile());
}

UiPack* getUiPack()
{
    // Initialised once, on the first call, even when several threads arrive together; a later
    // change of the file or location has no effect. The static keeps ownership, so callers must
    // not delete the pointer, and it is null when no pack could be opened.
    static const std::unique_ptr<UiPack> pack = openUiPack();
    return pack->opened ? pack.get() : nullptr;
}
} // namespace qm
