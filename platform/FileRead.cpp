/*
 * Reads whole files under a size limit while refusing whatever is not a regular file.
 * readRegularFile looks at the path first, opens it, checks the open handle again, and then reads
 * in chunks into a private block that reaches the caller only on success. readUtf8TextFile builds
 * on it and reduces every failure to an empty string. A process-wide counter, raised by
 * ScopedUnreadableFiles, makes regular files report as unreadable.
 */
#include "FileRead.h"

#include <atomic>
#include <cstring>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::platform
{
namespace
{
    // A count rather than a flag, so nested scopes work: reads recover only when the last one
    // ends.
    std::atomic<int> unreadableFiles{0};

    constexpr size_t chunkBytes = 65536;

#if JUCE_WINDOWS
    // A device name ("NUL", "CON") in any folder opens the device; only a disk file counts.
    class ReadHandle
    {
    public:
        // Sharing read, write and delete lets other programs keep using, renaming or deleting the
        // file while it is open here, and lets this open succeed beside an existing writer.
        explicit ReadHandle (const juce::File& file)
            : handle (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr))
        {
        }

        ~ReadHandle()
        {
            if (isOpen())
                CloseHandle (handle);
        }

        bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
        bool isDiskFile() const { return GetFileType (handle) == FILE_TYPE_DISK; }

        juce::int64 size() const
        {
            LARGE_INTEGER result{};
            return GetFileSizeEx (handle, &result) ? (juce::int64)result.QuadPart : -1;
        }

        // Bytes read, 0 at the end, -1 on failure.
        juce::int64 read (void* destination, size_t count) const
        {
            DWORD got = 0;
            if (!ReadFile (handle, destination, (DWORD)count, &got, nullptr))
                return -1;
            return (juce::int64)got;
        }

        JUCE_DECLARE_NON_COPYABLE (ReadHandle)

    private:
        HANDLE handle;
    };

    bool isRegularPath (const juce::File& file)
    {
        const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
#else
    class ReadHandle
    {
    public:
        // Without O_NONBLOCK, opening a FIFO waits for a writer; a regular file ignores the flag.
        explicit ReadHandle (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
        {
        }

        ~ReadHandle()
        {
            if (isOpen())
                ::close (fd);
        }

        bool isOpen() const { return fd >= 0; }

        // Checked again on the open file: the path may have been swapped since it was looked at.
        bool isDiskFile() const
        {
            struct stat info
            {
            };
            return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
        }

        juce::int64 size() const
        {
            struct stat info
            {
            };
            return ::fstat (fd, &info) == 0 ? (juce::int64)info.st_size : -1;
        }

        juce::int64 read (void* destination, size_t count) const
        {
            for (;;)
            {
                // A signal can interrupt the call before any data arrives; EINTR is therefore
                // retried and not reported as a failure.
                const auto got = ::read (fd, destination, count);
                if (got >= 0 || errno != EINTR)
                    return (juce::int64)got;
            }
        }

        JUCE_DECLARE_NON_COPYABLE (ReadHandle)

    private:
        int fd;
    };

    bool isRegularPath (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }
#endif
} // namespace

bool isRegularFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && isRegularPath (file);
}

FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    // Cleared before the first check, so each early return leaves the caller with an empty block
    // and not with old contents.
    bytes.reset();
    if (!isRegularFile (file))
        return FileRead::missing;
    // Placed after the path check, so a path with no regular file still reads as missing while the
    // seam is active.
    if (unreadableFiles.load() > 0)
        return FileRead::unreadable;

    const ReadHandle handle (file);
    // The file can vanish between the path check and the open; asking again separates that from a
    // file that is there but denied or locked.
    if (!handle.isOpen())
        return file.exists() ? FileRead::unreadable : FileRead::missing;
    if (!handle.isDiskFile())
        return FileRead::missing;
    // Refuses a large file before reading any of it. A failed size query gives -1 and normally
    // passes, leaving the loop below to enforce the limit.
    if (handle.size() > maxBytes)
        return FileRead::tooLarge;

    // One byte past the limit tells a file that grew since its size was taken.
    juce::MemoryBlock read;
    size_t total = 0;
    const auto limit = (size_t)juce::jmax<juce::int64> (0, maxBytes);
    for (;;)
    {
        // At the top of the loop total is at most limit, so the subtraction cannot wrap and at
        // least one byte is requested. With a limit of 100000 the first request is 65536 bytes
        // and, if filled, the second is 34465; filling that too makes 100001, which is too large.
        const auto wanted = juce::jmin (chunkBytes, limit + 1 - total);
        // Growing the block keeps the bytes already read, and has to come before getData because
        // the memory may move.
        read.ensureSize (total + wanted);
        const auto got = handle.read (static_cast<char*> (read.getData()) + total, wanted);
        if (got < 0)
            return FileRead::unreadable;
        if (got == 0)
            break;
        total += (size_t)got;
        if (total > limit)
            return FileRead::tooLarge;
    }
    // The block was sized for the last request, so it is trimmed to the bytes that really arrived.
    read.setSize (total);
    bytes.swapWith (read);
    return FileRead::ok;
}

juce::String readUtf8TextFile (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    if (readRegularFile (file, maxBytes, bytes) != FileRead::ok)
        return {};

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    // The length test comes first because the mark check looks at three bytes.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }
    // An empty file, or one with just a byte-order mark, gives the same empty string as a failed
    // read, so callers cannot tell them apart. One invalid sequence rejects the whole text.
    if (size == 0 || !juce::CharPointer_UTF8::isValidString (text, (int)size))
        return {};
    return juce::String::fromUTF8 (text, (int)size);
}

ScopedUnreadableFiles::ScopedUnreadableFiles()
{
    ++unreadableFiles;
}

ScopedUnreadableFiles::~ScopedUnreadableFiles()
{
    --unreadableFiles;
}
} // namespace qm::platform
