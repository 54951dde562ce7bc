#include "MachineName.h"

namespace qm::platform
{
juce::String machineName()
{
    auto name = juce::SystemStats::getComputerName().trim();
    return name.isNotEmpty() ? name : juce::SystemStats::getOperatingSystemName();
}
} // namespace qm::platform
