// qm-host snapshot and qm-host editor: the plug-in's editor, painted without a window or opened
// in a real one while audio runs.
#include "HostSupport.h"
#include "platform/ProcessStats.h"
#include "plugin/ui/EditorProbeInterface.h"
#include "tools/allocations/AllocationCounter.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qmhost
{
namespace
{
    // Both commands prepare the plug-in at this rate, and fillSignal derives its time from it, so
    // the three stay in step.
    constexpr double sampleRate = 48000.0;
    constexpr int snapshotBlock = 768; // 16 ms, one meter tick per block

    /** Bursts of a low tone that decay every quarter second, louder on the left, so the meters and
        the gain reduction move. */
    void fillSignal (juce::AudioBuffer<float>& buffer, juce::int64 firstSample)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Time comes from the absolute sample number, so consecutive blocks join without a
            // jump in the tone.
            const double t = (double) (firstSample + i) / sampleRate;
            const double sinceBurst = std::fmod (t, 0.25);
            const double tone = std::sin (juce::MathConstants<double>::twoPi * 110.0 * t);
            // The level is 0.95 at the start of a burst, about 0.41 after 60 ms and about 0.11
            // just before the next one.
            const double level = 0.1 + 0.85 * std::exp (-sinceBurst / 0.06);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, (float) (tone * level * (ch == 0 ? 1.0 : 0.7)));
        }
    }

    // Asks the plug-in's VST3 component for the probe interface through JUCE's extension visitor.
    // A plug-in of another format never reaches visitVST3Client, so found stays null and the call
    // fails just as it does for a component without the interface. On failure probe is set to
    // null.
    juce::Result editorProbeOf (juce::AudioPluginInstance& instance, qm::probe::IEditorProbe*& probe)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            qm::probe::IEditorProbe* found = nullptr;
            void visitVST3Client (const VST3Client& client) override
            {
                void* object = nullptr;
                if (auto* component = client.getIComponentPtr();
                    component != nullptr
                    && component->queryInterface (qm::probe::editorProbeIid, &object) == Steinberg::kResultOk)
                    found = static_cast<qm::probe::IEditorProbe*> (object);
            }
        } visitor;
        instance.getExtensions (visitor);
        probe = visitor.found;
        return probe != nullptr ? juce::Result::ok() : juce::Result::fail ("the plug-in offers no editor probe");
    }

    // Writes to a temporary file and then swaps it in, so a failed write leaves an existing target
    // as it was. The temporary file is deleted when its object goes.
    juce::Result writePng (const juce::File& target, const juce::Image& image)
    {
        const auto failed = juce::Result::fail ("cannot write " + target.getFullPathName());
        juce::TemporaryFile temporary (target);
        {
            // The inner scope closes the stream before the swap; otherwise the file could be moved
            // while data is still unwritten or the file still open.
            juce::FileOutputStream stream (temporary.getFile());
            juce::PNGImageFormat png;
            if (!stream.openedOk() || !png.writeImageToStream (image, stream))
                return failed;
        }
        return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
    }
} // namespace

