#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// Making packs: the readers live in plugin/assets; only this tool writes.
namespace qm::pack
{
/** One named entry, its data not yet enciphered. */
struct SourceEntry
{
    juce::String name;
    juce::MemoryBlock data;
};

/** A picture with alpha as "QMJ1": premultiplied colour as JPEG, alpha as a zlib stream. */
juce::MemoryBlock encodeQmj1 (const juce::Image& image, float jpegQuality);

/** The whole enciphered pack: header, table, then each entry's data in table order. */
juce::MemoryBlock buildPack (const std::vector<SourceEntry>& entries);
} // namespace qm::pack
