#include "PluginState.h"

#include "StateChunk.h"

#include <cmath>

namespace qm::pluginstate
{
namespace
{
    void normaliseParameterEntries (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
    {
        // Each parameter gets an entry with its id and one finite value, so what the parameter takes
        // from a chunk is what the next saved chunk holds: a stored "nan" would reach the parameter
        // as a NaN, of a repeated attribute the first is read but the last written, and a parameter
        // without an entry (an older or damaged chunk) would keep its value but be saved without it.
        // Such a parameter takes its default, as one without a value does.
        static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
        juce::StringArray listed;
        for (auto child : state)
        {
            if (!child.hasType (paramType))
            {
                // The framework takes any child with a parameter's id as that parameter's entry, but
                // only entries of the parameter type are saved as such. (A repeated attribute leaves
                // the next one in front.)
                while (parameters.getParameter (child[idProperty].toString()) != nullptr)
                    child.removeProperty (idProperty, nullptr);
                continue;
            }
            const auto id = child[idProperty].toString();
            auto* parameter = parameters.getParameter (id);
            if (parameter == nullptr)
                continue;
            const auto fallback = (double)parameter->convertFrom0to1 (parameter->getDefaultValue());
            const auto value = child.hasProperty (valueProperty) ? (double)child[valueProperty] : fallback;
            child.removeAllProperties (nullptr);
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, std::isfinite (value) ? value : fallback, nullptr);
            listed.add (id);
        }

        for (auto* p : parameters.processor.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
                parameter != nullptr && !listed.contains (parameter->getParameterID()))
            {
                juce::ValueTree child (paramType);
                child.setProperty (idProperty, parameter->getParameterID(), nullptr);
                child.setProperty (valueProperty, (double)parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                   nullptr);
                state.appendChild (child, nullptr);
            }
    }
} // namespace

void save (juce::AudioProcessorValueTreeState& parameters, const Session& session, juce::MemoryBlock& destData)
{
    // copyState takes the tree's own lock for the copy and releases it, so the session's lock is
    // never taken while the tree's is held.
    auto state = parameters.copyState();
    state.setProperty ("stateVersion", 1, nullptr);
    session.writeToState (state);

    if (auto xml = state.createXml())
        destData = statechunk::write (*xml);
}

void restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters, Session& session)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto stateType = parameters.state.getType();
    auto xml = statechunk::read (data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName (stateType))
        return;

    // The root's spelling is accepted in any case but the tree keeps the product's own, which is
    // what the next saved chunk carries.
    juce::ValueTree state (stateType);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    normaliseParameterEntries (state, parameters);
    parameters.replaceState (state);
    session.restoreFromState (parameters.state);
}
} // namespace qm::pluginstate
