/*
 * Moves a file or folder to the trash by one of three routes chosen at build time. On Linux and
 * BSD, moveToTrash first creates an info file, which reserves a name, and then moves the item to
 * that name under files/; a failed move takes the info file away again. Windows uses the shell's
 * delete with undo, and other platforms use JUCE's own call.
 */
#include "Trash.h"

#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace qm::platform
{
juce::File trashFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset or relative XDG_DATA_HOME is passed over in favour of .local/share in the home
    // folder.
    const juce::File base = juce::File::isAbsolutePath (dataHome)
                              ? juce::File (dataHome)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Trash");
   #else
    return {};
   #endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // Path= holds the original location as a URL path: everything but unreserved characters and
    // "/" percent-encoded, byte by byte.
    juce::String encodeTrashPath (const juce::String& path)
    {
        juce::String result;
        const char* utf8 = path.toRawUTF8();
        for (size_t i = 0; utf8[i] != 0; ++i)
        {
            // Read as unsigned so that bytes above 127 stay positive for the hex step: a space
            // becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
            const auto c = (unsigned char) utf8[i];
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                result << (char) c;
            else
                result << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        return result;
    }

    // Reserves NAME in info/ by creating NAME.trashinfo exclusively, so two deletions never pick
    // the same name.
    bool reserveInfoFile (const juce::File& info, const juce::String& contents)
    {
        const int fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const auto* bytes = contents.toRawUTF8();
        const auto size = std::strlen (bytes);
        const bool written = ::write (fd, bytes, size) == (ssize_t) size;
        ::close (fd);
        // A short write counts as a failure; the incomplete file is removed so that it neither
        // blocks the name nor describes an item wrongly.
        if (! written)
            info.deleteFile();
        return written;
    }

    bool moveInto (const juce::File& source, const juce::File& target)
    {
        if (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        if (errno != EXDEV)
            return false;
        // Another file system: copy, then remove the original only once the copy is complete.
        const bool copied = source.isDirectory() ? source.copyDirectoryTo (target) : source.copyFileTo (target);
        // The original is still untouched here, so only the partial copy has to go.
        if (! copied)
        {
            target.deleteRecursively();
            return false;
        }
        return source.deleteRecursively();
    }
} // namespace
#endif

bool moveToTrash (const juce::File& file)
{
    if (! file.exists())
        return true;

   #if JUCE_LINUX || JUCE_BSD
    const auto trash = trashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    const auto deletionDate = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    const juce::String contents = "[Trash Info]\nPath=" + encodeTrashPath (file.getFullPathName())
                                + "\nDeletionDate=" + deletionDate + "\n";

    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    // The first attempt keeps the name; for notes.txt the second tries notes.2.txt and the third
    // notes.3.txt. After 9999 names it gives up.
    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        const auto name = attempt == 1 ? file.getFileName() : stem + "." + juce::String (attempt) + extension;
        const auto target = files.getChildFile (name);
        const auto infoFile = info.getChildFile (name + ".trashinfo");
        // The name must be free in both folders. An item in files/ may have lost its info file,
        // and rename could then silently replace it.
        if (target.exists() || ! reserveInfoFile (infoFile, contents))
            continue;
        if (moveInto (file, target))
            return true;
        infoFile.deleteFile();
        return false;
    }
    return false;
   #elif JUCE_WINDOWS
    // The shell's delete with undo puts the item in the recycle bin, from where the user can
    // restore it; the list of paths ends with an empty one.
    auto paths = file.getFullPathName().toUTF16();
    std::vector<WCHAR> from;
    for (auto p = paths; ! p.isEmpty(); ++p)
        from.push_back ((WCHAR) *p);
    // The first zero ends the path and the second is the empty entry that ends the list; without
    // it the shell would read on past the buffer.
    from.push_back (0);
    from.push_back (0);

    SHFILEOPSTRUCTW operation {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.data();
    // FOF_ALLOWUNDO is what asks for the recycle bin instead of plain deletion. The other flags
    // suppress questions, error boxes and progress, so a failure shows only in the result below.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    // A zero result does not rule out an aborted operation, so the flag and the file itself are
    // checked too.
    return SHFileOperationW (&operation) == 0 && ! operation.fAnyOperationsAborted && ! file.exists();
   #else
    return file.moveToTrash();
   #endif
}
} // namespace qm::platform
