// Downloading and checking a 64 MiB installer through the services' downloadFile, served by the
// loopback server stand-in, against sha256sum of the same file (the floor for reading and
// hashing it once) in the same run.
#include "companion/services/Downloads.h"
#include "platform/Digest.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace
{
// Times downloading and checking one generated file, and four ways of only hashing the same bytes:
// the sha256sum program, two juce::SHA256 reads and the platform digest. All five benchmarks share
// one Fixture, which writes the file, records its size and digest, starts the server and points
// the environment at it. A failed setup leaves only an error text, so each benchmark tests isReady
// before its timed loop. Throughput is reported as iterations times fileBytes, 67108864 bytes a
// pass, which keeps the rates comparable.
constexpr juce::int64 fileBytes = juce::int64 (64) << 20;

// One served file and one stand-in process for the whole run.
class Fixture
{
public:
    // Built on the first call, before that benchmark's timed loop, so setup never counts towards a
    // result. Later calls, including the library's reruns with more iterations, reuse the same
    // file and server.
    static Fixture& get()
    {
        static Fixture fixture;
        return fixture;
    }

    // An empty error is the only mark of success, so each early return in the constructor has to
    // set it first.
    bool isReady() const { return error.isEmpty(); }
    const juce::String& failure() const { return error; }
    const juce::File& servedFile() const { return source; }
    const juce::File& downloadTarget() const { return target; }
    const qmh::ManifestEntry& listedEntry() const { return entry; }

    ~Fixture()
    {
        // The server goes first because it serves a file from the folder being deleted. This also
        // runs after a failed setup, since the constructor returns normally instead of throwing.
        if (server.isRunning())
            server.kill();
        folder.deleteRecursively();
    }

private:
    Fixture()
    {
        // An unused name means the recursive delete at the end removes only what this run created.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("qm-bench-download", {}, false);
        folder.createDirectory();
        source = folder.getChildFile ("served.bin");
        target = folder.getChildFile ("downloaded.bin");

        if (! writeSourceFile())
        {
            error = "could not write " + source.getFullPathName();
            return;
        }

        entry.file = "bench/QM-Bench-setup.bin";
        entry.version = "1.0.0";
        entry.size = source.getSize();
        {
            juce::FileInputStream in (source);
            // sha256sumBaseline compares this as a prefix of sha256sum's output, which is
            // lower-case hex.
            entry.sha256 = juce::SHA256 (in).toHexString().toLowerCase();
        }

        // Each juce::var takes a counted reference to its object, so nothing here needs deleting.
        // The JSON maps entry.file to the path of the source on disk.
        auto* files = new juce::DynamicObject();
        auto* file = new juce::DynamicObject();
        file->setProperty ("path", source.getFullPathName());
        files->setProperty (entry.file, juce::var (file));
        auto* scenario = new juce::DynamicObject();
        scenario->setProperty ("files", juce::var (files));
        const auto scenarioFile = folder.getChildFile ("scenario.json");
        scenarioFile.replaceWithText (juce::JSON::toString (juce::var (scenario)));

        if (! server.start (juce::StringArray { QM_PYTHON, QM_SERVER_SCRIPT, "--scenario", scenarioFile.getFullPathName(),
                                                "--idle-timeout", "120", "--max-requests", "100000" },
                            juce::ChildProcess::wantStdOut))
        {
            error = "could not start the server stand-in";
            return;
        }

        juce::String line;
        char c = 0;
        // Reading single bytes stops right at the newline; asking for more could block, as the
        // server keeps its end of the pipe open. End of output or 64 characters also ends the
        // loop.
        while (line.length() < 64 && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (c)));
        // From a line such as "PORT 8123", the text after the first space, 8123, becomes the port
        // in QM_HARBOR_SERVER.
        if (! line.startsWith ("PORT "))
        {
            error = "the server stand-in gave no port: " + line;
            return;
        }

        // Loopback only: no proxy may see the requests.
        for (auto* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
            ::unsetenv (name);
        ::setenv ("no_proxy", "*", 1);
        ::setenv ("QM_HARBOR_SERVER", ("http://127.0.0.1:" + line.fromFirstOccurrenceOf (" ", false, false).trim()).toRawUTF8(), 1);
    }

    bool writeSourceFile()
    {
        juce::FileOutputStream out (source, 1 << 16);
        if (! out.openedOk())
            return false;
        // The fixed seed gives the same bytes, and so the same digest, in every run.
        juce::Random random (0x51a7e);
        juce::HeapBlock<juce::uint32> block (1 << 14);
        // Each pass writes 16384 words of 4 bytes, 65536 bytes, so 1024 passes make the file. A
        // fileBytes that is not a multiple of 65536 would be overshot.
        for (juce::int64 written = 0; written < fileBytes; written += (1 << 16))
        {
            for (int i = 0; i < (1 << 14); ++i)
                block[i] = static_cast<juce::uint32> (random.nextInt());
            if (! out.write (block.get(), 1 << 16))
                return false;
        }
        // The stream buffers its writes, so a full disk may only show up in the status after the
        // flush.
        out.flush();
        return out.getStatus().wasOk();
    }

    juce::File folder, source, target;
    qmh::ManifestEntry entry;
    juce::ChildProcess server;
    juce::String error;
};

void downloadAndCheck (benchmark::State& state)
{
    auto& fixture = Fixture::get();
    if (! fixture.isReady())
    {
        state.SkipWithError (fixture.failure().toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        const auto result = qmh::downloadFile (fixture.listedEntry(), fixture.downloadTarget(), {});
        if (! result.ok)
        {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError (result.message.toRawUTF8());
            break;
        }
        // Deleting is kept off the clock, and every download starts with no target file present.
        state.PauseTiming();
        fixture.downloadTarget().deleteFile();
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

void sha256sumBaseline (benchmark::State& state)
{
    auto& fixture = Fixture::get();
    if (! fixture.isReady())
    {
        state.SkipWithError (fixture.failure().toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        // Starting the process is part of the measured time. Reading all its output waits until
        // sha256sum has closed its end.
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { "sha256sum", fixture.servedFile().getFullPathName() }, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("could not start sha256sum");
            break;
        }
        const auto output = child.readAllProcessOutput();
        // sha256sum prints the digest first and the path after it, so only the start is compared.
        if (! output.startsWith (fixture.listedEntry().sha256))
        {
            state.SkipWithError ("sha256sum disagrees with the listed digest");
            break;
        }
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

// The digest over a bare file stream (64-byte reads), next to the buffered read downloadFile uses.
void sha256InProcess (benchmark::State& state)
{
    auto& fixture = Fixture::get();
    if (! fixture.isReady())
    {
        state.SkipWithError (fixture.failure().toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        juce::FileInputStream in (fixture.servedFile());
        // The digest is not compared with anything, so DoNotOptimize keeps the work from being
        // discarded.
        benchmark::DoNotOptimize (juce::SHA256 (in).toHexString());
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}
// juce::SHA256 read through a 1 MiB buffer, as downloads were checked before: it asks its stream
// for 64 bytes at a time, which a bare FileInputStream turns into one read call each.
void sha256Buffered (benchmark::State& state)
{
    auto& fixture = Fixture::get();
    if (! fixture.isReady())
    {
        state.SkipWithError (fixture.failure().toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        // The final true hands the file stream to the buffer, which deletes it. One 1 MiB refill
        // covers 16384 requests of 64 bytes.
        juce::BufferedInputStream in (new juce::FileInputStream (fixture.servedFile()), 1 << 20, true);
        benchmark::DoNotOptimize (juce::SHA256 (in).toHexString());
    }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

// The platform digest of the whole file (downloadFile takes the same digest while it writes).
void sha256Platform (benchmark::State& state)
{
    auto& fixture = Fixture::get();
    if (! fixture.isReady())
    {
        state.SkipWithError (fixture.failure().toRawUTF8());
        return;
    }

    // Comparing each digest both checks it and keeps the call from being optimised away.
    for (auto _ : state)
        if (qm::platform::sha256HexOfFile (fixture.servedFile()) != fixture.listedEntry().sha256)
        {
            state.SkipWithError ("the platform digest disagrees with the listed digest");
            break;
        }
    state.SetBytesProcessed (state.iterations() * fileBytes);
}
} // namespace

// Wall time is used because the server and sha256sum work in other processes, whose CPU time this
// one's would not include.
BENCHMARK (downloadAndCheck)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (sha256sumBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (sha256InProcess)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (sha256Buffered)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (sha256Platform)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

BENCHMARK_MAIN();
