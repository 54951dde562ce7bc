#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

// Packs and picture entries made byte by byte for the reader tests, independently of qmpak.
namespace qm::test
{
using Bytes = std::vector<uint8_t>;

struct NamedData
{
    std::string name;
    Bytes data;
};

struct RawRecord
{
    uint64_t id, offset, size;
};

/** A well-formed pack: the entries' data follow the table in order. */
Bytes makePack (const std::vector<NamedData>& entries);

/** A header with this count field and an enciphered table of these records, padded with zeros
    (or cut) to totalSize bytes. */
Bytes makeRawPack (uint32_t count, const std::vector<RawRecord>& records, size_t totalSize);

/** A "QMJ1" entry from its parts; the header fields may lie about them. */
Bytes makeQmj1 (int32_t width, int32_t height, const Bytes& jpeg, const Bytes& compressedAlpha);

Bytes jpegOf (const juce::Image& image);
Bytes pngOf (const juce::Image& image);
Bytes zlibOf (const Bytes& bytes);

/** A typeface's family and style as one name ("Barlow Condensed Medium"): FreeType reports the
    two apart, Windows gives the face's full name with no style. */
inline juce::String faceName (const juce::Font& font)
{
    return (font.getTypefacePtr()->getName() + " " + font.getTypefacePtr()->getStyle()).trim();
}

/** A solid RGB picture. */
juce::Image solid (int width, int height, juce::Colour colour);

Bytes readFile (const juce::File& file);
} // namespace qm::test
