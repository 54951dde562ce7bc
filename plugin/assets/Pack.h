#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The enciphered image pack "ui.qmpak": a header, an entry table and the entries, each
// enciphered with ChaCha20 on its own so that one picture can be read without the others.
namespace qm
{
using PackKey = std::array<uint8_t, 32>;
using PackNonce = std::array<uint8_t, 12>;

/** The pack key, rebuilt from its two halves on every call so the whole key never sits in the
    binary. Every reader and the pack tool use this one function. */
PackKey packKey();

/** XORs the ChaCha20 keystream (20 rounds, 32-bit block counter, 96-bit nonce) over the bytes in
    place, starting at the given block counter. */
void chacha20Xor (const PackKey& key, const PackNonce& nonce, uint32_t counter, uint8_t* data, size_t size);

/** The nonce of one entry's data: its id then its table position, both little-endian. */
PackNonce packEntryNonce (uint64_t id, uint32_t position);

/** The 64-bit id under which a picture name is stored; never 0. */
uint64_t packEntryId (const void* name, size_t size);

/** The nonce of the entry table. */
PackNonce packTableNonce();

constexpr uint32_t maxPackEntries = 4096;
constexpr size_t packHeaderSize = 16;
constexpr size_t packRecordSize = 24;
constexpr int maxPackImageWidth = 16384;
constexpr int maxPackImageHeight = 65536;

struct PackEntry
{
    uint64_t id = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

/** One opened pack. The entry list never changes after opening; reads may come from any thread. */
struct UiPack
{
    /** Copies the byte range (offset, size) into the destination; true only when exactly that
        range was copied. */
    using Reader = std::function<bool (uint64_t offset, void* destination, size_t size)>;

    Reader reader;
    std::vector<PackEntry> entries;
    std::unique_ptr<juce::FileInputStream> stream;
    std::mutex streamLock;
    bool opened = false;

    /** Takes over the reader and reads the header and table of a pack of totalSize bytes. On
        failure the entry list is empty and the result says what was wrong. */
    juce::Result openPack (Reader newReader, uint64_t totalSize);

    /** Fills data with the deciphered bytes of the entry at this table position. */
    bool readPackEntry (size_t position, std::vector<uint8_t>& data);

    /** Opens a pack file through the file reader (guarded by streamLock). */
    juce::Result openPackFile (const juce::File& file);

    /** Opens a pack held in memory that outlives this object. */
    juce::Result openPackMemory (const void* data, size_t size);
};

/** Decodes one entry: "QMJ1" (JPEG colour plus zlib alpha) or any picture file JUCE reads.
    Returns an invalid image on any failure. */
juce::Image decodePackImage (const void* data, size_t size);

/** "Resources/ui.qmpak" two folders above the given module or program file. */
juce::File packFileBesideModule (const juce::File& moduleFile);

/** Where this module's pack file is looked for; by default beside the module file. A program
    may choose another place, but only before its first picture is asked for. */
void setUiPackLocation (std::function<juce::File()> locate);
juce::File uiPackFile();

/** Opens this module's pack: the file first, then the embedded resource "ui_qmpak". */
std::unique_ptr<UiPack> openUiPack (const juce::File& packFile);
std::unique_ptr<UiPack> openUiPack();

/** The module's one pack, created on first use; null when neither source opened. */
UiPack* getUiPack();
} // namespace qm
