#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qmhost
{
/** Parsed command line: the positional arguments and the options. */
struct Arguments
{
    juce::StringArray positional;
    juce::StringArray settings; // "id=plain" from --set
    int blockSize = 512;
    double sampleRate = 48000.0;
    double seconds = 4.0;
    bool secondsGiven = false;
    int width = 0;   // --width, 0: the instance's own
    bool drawer = false; // --drawer
    int cycles = 1;  // --cycles
    bool automate = false; // --automate: parameters move from another thread while the editor is open
    bool resize = false;   // --resize: the open editor is swept across its whole width range
    juce::String chunkFile;
    juce::Array<double> bypassSwitches; // --bypass-at: seconds at which the host's bypass switch flips
    double frequency = 1000.0;          // --freq, for make-tone
};

int info (const Arguments& args);
int render (const Arguments& args);
int state (const Arguments& args);
int saveState (const Arguments& args);
int makeDrums (const Arguments& args);
/** A steady sine at -12 dBFS, the signal on which a click stands out. */
int makeTone (const Arguments& args);
/** The editor painted without a window into a PNG. */
int snapshot (const Arguments& args);
/** The editor opened in a real window while audio runs; prints timings and heap as JSON. */
int editor (const Arguments& args);
} // namespace qmhost
