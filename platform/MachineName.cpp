#include "MachineName.h"

#if JUCE_WINDOWS
 #include <windows.h>

 #include <iterator>
#endif

namespace qm::platform
{
juce::String machineName()
{
   #if JUCE_WINDOWS
    // The DNS host name, as the machine calls itself on the network.
    wchar_t buffer[256] {};
    DWORD length = (DWORD) std::size (buffer);
    if (GetComputerNameExW (ComputerNameDnsHostname, buffer, &length) && length > 0)
        return juce::String (buffer, (size_t) length);
   #endif
    auto name = juce::SystemStats::getComputerName().trim();
    return name.isNotEmpty() ? name : juce::SystemStats::getOperatingSystemName();
}
} // namespace qm::platform
