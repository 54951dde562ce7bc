#include "OwnerOnly.h"

#if JUCE_WINDOWS
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::platform
{
#if JUCE_WINDOWS
namespace
{
    // A security descriptor whose protected DACL grants full access to the current user alone
    // (nothing inherited from the parent folder); a folder's children inherit the same.
    class OwnerOnlySecurity
    {
    public:
        explicit OwnerOnlySecurity (bool forFolder)
        {
            HANDLE token = nullptr;
            if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
                return;
            DWORD size = 0;
            GetTokenInformation (token, TokenUser, nullptr, 0, &size);
            std::vector<BYTE> user (size);
            LPWSTR sid = nullptr;
            if (size > 0 && GetTokenInformation (token, TokenUser, user.data(), size, &size)
                && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (user.data())->User.Sid, &sid))
            {
                const auto sddl = std::wstring (forFolder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + sid + L")";
                ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
                LocalFree (sid);
            }
            CloseHandle (token);
            attributes.nLength = sizeof (attributes);
            attributes.lpSecurityDescriptor = descriptor;
        }

        ~OwnerOnlySecurity() { LocalFree (descriptor); }

        SECURITY_ATTRIBUTES* get() { return descriptor != nullptr ? &attributes : nullptr; }

    private:
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SECURITY_ATTRIBUTES attributes {};
    };
} // namespace

bool createOwnerOnlyFolder (const juce::File& folder)
{
    // CreateDirectoryW fails for anything already at the path.
    OwnerOnlySecurity security (true);
    return security.get() != nullptr
        && CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), security.get()) != 0;
}

bool createOwnerOnlyFile (const juce::File& file)
{
    OwnerOnlySecurity security (false);
    if (security.get() == nullptr)
        return false;
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, security.get(),
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle (handle);
    return true;
}

bool makeOwnerOnlyExecutable (const juce::File& file)
{
    // Windows runs any file it can read; what remains is taking everyone else's access away.
    if (! file.existsAsFile())
        return false;
    OwnerOnlySecurity security (false);
    return security.get() != nullptr
        && SetFileSecurityW (file.getFullPathName().toWideCharPointer(),
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             security.get()->lpSecurityDescriptor);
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