// Runs the plug-in through a short signal with a headless editor and saves the result as a PNG.
// The settings are applied before prepareToPlay, and the editor is opened before the signal so
// that its meters can follow.
int snapshot (const Arguments& args)
{
    // A relative path is taken from the working directory, an absolute one is used as it is.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[1]);
    Host host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (const auto opened = openInstance (host, args.positional[0], instance, sampleRate, snapshotBlock);
        opened.failed())
        return fail (opened);
    if (const auto applied = applySettings (*instance, args.settings); applied.failed())
        return fail (applied, usageExitCode);
    instance->prepareToPlay (sampleRate, snapshotBlock);

    qm::probe::IEditorProbe* probe = nullptr;
    if (const auto found = editorProbeOf (*instance, probe); found.failed())
        return fail (found);
    if (probe->openHeadless (args.width, args.drawer ? 1 : 0) != Steinberg::kResultOk)
        return fail (juce::Result::fail ("the plug-in made no editor"));

    // A second of signal, the meters ticking once per block as they would on screen.
    juce::AudioBuffer<float> block (2, snapshotBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < 60; ++b)
    {
        // processBlock works in place, so the block is filled again each time. Sixty blocks of 16
        // ms make 0.96 s.
        fillSignal (block, (juce::int64) b * snapshotBlock);
        instance->processBlock (block, midi);
        probe->tickHeadless();
    }

    Steinberg::int32 width = 0, height = 0;
    // This call passes no buffer and serves to learn the size; the second one paints into a buffer
    // of that size.
    probe->renderHeadless (nullptr, 0, &width, &height);
    std::vector<Steinberg::uint32> pixels ((size_t) width * (size_t) height);
    // The size is tested first, so the painting call is not made for an empty picture.
    if (width <= 0 || height <= 0
        || probe->renderHeadless (pixels.data(), (Steinberg::int32) pixels.size(), &width, &height)
               != Steinberg::kResultOk)
        return fail (juce::Result::fail ("the editor could not be painted"));
    // The pixels are already in the vector, so the editor can close before the image is built.
    probe->closeHeadless();
    instance->releaseResources();

    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[(size_t) y * (size_t) width + (size_t) x]));
    if (const auto written = writePng (target, image); written.failed())
        return fail (written);

    // The var made from this pointer takes over its ownership by reference count, so nothing
    // deletes it by hand.
    auto* result = new juce::DynamicObject();
    result->setProperty ("plugin", instance->getName());
    result->setProperty ("width", width);
    result->setProperty ("height", height);
    result->setProperty ("file", target.getFullPathName());
    print (juce::var (result));
    return 0;
}
namespace
{
    /** Feeds blocks of the signal at real-time pace on its own thread, counting its allocations. */
    class AudioFeeder : public juce::Thread
    {
    public:
        explicit AudioFeeder (juce::AudioPluginInstance& p) : juce::Thread ("Audio"), instance (p) {}
        // The thread must end here, while blocks still exists; the base class destructor would run
        // only after it is gone.
        ~AudioFeeder() override { stopThread (2000); }

        // Atomic because the message thread reads it while the audio thread adds to it.
        std::atomic<long> blocks{0};

    private:
        void run() override
        {
            // Matches the block size editor() passes to prepareToPlay. One block lasts about 10.67
            // ms.
            constexpr int blockSize = 512;
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const double blockMs = 1000.0 * blockSize / sampleRate;
            double deadline = juce::Time::getMillisecondCounterHiRes();
            // Switched on only after the buffers above are allocated, so that the tally covers the
            // loop alone.
            qm::allocations::countOnThisThread (true);
            for (juce::int64 first = 0; !threadShouldExit(); first += blockSize)
            {
                fillSignal (block, first);
                instance.processBlock (block, midi);
                // Drops events the plug-in may have put out, which would otherwise go back in as
                // input with the next block.
                midi.clear();
                blocks.fetch_add (1);
                // The deadline advances by the exact block length rather than from the current
                // time. What the whole-millisecond wait cuts off is made up later, and after a
                // late block the loop runs on without waiting until it has caught up.
                deadline += blockMs;
                const double wait = deadline - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0.0)
                    juce::Thread::wait ((int) wait);
            }
            qm::allocations::countOnThisThread (false);
        }

