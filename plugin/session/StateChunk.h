#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// The plug-in state chunk in the framework's binary XML form, which hosts store inside their
// projects: the magic "VC2!", the text's byte count (32 bits, little-endian), the UTF-8 text of
// the tree and a zero byte. The processors, the session's test processor, the tests and the fuzz
// targets all write and read chunks through here.
namespace qm::statechunk
{
/** The chunk of a tree, byte for byte as the framework writes it (single-line text). */
juce::MemoryBlock write (const juce::XmlElement& tree);

/** Any bytes framed as a chunk's text, as a host or a damaged project may hand them back. */
juce::MemoryBlock frame (const void* text, size_t size);
juce::MemoryBlock frame (const std::string& text);

/** The text a chunk's header frames (at most the bytes present); empty when the header is not
    a chunk's. Nothing is checked or parsed. */
std::string textOf (const void* data, int sizeInBytes);
std::string textOf (const juce::MemoryBlock& chunk);

/** The tree of a chunk; nullptr when the bytes are not a chunk, its text is not UTF-8 or not
    safely parsable (presetfiles::isParsableXml), or not XML. */
std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);
std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& chunk);
} // namespace qm::statechunk
