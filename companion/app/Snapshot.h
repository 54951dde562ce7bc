#pragma once

#include "CommandLine.h"

namespace qmh
{
/** "--snapshot PNG [page]": draws the window offline into a PNG at twice its size, from the
    fixtures that QM_SNAPSHOT_ONLINE, QM_SNAPSHOT_MANIFEST and QM_UPDATES_FILE name. Prints the
    pending updates; the result is the exit code. */
int runSnapshot (const juce::StringArray& arguments, const CommandLineIo& io);
} // namespace qmh
