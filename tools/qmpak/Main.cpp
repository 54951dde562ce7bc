// qmpak: builds, lists and checks image packs.
//   qmpak build OUT.qmpak DIR [--allow-missing] [--depfile FILE]
//   qmpak list PACK [--names DIR|FILE]
//   qmpak verify PACK
#include "PackBuilder.h"
#include "platform/Console.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace
{
// Used for pictures that build encodes itself; files that are already JPEG never pass through it.
// A change alters the bytes of packs built from other pictures.
constexpr float jpegQuality = 0.95f;

// Returns 2, so main can tell a malformed command line from a failed command, which exits with 1.
int usage()
{
    std::fputs ("usage: qmpak build OUT.qmpak DIR [--allow-missing] [--depfile FILE]\n"
                "       qmpak list PACK [--names DIR|FILE]\n"
                "       qmpak verify PACK\n",
                stderr);
    return 2;
}

// Looks at the extension alone. Whether the content really is a picture is decided in build by
// decoding it.
bool isPictureName (const juce::String& name)
{
    return name.endsWithIgnoreCase (".png") || name.endsWithIgnoreCase (".jpg") || name.endsWithIgnoreCase (".jpeg");
}

juce::String escapeForDepfile (const juce::String& path)
{
    return path.replace ("\\", "\\\\").replace (" ", "\\ ").replace ("#", "\\#").replace ("$", "$$");
}

/** Writes only when the bytes differ, so an unchanged pack keeps its time stamp. */
juce::Result writeIfChanged (const juce::File& file, const void* data, size_t size)
{
    // Tested here as well as in build because the depfile is also written through this function.
    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder, not a pack file");

    juce::MemoryBlock existing;
    // The sizes are compared first, so memcmp never reads past the shorter block. For a size of
    // zero it is skipped, as either pointer may then be null.
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing.getSize() == size &&
        (size == 0 || std::memcmp (existing.getData(), data, size) == 0))
        return juce::Result::ok();

    if (!file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create the folder of " + file.getFullPathName());
    // The data goes into a temporary file beside the target and then replaces it, so a failed
    // write does not leave a half-written pack under the final name.
    juce::TemporaryFile temporary (file);
    if (!temporary.getFile().replaceWithData (data, size) || !temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

// Reads and encodes the whole folder in memory before writing, so one bad picture fails the build
// and leaves an existing pack untouched. With allowMissing, a missing folder gives a pack without
// entries.
juce::Result build (const juce::File& out, const juce::File& folder, bool allowMissing, const juce::File& depfile)
{
    // Checked before any picture is decoded, so a wrong target fails at once.
    if (out.isDirectory())
        return juce::Result::fail (out.getFullPathName() + " is a folder, not a pack file");

    juce::Array<juce::File> pictures;
    if (folder.isDirectory())
    {
        // Folders are included on purpose: one called "a.png" is then reported as an error below
        // instead of being silently left out. The search does not go into subfolders.
        for (const auto& child :
             folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (isPictureName (child.getFileName()))
                pictures.add (child);
    }
    else if (folder.existsAsFile())
        return juce::Result::fail (folder.getFullPathName() + " is a file, not a picture folder");
    else if (!allowMissing)
        return juce::Result::fail ("picture folder " + folder.getFullPathName() + " does not exist");

    // Byte order of the UTF-8 names, so the pack does not depend on the file system's order.
    std::sort (pictures.begin(), pictures.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().toStdString() < b.getFileName().toStdString(); });
    if (pictures.size() > (int)qm::maxPackEntries)
        return juce::Result::fail (juce::String (pictures.size()) + " pictures in " + folder.getFullPathName() +
                                   ", at most " + juce::String (qm::maxPackEntries) + " fit in a pack");

    std::vector<qm::pack::SourceEntry> entries;
    // Maps each id to the name that produced it, so a clash message can name both files.
    std::map<uint64_t, juce::String> ids;
    for (const auto& picture : pictures)
    {
        const auto name = picture.getFileName();
        if (picture.isDirectory())
            return juce::Result::fail (picture.getFullPathName() + " is a folder, not a picture");

        juce::MemoryBlock bytes;
        if (!picture.loadFileAsData (bytes))
            return juce::Result::fail ("cannot read " + picture.getFullPathName());
        // JPEG files are decoded too, although their bytes are stored unchanged, so a damaged one
        // is found now and not when the pack is read.
        const auto image = qm::loadPicture (bytes.getData(), bytes.getSize());
        if (!image.isValid())
            return juce::Result::fail (picture.getFullPathName() + " is not a PNG or JPEG picture");

        // The content decides the branch, not the extension: a PNG named "x.jpg" is encoded. The
        // stream reads bytes without copying them, so the block must outlive it.
        juce::MemoryInputStream probe (bytes, false);
        qm::pack::SourceEntry entry{name, {}};
        if (juce::JPEGImageFormat().canUnderstand (probe))
        {
            entry.data = bytes; // JPEGs are opaque: stored as they are
        }
        else
        {
            // Tested before encoding, so an oversized picture gets a message stating the limits.
            // An empty block from encodeQmj1 counts as a failure.
            if (image.getWidth() > qm::maxPackImageWidth || image.getHeight() > qm::maxPackImageHeight)
                return juce::Result::fail (picture.getFullPathName() + " is larger than " +
                                           juce::String (qm::maxPackImageWidth) + " x " +
                                           juce::String (qm::maxPackImageHeight) + " pixels");
            entry.data = qm::pack::encodeQmj1 (image, jpegQuality);
            if (entry.data.isEmpty())
                return juce::Result::fail ("cannot encode " + picture.getFullPathName());
        }

        const auto utf8 = name.toStdString();
        // The id comes from the UTF-8 bytes of the file name, extension included. list computes it
        // the same way from its names; if the two differed, its names would no longer match.
        const auto id = qm::packEntryId (utf8.data(), utf8.size());
        // Entries are identified by id, so two names with one id could not be told apart. verify
        // rejects such a pack as well.
        if (auto clash = ids.find (id); clash != ids.end())
            return juce::Result::fail (name + " and " + clash->second + " have the same entry id");
        ids[id] = name;
        entries.push_back (std::move (entry));
    }

    const auto pack = qm::pack::buildPack (entries);
    // The pack is written before the depfile, so when this fails no new depfile claims a finished
    // build.
    if (const auto written = writeIfChanged (out, pack.getData(), pack.getSize()); written.failed())
        return written;

    if (depfile != juce::File())
    {
        juce::String text = escapeForDepfile (out.getFullPathName()) + ":";
        // The folder itself, or while it is missing the nearest folder above it: either changes
        // when pictures (or the folder) come or go.
        auto watched = folder;
        // JUCE gives a root folder as its own parent, so the second test ends the climb there. If
        // /a exists but /a/b does not, the watched folder for /a/b is /a.
        while (!watched.isDirectory() && watched.getParentDirectory() != watched)
            watched = watched.getParentDirectory();
        text << " " << escapeForDepfile (watched.getFullPathName());
        // The folder entry catches pictures that come or go; these entries catch a change inside
        // an existing picture.
        for (const auto& picture : pictures)
            text << " " << escapeForDepfile (picture.getFullPathName());
        text << "\n";
        return writeIfChanged (depfile, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    return juce::Result::ok();
}

juce::Result openPackFile (const juce::File& file, std::unique_ptr<qm::UiPack>& pack)
{
    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder, not a pack file");
    if (!file.existsAsFile())
        return juce::Result::fail (file.getFullPathName() + " does not exist");

    pack = std::make_unique<qm::UiPack>();
    // The reason from the pack reader gets the file path put in front. On failure the pointer
    // still holds the unopened pack, so callers have to check the result first.
    if (const auto opened = pack->openPackFile (file); opened.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + opened.getErrorMessage());
    return juce::Result::ok();
}

// toHexString drops leading zeros, so the text is padded to the full 16 digits: 255 becomes
// 00000000000000ff.
juce::String hex64 (uint64_t value)
{
    return juce::String::toHexString ((juce::int64)value).paddedLeft ('0', 16);
}

// Describes a pack even when parts of it are damaged: an entry that cannot be read or decoded is
// shown as "invalid" and the listing goes on. verify fails on the same entry.
juce::Result list (const juce::File& file, const std::optional<juce::File>& namesSource)
{
    std::map<uint64_t, juce::String> names;
    if (namesSource)
    {
        juce::StringArray candidates;
        if (namesSource->isDirectory())
        {
            // File names are not filtered by type here, since a name whose id is not in the pack
            // is simply never printed.
            for (const auto& child : namesSource->findChildFiles (juce::File::findFiles, false))
                candidates.add (child.getFileName());
        }
        else if (namesSource->existsAsFile())
            candidates.addLines (namesSource->loadFileAsString());
        else
            return juce::Result::fail ("names list " + namesSource->getFullPathName() + " does not exist");

        for (const auto& name : candidates)
        {
            const auto utf8 = name.trimCharactersAtEnd ("\r").toStdString();
            // emplace keeps the first name when two candidates share an id.
            names.emplace (qm::packEntryId (utf8.data(), utf8.size()), juce::String (utf8));
        }
    }

    std::unique_ptr<qm::UiPack> pack;
    if (const auto opened = openPackFile (file, pack); opened.failed())
        return opened;
    for (size_t i = 0; i < pack->entries.size(); ++i)
    {
        const auto& entry = pack->entries[i];
        std::vector<uint8_t> data;
        juce::String dimensions = "invalid";
        if (pack->readPackEntry (i, data))
            if (auto image = qm::decodePackImage (data.data(), data.size()); image.isValid())
                dimensions = juce::String (image.getWidth()) + "x" + juce::String (image.getHeight());

        const auto name = names.find (entry.id);
        // Columns are index, name, id, offset, size and dimensions, separated by single spaces. A
        // name may contain spaces itself, so a script should count the last four columns from the
        // right.
        const juce::String line = juce::String ((int)i) + " " +
                                  (name != names.end() ? name->second : juce::String ("-")) + " " + hex64 (entry.id) +
                                  " " + juce::String ((juce::int64)entry.offset) + " " +
                                  juce::String ((juce::int64)entry.size) + " " + dimensions + "\n";
        std::fputs (line.toRawUTF8(), stdout);
    }
    return juce::Result::ok();
}

// Checks run from cheap to costly: duplicate ids and overlapping ranges need just the table, while
// the last loop reads and decodes each entry. The first problem found ends the run.
juce::Result verify (const juce::File& file)
{
    std::unique_ptr<qm::UiPack> pack;
    if (const auto opened = openPackFile (file, pack); opened.failed())
        return opened;
    const auto& entries = pack->entries;
    const auto where = file.getFullPathName() + ": ";

    // Holds the index at which an id was first seen. emplace does not overwrite it, so the message
    // can name both entries.
    std::map<uint64_t, size_t> seen;
    for (size_t i = 0; i < entries.size(); ++i)
        if (auto [it, fresh] = seen.emplace (entries[i].id, i); !fresh)
            return juce::Result::fail (where + "entries " + juce::String ((int)it->second) + " and " +
                                       juce::String ((int)i) + " have the same id " + hex64 (entries[i].id));

    // The header and the table count as a range of their own.
    struct Range
    {
        // The end is one past the last byte, so a range may begin exactly where the one before it
        // ends.
        uint64_t begin, end;
        juce::String what;
    };
    std::vector<Range> ranges{{0, qm::packHeaderSize + qm::packRecordSize * entries.size(), "the entry table"}};
    // Empty entries occupy no bytes and cannot overlap anything, so they are left out here. The
    // decoding loop below still visits them.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].size > 0)
            ranges.push_back (
                {entries[i].offset, entries[i].offset + entries[i].size, "entry " + juce::String ((int)i)});
    std::sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.begin < b.begin; });
    // After sorting by start, comparing neighbours is enough: if any two ranges overlap, some
    // neighbouring pair does too. With 0 to 100, 100 to 150 and 140 to 200, the first pair passes
    // because 100 is not below 100, and the second fails because 140 is below 150.
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].begin < ranges[i - 1].end)
            return juce::Result::fail (where + ranges[i - 1].what + " and " + ranges[i].what + " overlap");

    for (size_t i = 0; i < entries.size(); ++i)
    {
        std::vector<uint8_t> data;
        if (!pack->readPackEntry (i, data))
            return juce::Result::fail (where + "entry " + juce::String ((int)i) + " cannot be read");
        if (!qm::decodePackImage (data.data(), data.size()).isValid())
            return juce::Result::fail (where + "entry " + juce::String ((int)i) + " (id " + hex64 (entries[i].id) +
                                       ") does not decode to a picture");
    }

    // Reached when no check has failed, which includes a pack without entries.
    std::printf ("%s: %d entries, all decode\n", file.getFullPathName().toRawUTF8(), (int)entries.size());
    return juce::Result::ok();
}

// A relative path is resolved against the working directory; an absolute one is used as it is.
juce::File argumentFile (const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text));
}
} // namespace

