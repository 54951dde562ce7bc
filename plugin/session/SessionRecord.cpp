/*
 * Turns a session into a child tree of the plug-in state and back. writeTo drops the record it
 * finds there and appends a new one, with writeParamTree turning normalised lists into plain
 * values stored by parameter id. readFrom goes the opposite way through readParamTree, which lays
 * the stored values over a list the caller supplies, so a partial record still gives full lists.
 * The parameters serve only for their ids and ranges here; their live values are neither read nor
 * set.
 */
#include "SessionRecord.h"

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

    juce::String pathOf (const juce::File& file)
    {
        return file == juce::File() ? juce::String() : file.getFullPathName();
    }

    // The presence test matters because a missing property converts to 0, which would pass for a
    // real index. A record without "factory" gives the fallback -1 instead.
    int intProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
    {
        return tree.hasProperty (name) ? (int)tree.getProperty (name) : fallback;
    }
} // namespace

juce::ValueTree SessionRecord::writeParamTree (const juce::Identifier& type, const std::vector<float>& values,
                                               const Parameters& parameters)
{
    juce::ValueTree tree (type);
    // The shorter list decides, so neither index runs past its end: 10 values with 8 parameters
    // write 8 children.
    const auto count = std::min (values.size(), parameters.size());
    for (size_t i = 0; i < count; ++i)
    {
        juce::ValueTree child (ids::param);
        child.setProperty (ids::id, parameters[i]->getParameterID(), nullptr);
        // A plain value keeps its meaning when a range changes. A stored normalised 0.5 would not:
        // it is 5 on a linear range of 0 to 10, but 10 on one of 0 to 20.
        child.setProperty (ids::value, (double)sessionvalues::toPlain (*parameters[i], values[i]), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

std::vector<float> SessionRecord::readParamTree (const juce::ValueTree& list, const std::vector<float>& start,
                                                 const Parameters& parameters)
{
    auto result = start;
    if (!list.isValid())
        return result;

    const auto count = std::min (result.size(), parameters.size());
    for (const auto& child : list)
    {
        // The match is by id and not by position, so a record still reads correctly after
        // parameters were added or reordered.
        const auto childId = child.getProperty (ids::id).toString();
        for (size_t i = 0; i < count; ++i)
            if (parameters[i]->getParameterID() == childId)
                result[i] = sessionvalues::toNormalised (*parameters[i], (float)(double)child.getProperty (ids::value));
    }
    return result;
}

void SessionRecord::writeTo (juce::ValueTree& state, const Parameters& parameters) const
{
    // readFrom takes the first child of this name, so a record left in place would hide the one
    // appended below.
    const auto stale = state.getChildWithName (ids::session);
    if (stale.isValid())
        state.removeChild (stale, nullptr);

    juce::ValueTree record (ids::session);
    record.setProperty (ids::name, presetName, nullptr);
    record.setProperty (ids::factory, factoryIndex, nullptr);
    record.setProperty (ids::user, pathOf (userPresetFile), nullptr);
    record.setProperty (ids::slot, slot, nullptr);
    record.appendChild (writeParamTree (ids::base, baseValues, parameters), nullptr);

    // The OTHER child is what tells readFrom that a second slot exists, so an empty slot writes
    // none of these properties and children.
    if (otherSlot.has_value())
    {
        record.setProperty (ids::otherName, otherSlot->presetName, nullptr);
        record.setProperty (ids::otherFactory, otherSlot->factoryIndex, nullptr);
        record.setProperty (ids::otherUser, otherSlot->userPresetFile, nullptr);
        record.appendChild (writeParamTree (ids::other, otherSlot->values, parameters), nullptr);
        record.appendChild (writeParamTree (ids::otherBase, otherSlot->baseValues, parameters), nullptr);
    }

    // A tree node has one parent at a time, so a copy goes in and uiState itself stays detached.
    // An invalid uiState adds no child. Only a tree of type "UI" is found again by readFrom.
    record.appendChild (uiState.createCopy(), nullptr);
    state.appendChild (record, nullptr);
}

std::optional<SessionRecord> SessionRecord::readFrom (const juce::ValueTree& state, const std::vector<float>& current,
                                                      const Parameters& parameters)
{
    const auto tree = state.getChildWithName (ids::session);
    if (!tree.isValid())
        return std::nullopt;

    SessionRecord record;
    record.presetName = tree.getProperty (ids::name).toString();
    record.factoryIndex = intProperty (tree, ids::factory, -1);
    record.userPresetFile = fileFromRecord (tree.getProperty (ids::user).toString());
    // A slot outside the pair is pulled to the nearer one: 7 reads as 1 and -3 as 0.
    record.slot = juce::jlimit (0, 1, intProperty (tree, ids::slot, 0));
    record.baseValues = readParamTree (tree.getChildWithName (ids::base), current, parameters);

    const auto other = tree.getChildWithName (ids::other);
    if (other.isValid())
    {
        SessionSnapshot snapshot;
        // With current {0.2, 0.8} and an OTHER child that names only the second parameter, at 0.5,
        // the values become {0.2, 0.5}.
        snapshot.values = readParamTree (other, current, parameters);
        // A missing base makes the other slot's base equal to its values.
        snapshot.baseValues = readParamTree (tree.getChildWithName (ids::otherBase), snapshot.values, parameters);
        snapshot.presetName = tree.getProperty (ids::otherName).toString();
        snapshot.factoryIndex = intProperty (tree, ids::otherFactory, -1);
        // The snapshot holds a path string where the record holds a File. Going through File first
        // turns a relative path into an empty string, the mark for no file.
        snapshot.userPresetFile = pathOf (fileFromRecord (tree.getProperty (ids::otherUser).toString()));
        record.otherSlot = std::move (snapshot);
    }

    const auto ui = tree.getChildWithName (ids::ui);
    if (ui.isValid())
        record.uiState = ui.createCopy();
    return record;
}
} // namespace qm
