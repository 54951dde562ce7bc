#pragma once

#include "PresetTypes.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace qm
{
/** One product's user presets on disk: the folder Documents/Quillmere/Presets/<product>, its
    listing, the preset document and the file operations of saving, renaming, deleting and
    importing. It knows nothing of the session's state: the session applies what it reads and
    follows the files it writes. */
class PresetLibrary
{
public:
    explicit PresetLibrary (juce::String productName);

    /** Not created here. */
    juce::File getFolder() const;
    /** The preset files directly in the folder, sorted by name in natural order ignoring case;
        empty when there is no folder. */
    juce::Array<juce::File> getFiles() const;

    /** A preset document of this product holding the plain values under the name. */
    std::unique_ptr<juce::XmlElement> createDocument (const juce::String& name,
                                                      const std::vector<PresetValue>& plainValues) const;
    /** Whether this product loads the document: a preset root (any case) and this product, or none named. */
    bool accepts (const juce::XmlElement& document) const;
    /** The ids and values of the document's parameters, in document order. */
    static std::vector<std::pair<juce::String, double>> readValues (const juce::XmlElement& document);
    /** The document in a preset file; nullptr when it is no readable XML file of a preset's size. */
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file);

    /** The file a preset of the (trimmed) name is saved to, the folder created; none when the
        folder cannot be created or nothing of the name is legal in a file name. */
    juce::File fileToSave (const juce::String& name) const;
    /** Replaces the file with the document; false when it could not be written whole. */
    static bool write (const juce::File& file, const juce::XmlElement& document);

    /** Writes a preset of the folder under the (trimmed) new name and deletes the old file when
        the name changed; returns the new file, none when the name is empty, the file is outside
        the folder or no preset, another file has the name (in any case) or the write fails. */
    juce::File rename (const juce::File& file, const juce::String& newName) const;
    /** Moves a file of the folder to the trash; false for a file outside it or a failed move. */
    bool moveToTrash (const juce::File& file) const;
    /** The file to load for an import: a file of the folder itself, else a copy under a free
        name; none when it is no preset of this product or could not be copied. */
    juce::File import (const juce::File& file) const;

private:
    juce::String productName;
};

/** The "defaultPreset" setting: "factory:" and a factory preset index, or "user:" and a full path. */
namespace defaultpreset
{
    inline constexpr const char* key = "defaultPreset";

    juce::String forFactory (int index);
    juce::String forUser (const juce::File& file);

    bool namesFactoryPreset (const juce::String& setting);
    bool namesUserPreset (const juce::String& setting);
    /** The index read as the C library's atoi reads it: no digits read as 0. */
    int factoryIndexOf (const juce::String& setting);
    /** The text after the first colon. */
    juce::String userPathOf (const juce::String& setting);
} // namespace defaultpreset
} // namespace qm
