#include "OwnerOnly.h"

#if !JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::platform
{
#if JUCE_WINDOWS
bool createOwnerOnlyFolder (const juce::File& folder)
{
    return !folder.exists() && folder.createDirectory().wasOk();
}

bool createOwnerOnlyFile (const juce::File& file)
{
    return !file.exists() && file.create().wasOk();
}

bool makeOwnerOnlyExecutable (const juce::File& file)
{
    return file.existsAsFile();
}

int permissionBits (const juce::File&)
{
    return -1;
}
#else
bool createOwnerOnlyFolder (const juce::File& folder)
{
    // mkdir fails with EEXIST for anything already there, symbolic links included.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

bool createOwnerOnlyFile (const juce::File& file)
{
    const int fd =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The umask can only take bits away; make the mode exact anyway.
    const bool ok = ::fchmod (fd, 0600) == 0;
    ::close (fd);
    return ok;
}

bool makeOwnerOnlyExecutable (const juce::File& file)
{
    struct stat info
    {
    };
    const auto path = file.getFullPathName().toRawUTF8();
    if (::lstat (path, &info) != 0 || !S_ISREG (info.st_mode))
        return false;
    return ::chmod (path, 0700) == 0;
}

int permissionBits (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int> (info.st_mode & 0777);
}
#endif
} // namespace qm::platform
