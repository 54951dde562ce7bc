#pragma once

#include "Session.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A processor's whole state: its parameter tree, a "stateVersion" and its session's record,
// framed as a state chunk. The products' processors and the session's test processor save and
// restore through here, so the tests read and write exactly what a host gets.
namespace qm::pluginstate
{
/** The chunk of the tree's state and the session's record. destData stays as it was when the
    tree gives no XML. */
void save (juce::AudioProcessorValueTreeState& parameters, const Session& session, juce::MemoryBlock& destData);

/** Replaces the tree's state with the chunk's and restores the session's record from it. Bytes
    that are no chunk of this tree's type (its root compared ignoring case) change nothing. */
void restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters, Session& session);
} // namespace qm::pluginstate