int main (int argc, char* argv[])
{
    qm::platform::Utf8Arguments utf8Arguments (argc, argv);
    argc = utf8Arguments.count();
    argv = utf8Arguments.values();
    // Each command needs at least its name and one path, so argv[1] and argv[2] may be read from
    // here on.
    if (argc < 3)
        return usage();

    const juce::String command (argv[1]);
    // One line on standard error and exit code 1 for a failed command.
    const auto finish = [] (const juce::Result& result)
    {
        if (result.wasOk())
            return 0;
        std::fprintf (stderr, "qmpak: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    };
    if (command == "build" && argc >= 4)
    {
        bool allowMissing = false;
        juce::File depfile;
        // Options start at index 4, after the pack and the folder. A --depfile without a value
        // falls through to the usage text.
        for (int i = 4; i < argc; ++i)
        {
            const juce::String option (argv[i]);
            if (option == "--allow-missing")
                allowMissing = true;
            else if (option == "--depfile" && i + 1 < argc)
                depfile = argumentFile (argv[++i]);
            else
                return usage();
        }
        return finish (build (argumentFile (argv[2]), argumentFile (argv[3]), allowMissing, depfile));
    }
    if (command == "list")
    {
        // Empty means no names were asked for, and list then prints "-" for each entry. A path
        // that was given but does not exist is an error in list.
        std::optional<juce::File> names;
        for (int i = 3; i < argc; ++i)
        {
            if (juce::String (argv[i]) == "--names" && i + 1 < argc)
                names = argumentFile (argv[++i]);
            else
                return usage();
        }
        return finish (list (argumentFile (argv[2]), names));
    }
    // The exact count sends extra arguments to the usage text, as does a build without a folder.
    if (command == "verify" && argc == 3)
        return finish (verify (argumentFile (argv[2])));
    return usage();
}
