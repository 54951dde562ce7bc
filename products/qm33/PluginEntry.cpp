// The entry JUCE's VST3 client calls for each new instance.
#include "QM33AudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QM33AudioProcessor();
}
