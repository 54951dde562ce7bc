#include "Session.h"

namespace qm
{
namespace ids
{
    // Names of the session record, created once when the module loads.
    static const juce::Identifier session ("QM_SESSION");
    static const juce::Identifier base ("BASE");
    static const juce::Identifier other ("OTHER");
    static const juce::Identifier otherBase ("OTHER_BASE");
    static const juce::Identifier param ("PARAM");
    static const juce::Identifier id ("id");
    static const juce::Identifier value ("value");
    static const juce::Identifier name ("name");
    static const juce::Identifier factory ("factory");
    static const juce::Identifier user ("user");
    static const juce::Identifier slot ("slot");
    static const juce::Identifier otherName ("otherName");
    static const juce::Identifier otherFactory ("otherFactory");
    static const juce::Identifier otherUser ("otherUser");
    static const juce::Identifier ui ("UI");
} // namespace ids

namespace
{
    juce::File fileFromRecord (const juce::String& path)
    {
        // A path that is not absolute cannot name a file here; it reads as none.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    int intProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
    {
        return tree.hasProperty (name) ? (int)tree.getProperty (name) : fallback;
    }
} // namespace

juce::ValueTree Session::writeParamTree (const juce::Identifier& type, const std::vector<float>& values,
                                         const std::vector<juce::RangedAudioParameter*>& parameters)
{
    juce::ValueTree tree (type);
    const auto count = std::min (values.size(), parameters.size());
    for (size_t i = 0; i < count; ++i)
    {
        juce::ValueTree child (ids::param);
        child.setProperty (ids::id, parameters[i]->getParameterID(), nullptr);
        child.setProperty (ids::value, (double)toPlain (*parameters[i], values[i]), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

std::vector<float> Session::readParamTree (const juce::ValueTree& list, const std::vector<float>& start,
                                           const std::vector<juce::RangedAudioParameter*>& parameters)
{
    auto result = start;
    if (!list.isValid())
        return result;

    const auto count = std::min (result.size(), parameters.size());
    for (const auto& child : list)
    {
        const auto childId = child.getProperty (ids::id).toString();
        for (size_t i = 0; i < count; ++i)
            if (parameters[i]->getParameterID() == childId)
                result[i] = toNormalised (*parameters[i], (float)(double)child.getProperty (ids::value));
    }
    return result;
}

void Session::writeToState (juce::ValueTree& stateCopy) const
{
    const juce::ScopedLock sl (lock);

    // A restored state still carries the record it came from.
    const auto stale = stateCopy.getChildWithName (ids::session);
    if (stale.isValid())
        stateCopy.removeChild (stale, nullptr);

    juce::ValueTree record (ids::session);
    record.setProperty (ids::name, presetName, nullptr);
    record.setProperty (ids::factory, factoryIndex, nullptr);
    record.setProperty (ids::user, userPresetFile == juce::File() ? juce::String() : userPresetFile.getFullPathName(),
                        nullptr);
    record.setProperty (ids::slot, slot, nullptr);
    record.appendChild (writeParamTree (ids::base, baseValues, parameters), nullptr);

    if (otherSlot.has_value())
    {
        record.setProperty (ids::otherName, otherSlot->presetName, nullptr);
        record.setProperty (ids::otherFactory, otherSlot->factoryIndex, nullptr);
        record.setProperty (ids::otherUser, otherSlot->userPresetFile, nullptr);
        record.appendChild (writeParamTree (ids::other, otherSlot->values, parameters), nullptr);
        record.appendChild (writeParamTree (ids::otherBase, otherSlot->baseValues, parameters), nullptr);
    }

    record.appendChild (uiState.createCopy(), nullptr);
    stateCopy.appendChild (record, nullptr);
}

void Session::restoreFromState (const juce::ValueTree& state)
{
    const juce::ScopedLock sl (lock);
    undoStack.clear();
    redoStack.clear();

    const auto current = getCurrentValues();
    const auto record = state.getChildWithName (ids::session);
    if (!record.isValid())
    {
        baseValues = current;
        presetName = "Untitled";
        factoryIndex = -1;
        userPresetFile = juce::File();
        slot = 0;
        otherSlot.reset();
        sendChangeMessage();
        return;
    }

    presetName = record.getProperty (ids::name).toString();
    factoryIndex = intProperty (record, ids::factory, -1);
    userPresetFile = fileFromRecord (record.getProperty (ids::user).toString());
    slot = juce::jlimit (0, 1, intProperty (record, ids::slot, 0));
    baseValues = readParamTree (record.getChildWithName (ids::base), current, parameters);

    otherSlot.reset();
    const auto other = record.getChildWithName (ids::other);
    if (other.isValid())
    {
        Snapshot snapshot;
        snapshot.values = readParamTree (other, current, parameters);
        snapshot.baseValues = readParamTree (record.getChildWithName (ids::otherBase), snapshot.values, parameters);
        snapshot.presetName = record.getProperty (ids::otherName).toString();
        snapshot.factoryIndex = intProperty (record, ids::otherFactory, -1);
        const auto otherFile = fileFromRecord (record.getProperty (ids::otherUser).toString());
        snapshot.userPresetFile = otherFile == juce::File() ? juce::String() : otherFile.getFullPathName();
        otherSlot = std::move (snapshot);
    }

    const auto ui = record.getChildWithName (ids::ui);
    if (ui.isValid())
        uiState = ui.createCopy();

    sendChangeMessage();
}
} // namespace qm