        juce::AudioPluginInstance& instance;
    };

    /** Moves every parameter along its own slow sine from a thread of its own, as host automation
        does: values only, no gestures. */
    class Automator : public juce::Thread
    {
    public:
        explicit Automator (juce::AudioPluginInstance& p) : juce::Thread ("Automation"), instance (p) {}
        // Ends the thread while changes still exists, as in AudioFeeder.
        ~Automator() override { stopThread (2000); }

        std::atomic<long> changes{0};

    private:
        void run() override
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            const auto& parameters = instance.getParameters();
            while (!threadShouldExit())
            {
                const double t = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                for (int i = 0; i < parameters.size(); ++i)
                {
                    // Each parameter has its own speed and phase, so they do not move together:
                    // the first runs at 0.3 Hz, the eleventh at 2 Hz. The sine is shifted to stay
                    // within 0 to 1, the range setValue takes.
                    const double hz = 0.3 + 0.17 * i;
                    parameters[i]->setValue ((float) (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * t + i)));
                    changes.fetch_add (1);
                }
                juce::Thread::wait (5);
            }
        }

        juce::AudioPluginInstance& instance;
    };

    /** Opens, watches and closes the editor the given number of times, driven by the message loop. */
    class EditorCycles : private juce::Timer
    {
    public:
        // Keeps references to the plug-in, the arguments and the feeder, so all three must outlive
        // this object.
        EditorCycles (juce::AudioPluginInstance& p, qm::probe::IEditorProbe& editorProbe, const Arguments& a,
                      double openSeconds, const AudioFeeder& f)
            : instance (p), args (a), secondsOpen (openSeconds), probe (&editorProbe), feeder (f)
        {
        }

        // Must be called on the message thread, and returns once finish() stops the loop. The heap
        // is read before the first editor opens, as the base that later readings are compared
        // with.
        int run()
        {
            heapBefore = qm::platform::heapBytesInUse();
            stageStart = now();
            closedAudio.start (feeder);
            startTimer (2);
            juce::MessageManager::getInstance()->runDispatchLoop();
            return exitCode;
        }

        // Meaningful after run() has returned. Times to first paint are -1 when no editor painted.
        juce::var result() const
        {
            auto* r = new juce::DynamicObject();
            r->setProperty ("plugin", instance.getName());
            r->setProperty ("cycles", cyclesDone);
            r->setProperty ("secondsOpenEach", secondsOpen);
            r->setProperty ("width", lastWidth);
            r->setProperty ("height", lastHeight);
            r->setProperty ("openToFirstPaintMs", firstPaintMs.empty() ? -1.0 : firstPaintMs.front());
            r->setProperty ("openToFirstPaintMaxMs", maxOf (firstPaintMs));
            // CPU time over wall time, summed over the openings: 0.15 s of work in 3 s gives 0.05.
            // The test avoids a division by zero when nothing was watched.
            r->setProperty ("messageThreadCpuShare", openWallSeconds > 0.0 ? openCpuSeconds / openWallSeconds : 0.0);
            r->setProperty ("heapBeforeOpenBytes", (juce::int64) heapBefore);
            r->setProperty ("heapAfterFirstCloseBytes", (juce::int64) heapAfterFirstClose);
            r->setProperty ("heapAfterCloseBytes", (juce::int64) heapAfter);
            // Both sides are made signed before subtracting, since the heap may have shrunk and an
            // unsigned difference would wrap.
            r->setProperty ("heapGrowthBytes", (juce::int64) heapAfter - (juce::int64) heapBefore);
            r->setProperty ("heapSettleSeconds", heapSettleSeconds);
            if (args.resize)
            {
                r->setProperty ("resizes", resizes);
                r->setProperty ("narrowestWidth", narrowest);
                r->setProperty ("widestWidth", widest);
            }
            r->setProperty ("heapGrowthAfterFirstCloseBytes", (juce::int64) heapAfter - (juce::int64) heapAfterFirstClose);
            // Caches fill over the first openings (glyphs of every size drawn, the windowing
            // system's); a leak keeps growing after. Both readings are taken just after a close.
            if (heapAfterWarmUp > 0 && !heapAfterEachClose.isEmpty())
                r->setProperty ("heapGrowthAfterWarmUpBytes",
                                (juce::int64) heapAfterEachClose.getLast() - (juce::int64) heapAfterWarmUp);
            r->setProperty ("heapAfterEachCloseBytes", heapAfterEachClose);
            r->setProperty ("audioBlocksEditorClosed", closedAudio.blocks);
            r->setProperty ("audioAllocationsEditorClosed", closedAudio.allocations);
            r->setProperty ("audioBlocksEditorOpen", openAudio.blocks);
            r->setProperty ("audioAllocationsEditorOpen", openAudio.allocations);
            return juce::var (r);
        }

    private:
        // The stages run in this order; settle goes back to open while cycles remain. Baseline
        // happens once.
        enum class Stage { baseline, open, waitForPaint, watch, close, settle };

        /** Blocks and audio-thread allocations over the phases of one kind. */
        struct AudioTally
        {
            // The counters it reads only give running totals, so start() notes them and stop()
            // adds the difference. Start at block 1000 and stop at 1019, and 19 are added;
            // repeated openings pile up in the same tally. Each stop() needs a start() before it.
            juce::int64 blocks = 0, allocations = 0, blocksAtStart = 0, allocationsAtStart = 0;
            void start (const AudioFeeder& f)
            {
                blocksAtStart = f.blocks.load();
                allocationsAtStart = qm::allocations::countedOnAllThreads();
            }
            void stop (const AudioFeeder& f)
            {
                blocks += f.blocks.load() - blocksAtStart;
                allocations += qm::allocations::countedOnAllThreads() - allocationsAtStart;
            }
        };

        static double maxOf (const std::vector<double>& v)
        {
            double m = -1.0;
            for (double x : v)
                m = juce::jmax (m, x);
            return m;
        }

        static double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

        // Does one short step per tick and returns, which leaves the message loop free to paint
        // and resize the editor in between.
        void timerCallback() override
        {
            switch (stage)
            {
                case Stage::baseline: baseline(); break;
                case Stage::open: open(); break;
                case Stage::waitForPaint: waitForPaint(); break;
                case Stage::watch: watch(); break;
                case Stage::close: close(); break;
                case Stage::settle: settle(); break;
            }
        }

        /** Audio runs a while without an editor: what the processor does on its own. */
        void baseline()
        {
            if (now() - stageStart < 0.5)
                return;
            closedAudio.stop (feeder);
            stage = Stage::open;
        }

        void open()
        {
            // The caller owns the returned editor, so it goes straight into the unique_ptr.
            editor.reset (instance.createEditorIfNeeded());
            if (editor == nullptr)
                return finish (1, "the plug-in made no editor");
            window = std::make_unique<juce::DocumentWindow> (instance.getName(), juce::Colours::black, 0, true);
            window->setUsingNativeTitleBar (true);
            // The window only borrows the editor, because the unique_ptr already deletes it. The
            // second argument fits the window to the editor's size.
            window->setContentNonOwned (editor.get(), true);
            window->setTopLeftPosition (40, 40);
            window->setVisible (true);
            probe->configureOpenEditor (args.width, args.drawer ? 1 : -1);
            stageStart = now();
            stage = Stage::waitForPaint;
        }

        void waitForPaint()
        {
            double ms = 0.0;
            // The duration comes from the probe, so the polling interval of this timer is not
            // added to it.
            if (probe->getOpenToFirstPaint (&ms) == Steinberg::kResultOk)
            {
                firstPaintMs.push_back (ms);
                stageStart = now();
                // CPU time is read for the calling thread, here the message thread, and from the
                // first paint on, so the cost of opening stays out of the share.
                cpuAtStart = qm::platform::threadCpuSeconds();
                openAudio.start (feeder);
                stage = Stage::watch;
                // While watching, this timer's own wake-ups would count as the editor's CPU time.
                startTimer (args.resize ? 20 : 50);
            }
            else if (now() - stageStart > 30.0)
                finish (1, "the editor did not paint within 30 s");
        }

        void watch()
        {
            // The sweep stops half a second before the close: JUCE 7's XEmbedComponent answers each
            // resize of the plug-in's window with a posted call on its raw this, which must run
            // before the editor and its embedding go.
            if (args.resize && now() - stageStart < secondsOpen - 0.5)
                sweepWidth();
            if (now() - stageStart < secondsOpen)
                return;
            // These sums grow over all openings, which makes the reported share an average
            // weighted by time.
            openCpuSeconds += qm::platform::threadCpuSeconds() - cpuAtStart;
            openWallSeconds += now() - stageStart;
            openAudio.stop (feeder);
            // The size is noted now because close() deletes the editor.
            lastWidth = editor->getWidth();
            lastHeight = editor->getHeight();
            stage = Stage::close;
            startTimer (2);
        }

        /** Steps the open editor's width up and down beyond both of its limits, which clamp it. */
        void sweepWidth()
        {
            if (now() - lastResize < 0.02)
                return;
            lastResize = now();
            // Turning round undoes the overshoot and takes one step back: from 1995 the next step
            // gives 2032, which becomes 2032 - 2 * 37 = 1958. At the lower end 663 becomes 737.
            sweepTo += sweepStep;
            if (sweepTo > 2000 || sweepTo < 700)
            {
                sweepStep = -sweepStep;
                sweepTo += 2 * sweepStep;
            }
            probe->configureOpenEditor (sweepTo, -1);
            // Records the width the editor really took, not the one asked for, so the two extremes
            // show where it clamps.
            narrowest = juce::jmin (narrowest, editor->getWidth());
            widest = juce::jmax (widest, editor->getWidth());
            ++resizes;
        }

        void close()
        {
            // The editor leaves its window before the window goes.
            window->clearContentComponent();
            editor.reset();
            window.reset();
            ++cyclesDone;
            // Lets settle() take one heap reading for this closing, however many ticks it stays in
            // that stage.
            closeRecorded = false;
            stageStart = now();
            stage = Stage::settle;
        }

        void settle()
        {
            // Let posted deletions and repaints of the closed editor run before the next step.
            if (now() - stageStart < 0.05)
                return;
            if (!closeRecorded)
            {
                closeRecorded = true;
                const auto heap = qm::platform::heapBytesInUse();
                if (cyclesDone == 1)
                    heapAfterFirstClose = heap;
                // With fewer than ten cycles this reading stays 0, and result() leaves the growth
                // after warm-up out.
                if (cyclesDone == warmUpCycles)
                    heapAfterWarmUp = heap;
                heapAfterEachClose.add ((juce::int64) heap);
            }
            if (cyclesDone < args.cycles)
            {
                stage = Stage::open;
                return;
            }
            // The plug-in's picture cache lets go of the panel's filmstrips a few seconds after
            // the last editor closed; wait for that (bounded) before reading the heap.
            heapAfter = qm::platform::heapBytesInUse();
            heapSettleSeconds = now() - stageStart;
            // Waits while the heap is more than 64 KiB above its first reading, for at most 12 s
            // after the close. A heap below that reading passes at once. When the time runs out
            // the run still ends normally and reports the growth.
            if (heapAfter > heapBefore + heapSettledBytes && heapSettleSeconds < heapSettleLimitSeconds)
            {
                startTimer (100); // reading the heap walks it: not at every 2 ms
                return;
            }
            finish (0, {});
        }

        // Ends the run from any stage. The timer stops first so that no further stage starts, and
        // an editor still open after a failure is taken down in the same order as in close().
        void finish (int code, const juce::String& message)
        {
            stopTimer();
            if (message.isNotEmpty())
                fail (juce::Result::fail (message), code);
            if (window != nullptr)
                window->clearContentComponent();
            editor.reset();
            window.reset();
            exitCode = code;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        juce::AudioPluginInstance& instance;
        const Arguments& args;
        const double secondsOpen;
        qm::probe::IEditorProbe* probe;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
        const AudioFeeder& feeder;
        Stage stage = Stage::baseline;
        AudioTally closedAudio, openAudio;
        double stageStart = 0.0, cpuAtStart = 0.0, openCpuSeconds = 0.0, openWallSeconds = 0.0;
        std::vector<double> firstPaintMs;
        static constexpr int warmUpCycles = 10;
        std::size_t heapBefore = 0, heapAfterFirstClose = 0, heapAfterWarmUp = 0, heapAfter = 0;
        juce::Array<juce::var> heapAfterEachClose;
        bool closeRecorded = false;
        int cyclesDone = 0, lastWidth = 0, lastHeight = 0, exitCode = 1;
        double lastResize = 0.0, heapSettleSeconds = 0.0;
        static constexpr std::size_t heapSettledBytes = 64 * 1024;
        static constexpr double heapSettleLimitSeconds = 12.0;
        // The extremes start at opposite ends, so the first measured width replaces both.
        int sweepTo = 700, sweepStep = 37, resizes = 0, narrowest = std::numeric_limits<int>::max(), widest = 0;
    };
} // namespace

