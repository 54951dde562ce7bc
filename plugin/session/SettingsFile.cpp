/*
 * Loads a settings file into a key list once, at construction, and writes the list back on
 * request. Reading goes through a size limit, a byte-by-byte UTF-8 repair and a check of the
 * markup before the XML parser sees the text. The outcome is kept in found, which later decides
 * whether saving may replace the file, must set it aside first or is refused. The changed flag
 * limits writing to real edits.
 */
#include "SettingsFile.h"

#include "PresetFiles.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"

#include <string>

namespace qm
{
namespace
{
    constexpr const char* rootTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";
    constexpr juce::juce_wchar replacement = 0xfffd;

    // The length a lead byte announces: 0x41 gives 1, 0xc3 gives 2. A continuation byte such as
    // 0x80 cannot start a character and gives 0.
    int sequenceLength (unsigned char lead)
    {
        if (lead < 0x80)
            return 1;
        if (lead >= 0xc0 && lead < 0xe0)
            return 2;
        if (lead >= 0xe0 && lead < 0xf0)
            return 3;
        if (lead >= 0xf0 && lead < 0xf8)
            return 4;
        return 0;
    }

    /** The bytes as text, each byte that starts no whole UTF-8 character (a zero byte too)
        becoming U+FFFD, so the rest of the text survives. */
    juce::String textWithReplacements (const juce::MemoryBlock& bytes, bool& replaced)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = bytes.getSize();
        std::string text;
        text.reserve (size);
        replaced = false;
        for (size_t i = 0; i < size;)
        {
            const auto length = (size_t)sequenceLength ((unsigned char)data[i]);
            // The size test comes before the validity test, so a character cut off at the end is
            // never read past the buffer. In the bytes 61 C3 28, 61 is kept, C3 announces two
            // bytes but 28 does not continue it, so C3 alone is replaced and 28 is then read as
            // "(".
            if (data[i] != 0 && length > 0 && i + length <= size &&
                juce::CharPointer_UTF8::isValidString (data + i, (int)length))
            {
                text.append (data + i, length);
                i += length;
            }
            else
            {
                text.append ("\xef\xbf\xbd");
                replaced = true;
                ++i;
            }
        }
        return juce::String::fromUTF8 (text.data(), (int)text.size());
    }

    juce::String valueOf (const juce::XmlElement& element)
    {
        // The framework stores a value that is itself XML as a child element.
        if (auto* child = element.getFirstChildElement())
            return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        return element.getStringAttribute (valueAttribute);
    }
} // namespace

SettingsFile::SettingsFile (juce::File fileToUse)
    : file (std::move (fileToUse))
{
    read();
}

void SettingsFile::read()
{
    juce::MemoryBlock bytes;
    // A missing file leaves found at nothing, so a save may create it. An unreadable one blocks
    // saving, while one over the limit counts as damaged and is moved aside by the save.
    switch (platform::readRegularFile (file, presetfiles::maxPresetFileBytes, bytes))
    {
    case platform::FileRead::missing:
        return;
    case platform::FileRead::unreadable:
        found = Found::unreadable;
        return;
    case platform::FileRead::tooLarge:
        found = Found::damaged;
        return;
    case platform::FileRead::ok:
        break;
    }
    if (bytes.isEmpty())
        return;

    // Stays false when every byte was good, so a U+FFFD that the file really contained does not
    // cost its key.
    bool replaced = false;
    const auto text = textWithReplacements (bytes, replaced);
    const auto xml = presetfiles::isParsableXml (text, presetfiles::maxPresetNesting) ? juce::parseXML (text) : nullptr;
    if (xml == nullptr || !xml->hasTagName (rootTag))
    {
        found = Found::damaged;
        return;
    }

    found = Found::settings;
    for (auto* element : xml->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        const auto value = valueOf (*element);
        // A key or value with a replaced byte no longer says what was written.
        if (name.isEmpty() || (replaced && (name.containsChar (replacement) || value.containsChar (replacement))))
            continue;
        // When a name occurs twice, the later element wins.
        keys.set (name, value);
    }
}

bool SettingsFile::containsKey (const juce::String& key) const
{
    return keys.containsKey (key);
}

juce::String SettingsFile::getValue (const juce::String& key) const
{
    return keys.getValue (key, {});
}

void SettingsFile::setValue (const juce::String& key, const juce::String& value)
{
    if (value.isEmpty())
    {
        // Removing a key that is not there is no change and causes no write.
        if (keys.containsKey (key))
        {
            keys.remove (juce::StringRef (key));
            changed = true;
        }
    }
    else if (!keys.containsKey (key) || keys[key] != value)
    {
        keys.set (key, value);
        changed = true;
    }
}

bool SettingsFile::saveIfNeeded()
{
    // Each early return leaves changed set, so a later call tries again.
    if (!changed || found == Found::unreadable)
        return false;
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    // What could not be read as settings may still mean something to the user.
    if (found == Found::damaged)
        file.moveFileTo (file.withFileExtension (file.getFileExtension() + ".damaged"));

    juce::XmlElement document (rootTag);
    for (int i = 0; i < keys.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, keys.getAllKeys()[i]);
        element->setAttribute (valueAttribute, keys.getAllValues()[i]);
    }
    juce::MemoryOutputStream text;
    document.writeTo (text);
    if (!platform::replaceFileWithBytes (file, text.getData(), text.getDataSize()))
        return false;

    // The file now holds what keys holds, so the next save has nothing to set aside.
    found = Found::settings;
    changed = false;
    return true;
}
} // namespace qm
