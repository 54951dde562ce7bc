#include "StateChunk.h"

#include "PresetFiles.h"

namespace qm::statechunk
{
namespace
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!" read as a little-endian number
    constexpr int headerBytes = 8;

    /** The text's byte count the header gives, limited to the bytes present; -1 for no chunk. */
    int framedLength (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magic)
            return -1;
        const auto length = (int)juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        return length <= 0 ? -1 : juce::jmin (sizeInBytes - headerBytes, length);
    }
} // namespace

juce::MemoryBlock write (const juce::XmlElement& tree)
{
    juce::MemoryOutputStream text;
    tree.writeTo (text, juce::XmlElement::TextFormat().singleLine());
    return frame (text.getData(), text.getDataSize());
}

juce::MemoryBlock frame (const void* text, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int)magic);
    out.writeInt ((int)size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock frame (const std::string& text)
{
    return frame (text.data(), text.size());
}

std::string textOf (const void* data, int sizeInBytes)
{
    const auto length = framedLength (data, sizeInBytes);
    return length < 0 ? std::string() : std::string (static_cast<const char*> (data) + headerBytes, (size_t)length);
}

std::string textOf (const juce::MemoryBlock& chunk)
{
    return textOf (chunk.getData(), (int)chunk.getSize());
}

std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
{
    // The text is checked before the framework's parser walks over it: bytes that are not UTF-8
    // would be stepped over past the end, the parser recurses once per level of nesting, and some
    // markup makes it loop for ever.
    const auto length = framedLength (data, sizeInBytes);
    if (length < 0)
        return nullptr;
    const auto* text = static_cast<const char*> (data) + headerBytes;
    if (!juce::CharPointer_UTF8::isValidString (text, length))
        return nullptr;
    const auto xml = juce::String::fromUTF8 (text, length);
    if (!presetfiles::isParsableXml (xml, presetfiles::maxPresetNesting))
        return nullptr;
    return juce::parseXML (xml);
}

std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& chunk)
{
    return read (chunk.getData(), (int)chunk.getSize());
}
} // namespace qm::statechunk