// Measures the editor in a real window while audio, and optionally automation, run on other
// threads.
int editor (const Arguments& args)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return fail (juce::Result::fail ("editor needs a display (run it under scripts/with-display.sh)"));

    Host host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (const auto opened = openInstance (host, args.positional[0], instance, sampleRate, 512); opened.failed())
        return fail (opened);
    if (const auto applied = applySettings (*instance, args.settings); applied.failed())
        return fail (applied, usageExitCode);
    instance->prepareToPlay (sampleRate, 512);
    qm::probe::IEditorProbe* probe = nullptr;
    if (const auto found = editorProbeOf (*instance, probe); found.failed())
        return fail (found);

    // A given duration wins. Otherwise several cycles stay open 0.2 s each, and a single one 3 s.
    const double openSeconds = args.secondsGiven ? args.seconds : (args.cycles > 1 ? 0.2 : 3.0);
    // Declared after the instance, so on leaving the function the threads stop before the plug-in
    // is destroyed.
    AudioFeeder feeder (*instance);
    feeder.startThread (juce::Thread::Priority::highest);
    Automator automator (*instance);
    if (args.automate)
        automator.startThread();
    EditorCycles cycles (*instance, *probe, args, openSeconds, feeder);
    const int code = cycles.run();
    // Both threads have to stop before releaseResources, which must not overlap with processBlock.
    // Stopping the automator when it was never started does nothing.
    automator.stopThread (2000);
    feeder.stopThread (2000);
    instance->releaseResources();
    if (code != 0)
        return code;

    auto result = cycles.result();
    // Read after the thread has stopped, so the number is final.
    if (args.automate)
        result.getDynamicObject()->setProperty ("automatedChanges", (juce::int64) automator.changes.load());
    print (result);
    return 0;
}
} // namespace qmhost
