// The state chunk's binary form, which hosts keep inside their projects.
#include <plugin/session/StateChunk.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

namespace qm::test
{
namespace
{
    // The preset text mixes two-byte characters with "&", "<" and ">", so the byte comparison also
    // covers encoding and escaping.
    std::unique_ptr<juce::XmlElement> sampleTree()
    {
        auto tree = std::make_unique<juce::XmlElement> ("QM11");
        tree->setAttribute ("stateVersion", 1);
        auto* param = tree->createNewChildElement ("PARAM");
        param->setAttribute ("id", "input");
        param->setAttribute ("value", 12.5);
        tree->createNewChildElement ("QM_SESSION")
            ->setAttribute ("preset", juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f & <Co>"));
        return tree;
    }
} // namespace

TEST (StateChunkFormat, WrittenChunksAreTheFrameworksBinaryXmlByteForByte)
{
    const auto tree = sampleTree();
    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (*tree, framework);

    const auto chunk = statechunk::write (*tree);
    EXPECT_EQ (chunk, framework);

    const auto readByFramework = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int)chunk.getSize());
    const auto readHere = statechunk::read (chunk);
    ASSERT_NE (readByFramework, nullptr);
    ASSERT_NE (readHere, nullptr);
    // Passing false makes the order of attributes count, so this is stricter than having equal
    // names and values.
    EXPECT_TRUE (readHere->isEquivalentTo (tree.get(), false));
    EXPECT_TRUE (readHere->isEquivalentTo (readByFramework.get(), false));
    EXPECT_EQ (statechunk::textOf (chunk), tree->toString (juce::XmlElement::TextFormat().singleLine()).toStdString());
}

TEST (StateChunkFormat, FramedTextComesBackAsItWasAndBadHeadersFrameNothing)
{
    const std::string text = "<a b=\"1\"/>";
    EXPECT_EQ (statechunk::textOf (statechunk::frame (text)), text);
    ASSERT_NE (statechunk::read (statechunk::frame (text)), nullptr);

    // The header is four magic bytes and a little-endian 32-bit length: 3, 0, 0, 0 means 3, and
    // four FF bytes mean -1. The "x" after a bad header is there so that the refusal can't be put
    // down to missing content. In the last row the length claims 9 but 4 bytes follow, and those 4
    // come back as "<a/>".
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string text; // what textOf gives
    } cases[] = {
        {"no bytes", {}, ""},
        {"the header alone", {'V', 'C', '2', '!', 3, 0, 0, 0}, ""},
        {"another magic", {'V', 'C', '3', '!', 1, 0, 0, 0, 'x'}, ""},
        {"a zero length", {'V', 'C', '2', '!', 0, 0, 0, 0, 'x'}, ""},
        {"a negative length", {'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0xff, 'x'}, ""},
        {"a length beyond the bytes", {'V', 'C', '2', '!', 9, 0, 0, 0, '<', 'a', '/', '>'}, "<a/>"},
    };
    for (const auto& c : cases)
    {
        const juce::MemoryBlock chunk (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (statechunk::textOf (chunk), c.text) << c.what;
        if (c.text.empty())
            EXPECT_EQ (statechunk::read (chunk), nullptr) << c.what;
    }
    // The claimed size of 100 must not lead to a read through the null pointer; the pointer has to
    // be checked as well as the size.
    EXPECT_EQ (statechunk::textOf (nullptr, 100), "");
    EXPECT_EQ (statechunk::read (nullptr, 100), nullptr);
}
} // namespace qm::test
