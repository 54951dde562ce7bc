/*
 * Keeps a named command that the desktop runs when the user logs in: a value under the current
 * user's Run key on Windows, a .desktop file in the autostart folder elsewhere. The text built by
 * loginCommandFor goes through writeLoginItem, and readLoginItem hands it back in the same form,
 * so a caller can compare the two. The .desktop branch escapes on the way in with toExecValue and
 * undoes it with fromExecValue, so a change to one needs the matching change to the other. Nothing
 * is cached: each call goes to the registry or the file again.
 */
#include "LoginItem.h"

#include "FileRead.h"

#if JUCE_WINDOWS
 #include <windows.h>

 #include <cwchar>
 #include <vector>
#endif

namespace qm::platform
{
juce::String loginCommandFor (const juce::File& program)
{
    // The quotes keep a path with spaces in one piece, and toExecValue relies on the leading one
    // to tell the path from the options.
    return "\"" + program.getFullPathName() + "\" --background";
}

#if JUCE_WINDOWS
namespace
{
    constexpr const wchar_t* runKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // The current user's Run key, opened for the given access; closed when it goes.
    struct RunKey
    {
        explicit RunKey (REGSAM access, bool create)
        {
            // Creating also opens a key that is already there; plain opening fails when it is
            // missing, so queries leave the registry unchanged.
            const auto status = create ? RegCreateKeyExW (HKEY_CURRENT_USER, runKeyPath, 0, nullptr, 0, access,
                                                          nullptr, &key, nullptr)
                                       : RegOpenKeyExW (HKEY_CURRENT_USER, runKeyPath, 0, access, &key);
            if (status != ERROR_SUCCESS)
                key = nullptr;
        }
        ~RunKey() { if (key != nullptr) RegCloseKey (key); }
        HKEY key = nullptr;
    };
} // namespace

// The entry is a registry value here, so there is no file to name.
juce::File loginItemFile (const juce::String&) { return {}; }

bool loginItemExists (const juce::String& name)
{
    const RunKey run (KEY_QUERY_VALUE, false);
    // No type or data is requested, so a value of any type counts as existing, even one
    // readLoginItem answers with an empty string.
    return run.key != nullptr
        && RegQueryValueExW (run.key, name.toWideCharPointer(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

juce::String readLoginItem (const juce::String& name)
{
    const RunKey run (KEY_QUERY_VALUE, false);
    if (run.key == nullptr)
        return {};
    // A string value only; RegGetValueW adds the terminator a stored value may lack.
    DWORD bytes = 0;
    if (RegGetValueW (run.key, nullptr, name.toWideCharPointer(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS
        || bytes == 0 || bytes > 65536)
        return {};
    // One zeroed element beyond the reported size keeps the text terminated: 10 bytes give 6
    // elements.
    std::vector<wchar_t> text (bytes / sizeof (wchar_t) + 1);
    // bytes now carries the size from the first call as the limit, so a value that grew in between
    // fails here instead of overrunning.
    if (RegGetValueW (run.key, nullptr, name.toWideCharPointer(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
        return {};
    return juce::String (text.data());
}

bool writeLoginItem (const juce::String& name, const juce::String& command)
{
    const RunKey run (KEY_SET_VALUE, true);
    if (run.key == nullptr)
        return false;
    const auto* text = command.toWideCharPointer();
    // The registry wants bytes with the terminator included: "ab" gives (2 + 1) * 2 = 6.
    const auto bytes = (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t));
    return RegSetValueExW (run.key, name.toWideCharPointer(), 0, REG_SZ, reinterpret_cast<const BYTE*> (text), bytes)
        == ERROR_SUCCESS;
}

bool removeLoginItem (const juce::String& name)
{
    const RunKey run (KEY_SET_VALUE, false);
    if (run.key == nullptr)
        return true;
    const auto status = RegDeleteValueW (run.key, name.toWideCharPointer());
    // An absent value counts as removed, so removing twice succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
#else
namespace
{
    // Desktop Entry Exec rules: inside a quoted argument, " ` $ and \ take a backslash; then the
    // value as a whole escapes each backslash again, and a literal % is written %%.
    juce::String toExecValue (const juce::String& command)
    {
        juce::String exec;
        if (command.startsWithChar ('"'))
        {
            // The search starts at 1 to skip the opening quote. Without a closing one, the whole
            // remainder is the path.
            const auto end = command.indexOfChar (1, '"');
            const auto path = end > 0 ? command.substring (1, end) : command.substring (1);
            const auto rest = end > 0 ? command.substring (end + 1) : juce::String();
            exec << "\"";
            for (auto c : path)
            {
                if (c == '"' || c == '`' || c == '$' || c == '\\')
                    exec << "\\";
                exec << juce::String::charToString (c);
            }
            exec << "\"" << rest;
        }
        else
        {
            exec = command;
        }

        // The second layer must run over the finished first one: the path /a$b becomes /a\$b above
        // and /a\\$b here.
        juce::String value;
        for (auto c : exec)
        {
            if (c == '\\')
                value << "\\\\";
            else if (c == '\n')
                value << "\\n";
            else if (c == '%')
                value << "%%";
            else
                value << juce::String::charToString (c);
        }
        return value;
    }

    // Peels the layers off in reverse order: the value's escapes and %% first, then the
    // backslashes inside the quotes.
    juce::String fromExecValue (const juce::String& value)
    {
        juce::String exec;
        for (int i = 0; i < value.length(); ++i)
        {
            const auto c = value[i];
            if (c == '\\' && i + 1 < value.length())
            {
                const auto next = value[++i];
                // Also accepts \s and \t, which toExecValue does not write; other escaped
                // characters stand for themselves.
                exec << (next == 'n' ? juce::String ("\n") : next == 's' ? juce::String (" ")
                         : next == 't' ? juce::String ("\t") : juce::String::charToString (next));
            }
            else if (c == '%' && i + 1 < value.length() && value[i + 1] == '%')
            {
                exec << "%";
                ++i;
            }
            else
            {
                exec << juce::String::charToString (c);
            }
        }

        if (! exec.startsWithChar ('"'))
            return exec;

        juce::String path;
        int i = 1;
        for (; i < exec.length() && exec[i] != '"'; ++i)
        {
            if (exec[i] == '\\' && i + 1 < exec.length())
                ++i;
            path << juce::String::charToString (exec[i]);
        }
        // i rests on the closing quote, so the options follow from i + 1. The path goes back
        // unescaped, as writeLoginItem received it.
        return "\"" + path + "\"" + exec.substring (i + 1);
    }

    juce::String singleLine (const juce::String& text)
    {
        // Characters map by position, so both strings need the same length. A line break left in
        // the name would start a new line in the entry.
        return text.replaceCharacters ("\r\n", "  ");
    }
} // namespace

juce::File loginItemFile (const juce::String& name)
{
    // Characters illegal in file names are dropped, so names differing only in those, such as
    // "a/b" and "ab", share one file.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("autostart")
        .getChildFile (juce::File::createLegalFileName (name) + ".desktop");
}

bool loginItemExists (const juce::String& name)
{
    return loginItemFile (name).existsAsFile();
}

juce::String readLoginItem (const juce::String& name)
{
    juce::StringArray lines;
    lines.addLines (readUtf8TextFile (loginItemFile (name), 65536));
    // Only an Exec line under [Desktop Entry] counts; other groups may carry their own.
    bool inEntry = false;
    for (auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWithChar ('['))
            inEntry = trimmed == "[Desktop Entry]";
        else if (inEntry && trimmed.startsWith ("Exec="))
            return fromExecValue (trimmed.fromFirstOccurrenceOf ("=", false, false));
    }
    return {};
}

bool writeLoginItem (const juce::String& name, const juce::String& command)
{
    const auto file = loginItemFile (name);
    // The temporary file below is created beside the target, so the folder has to exist first.
    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::String text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << singleLine (name) << "\n"
         << "Exec=" << toExecValue (command) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";

    // Written in full before it replaces the target, so a failed write leaves the previous entry
    // in place.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithText (text, false, false, "\n"))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

bool removeLoginItem (const juce::String& name)
{
    const auto file = loginItemFile (name);
    return ! file.exists() || file.deleteFile();
}
#endif
} // namespace qm::platform
