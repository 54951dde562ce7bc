/*
 * Stores one product's presets as XML files in a folder under the user's documents, and encodes
 * the choice of a default preset as a prefixed string. Saving runs from createDocument through
 * fileToSave to write; loading runs from readFile through accepts to readValues. The folder is
 * looked up again on each call, so changes made outside the program show up in the next listing.
 * Failures come back as an empty file, a null document or false, which callers have to check.
 */
#include "PresetLibrary.h"

#include "PresetFiles.h"

#include <platform/FileRead.h>
#include <platform/Folders.h>
#include <platform/Trash.h>

#include <algorithm>
#include <cstdlib>

namespace qm
{
namespace
{
    constexpr const char* rootTag = "QuillmerePreset";
    constexpr const char* paramTag = "Param";
    // Each prefix ends in the colon at which factoryIndexOf and userPathOf split the setting.
    constexpr const char* factoryPrefix = "factory:";
    constexpr const char* userPrefix = "user:";

    bool isPresetRoot (const juce::XmlElement& element)
    {
        return element.hasTagName (rootTag); // ignores case
    }
} // namespace

PresetLibrary::PresetLibrary (juce::String product)
    : productName (std::move (product))
{
}

juce::File PresetLibrary::getFolder() const
{
    return platform::documentsFolder().getChildFile (platform::makerFolderName).getChildFile ("Presets").getChildFile (productName);
}

juce::Array<juce::File> PresetLibrary::getFiles() const
{
    juce::Array<juce::File> files;
    const auto folder = getFolder();
    if (!folder.isDirectory())
        return files;

    // The extension is compared ignoring case; hidden files count too. A FIFO or device could
    // never load, and stepping would stop on it.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().endsWithIgnoreCase (presetfiles::extension) &&
            platform::isRegularFile (entry.getFile()))
            files.add (entry.getFile());

    // Directory iteration promises no useful order, so the list is sorted to keep stepping through
    // presets predictable.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return presetfiles::comparePresetFiles (a, b) < 0; });
    return files;
}

std::unique_ptr<juce::XmlElement> PresetLibrary::createDocument (const juce::String& name,
                                                                 const std::vector<PresetValue>& plainValues) const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("product", productName);
    root->setAttribute ("format", "1");
    root->setAttribute ("name", name);
    for (const auto& entry : plainValues)
    {
        auto* child = root->createNewChildElement (paramTag);
        child->setAttribute ("id", entry.id);
        child->setAttribute ("value", (double)entry.value);
    }
    return root;
}

bool PresetLibrary::accepts (const juce::XmlElement& document) const
{
    // A document that names no product is accepted by every product; one that names a product must
    // match exactly, including case.
    return isPresetRoot (document) &&
           (!document.hasAttribute ("product") || document.getStringAttribute ("product") == productName);
}

std::vector<std::pair<juce::String, double>> PresetLibrary::readValues (const juce::XmlElement& document)
{
    // Values keep document order, and repeated ids stay in the list. A missing or non-numeric
    // value reads as 0, and ids are not checked against any parameter here.
    std::vector<std::pair<juce::String, double>> values;
    for (auto* child : document.getChildIterator())
        if (child->hasTagName (paramTag))
            values.emplace_back (child->getStringAttribute ("id"),
                                 child->getStringAttribute ("value").getDoubleValue());
    return values;
}

std::unique_ptr<juce::XmlElement> PresetLibrary::readFile (const juce::File& file)
{
    return presetfiles::parseFile (file);
}

juce::File PresetLibrary::fileToSave (const juce::String& name) const
{
    // The folder must exist before write can place a file in it. The returned path may already
    // hold a preset, which write would replace.
    const auto folder = getFolder();
    if (!folder.createDirectory().wasOk())
        return {};
    if (!presetfiles::hasLegalFileName (name))
        return {};
    return presetfiles::fileForName (folder, name);
}

bool PresetLibrary::write (const juce::File& file, const juce::XmlElement& document)
{
    return presetfiles::replaceWithText (file, document.toString());
}

juce::File PresetLibrary::rename (const juce::File& file, const juce::String& newName) const
{
    const auto trimmed = newName.trim();
    const auto folder = getFolder();
    if (trimmed.isEmpty() || !file.isAChildOf (folder))
        return {};

    // The file is parsed because the preset's name is also stored inside it. Only the root tag is
    // checked, so a preset naming another product can be renamed too.
    auto root = presetfiles::parseFile (file);
    if (root == nullptr || !isPresetRoot (*root))
        return {};

    if (!presetfiles::hasLegalFileName (trimmed))
        return {};
    const auto target = presetfiles::fileForName (folder, trimmed);

    // Another file that holds the target's name, also one that differs only in case, is never
    // overwritten. A change of case of the file's own name is a plain rename.
    const bool sameFile = target == file;
    if (!sameFile)
    {
        if (target.exists())
            return {};
        // Renaming "Lead" to "lead" on a case-sensitive system finds "Lead" as a variant, but that
        // is the file being renamed, so it passes. A separate "LEAD" would stop the rename.
        for (const auto& variant : presetfiles::caseVariants (target))
            if (variant != file)
                return {};
    }

    root->setAttribute ("name", trimmed);
    // The new file is written before the old one is deleted, so a failed write loses nothing.
    if (!write (target, *root))
        return {};

    // When both paths are the same file, deleting it would remove the preset just written.
    if (!sameFile)
        file.deleteFile(); // a failed delete still leaves the renamed preset in place
    return target;
}

bool PresetLibrary::moveToTrash (const juce::File& file) const
{
    // The folder check runs first, so a path outside the preset folder never reaches the trash
    // call.
    return file.isAChildOf (getFolder()) && platform::moveToTrash (file);
}

juce::File PresetLibrary::import (const juce::File& file) const
{
    // Read once: the copy holds exactly the bytes that were checked.
    juce::MemoryBlock bytes;
    const auto root = presetfiles::parseFile (file, bytes);
    if (root == nullptr || !accepts (*root))
        return {};

    const auto folder = getFolder();
    if (!folder.createDirectory().wasOk())
        return {};

    // A preset already inside the folder is returned as it is; copying it would only create a
    // numbered duplicate.
    if (file.isAChildOf (folder))
        return file;

    auto stem = file.getFileNameWithoutExtension();
    // Without a stem the copy would be named by its extension alone.
    if (stem.isEmpty())
        stem = "Preset";
    // If "Lead" is taken the copy becomes "Lead2"; if the incoming file is itself "Lead2" and that
    // is taken, it becomes "Lead2_2". The name stored inside the document stays unchanged, since
    // the original bytes are written.
    const auto target = presetfiles::freeChildFile (folder, stem, presetfiles::extension);
    if (!presetfiles::replaceWithBytes (target, bytes.getData(), bytes.getSize()))
        return {};
    return target;
}

//==============================================================================
namespace defaultpreset
{
    juce::String forFactory (int index)
    {
        return factoryPrefix + juce::String (index);
    }

    juce::String forUser (const juce::File& file)
    {
        return userPrefix + file.getFullPathName();
    }

    bool namesFactoryPreset (const juce::String& setting)
    {
        return setting.startsWith (factoryPrefix);
    }

    bool namesUserPreset (const juce::String& setting)
    {
        return setting.startsWith (userPrefix);
    }

    int factoryIndexOf (const juce::String& setting)
    {
        // "factory:12" gives 12. Text without a leading number gives 0, which looks the same as
        // the first index, so check namesFactoryPreset beforehand.
        return std::atoi (setting.fromFirstOccurrenceOf (":", false, false).toRawUTF8());
    }

    juce::String userPathOf (const juce::String& setting)
    {
        // Only the first colon splits, so a path with its own colon survives: "user:C:\a" gives
        // "C:\a". A setting without a colon gives an empty string.
        return setting.fromFirstOccurrenceOf (":", false, false);
    }
} // namespace defaultpreset
} // namespace qm
