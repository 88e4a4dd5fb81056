// Proves that the audio path neither allocates, locks nor takes a page from
// the system once prepared. This program replaces the heap functions and
// pthread_mutex_lock to count calls made on the current thread while a test
// has armed the counters; the system counts the thread's page faults.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "TimingScenarios.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>
#include <thread>

namespace
{
thread_local bool armed = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}

struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

extern "C"
{
    extern void* __libc_malloc (size_t);
    extern void* __libc_calloc (size_t, size_t);
    extern void* __libc_realloc (void*, size_t);
    extern void* __libc_memalign (size_t, size_t);
    extern void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr) // free (nullptr) touches no heap
            noteAllocation();
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (armed)
            ++locks;
        return real (mutex);
    }
}

void* operator new (size_t size)
{
    noteAllocation();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }

namespace
{
struct RealtimeFixture : ::testing::Test
{
    void SetUp() override
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        head.position = TestPlayHead::playing (200.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) i + (float) ch));
    }

    void process (int numSamples = 512)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, numSamples);
        processor.processBlock (view, midi);
    }

    void setParameter (const juce::String& id, float plainValue)
    {
        auto* param = processor.parameterTree.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    KRWhirlcutAudioProcessor processor;
    TestPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 8192 };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (RealtimeFixture, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    {
        Armed scope;
        delete new int (3);
        std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (locks, 1);
    allocations = locks = 0;
}

TEST_F (RealtimeFixture, ProcessingNeverAllocatesOrLocksFromThirtyBpmUp)
{
    int block = 0;
    const auto run = [&] (int count, int size = 512)
    {
        for (int i = 0; i < count; ++i, ++block)
        {
            Armed scope;
            process (size);
        }
    };

    run (400); // many cycle boundaries at the defaults

    // Parameters change off the audio thread (where JUCE's parameter objects
    // lock); the audio thread only copies them, at the start of each block.
    const auto copyParameters = [this]
    {
        Armed scope;
        processor.updateParameters();
    };

    for (int speed = 0; speed < 20; ++speed)
    {
        setParameter (Parameters::speed.id, (float) speed);
        setParameter (Parameters::refresh.id, (float) (19 - speed));
        copyParameters();
        run (40);
    }

    setParameter (Parameters::speed.id, 19.0f); // the longest slice
    setParameter (Parameters::refresh.id, 19.0f);
    for (double bpm = 200.0; bpm >= 30.0; bpm -= 10.0)
    {
        head.position = TestPlayHead::playing (bpm);
        run (200);
    }

    for (int toggle = 0; toggle < 10; ++toggle)
    {
        setParameter (Parameters::on.id, toggle % 2 == 0 ? 0.0f : 1.0f);
        setParameter (Parameters::mix.id, (float) toggle * 10.0f);
        setParameter (Parameters::input.id, (float) toggle - 5.0f);
        copyParameters();
        head.position = TestPlayHead::playing (30.0, toggle % 3 != 0); // stops and starts
        run (20);
    }

    head.position = TestPlayHead::playing (120.0);
    run (10, 8192); // a block larger than prepared
    run (10, 0);

    // Song positions that run on, jump (loops, locates, a start mid-bar) and
    // bypass switched in and out, also for blocks larger than prepared.
    for (int pass = 0; pass < 60; ++pass)
    {
        auto position = TestPlayHead::playing (120.0);
        position->setPpqPosition (pass % 7 == 0 ? 1.37 * 4.0 : pass * 0.35);
        head.position = position;
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, pass % 5 == 0 ? 8192 : 512);

        Armed scope;
        if (pass % 4 < 2)
            processor.processBlockBypassed (view, midi);
        else
            processor.processBlock (view, midi);
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

namespace
{
/** Page faults of the calling thread so far: each time the system had to find
    a page of memory for it (or read one back from disk). */
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/** A processor prepared as a host prepares it, played at a tempo given block
    by block, counting the page faults taken inside processBlock only. */
struct FaultCounter
{
    FaultCounter (double rate, int speed, int refresh, int samplesPerBlock = 64, bool bypass = false)
        : sampleRate (rate), blockSize (samplesPerBlock), bypassed (bypass)
    {
        processor.setPlayHead (&transport);
        setPlainValue (processor.parameterTree, Parameters::speed.id, (float) speed);
        setPlainValue (processor.parameterTree, Parameters::refresh.id, (float) refresh);
        processor.prepareToPlay (rate, blockSize);
        transport.playing = true;

        // The test's own buffer is written before anything is counted.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) i + (float) ch));
    }

    /** Plays `seconds` at `bpm` and returns the page faults taken. */
    long play (double bpm, double seconds)
    {
        transport.bpm = bpm;
        long faults = 0;

        for (auto blocks = (long) (seconds * sampleRate / blockSize); blocks > 0; --blocks)
        {
            const auto before = threadPageFaults();
            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            faults += threadPageFaults() - before;
            transport.ppq += blockSize * bpm / 60.0 / sampleRate;
        }

        return faults;
    }

    /** Seconds of a note value (a slice, a cycle) at a tempo. */
    static double seconds (int note, double bpm)
    {
        return NoteValues::beats[(size_t) note] * 60.0 / bpm;
    }

    const double sampleRate;
    const int blockSize;
    const bool bypassed;
    KRWhirlcutAudioProcessor processor;
    Timing::HostTransport transport;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

constexpr int shortestNote = 0, defaultSpeed = 7, defaultRefresh = 16, oneBar = 18, twoBars = 19;

/** The plug-in's code has run once in this process, so that the pages of the
    program itself are in; what is counted afterwards is each instance's own. */
void runTheCodeOnce()
{
    FaultCounter warmUp (48000.0, defaultSpeed, defaultRefresh);
    warmUp.play (120.0, 2.0 * FaultCounter::seconds (defaultRefresh, 120.0));
}
} // namespace

TEST (RealtimePages, NoPageFaultOnTheAudioThreadFromThirtyBpmUp)
{
    runTheCodeOnce();

    // Each setting is current at prepareToPlay; the first slice after it is
    // already at the row's tempo (the host gives its song position), and the
    // later ones follow the tempo from `bpm` down to `laterBpm`.
    struct Row
    {
        const char* name;
        double rate;
        int speed, refresh;
        double bpm, laterBpm;
        int blockSize = 64;
        bool bypassed = false;
    };
    const Row rows[] {
        { "defaults", 44100.0, defaultSpeed, defaultRefresh, 120.0, 120.0 },
        { "defaults", 96000.0, defaultSpeed, defaultRefresh, 120.0, 120.0 },
        { "defaults", 192000.0, defaultSpeed, defaultRefresh, 120.0, 120.0 },
        { "defaults, the tempo down to 30", 96000.0, defaultSpeed, defaultRefresh, 120.0, 30.0 },
        { "the shortest slices", 96000.0, shortestNote, shortestNote, 30.0, 30.0 },
        { "one bar in two", 48000.0, oneBar, twoBars, 30.0, 30.0 },
        { "2 BARS at 30 BPM", 44100.0, twoBars, twoBars, 30.0, 30.0 },
        { "2 BARS at 30 BPM", 96000.0, twoBars, twoBars, 30.0, 30.0 },
        { "2 BARS at 30 BPM", 192000.0, twoBars, twoBars, 30.0, 30.0 },
        { "2 BARS, the tempo down from 200 to 30", 96000.0, twoBars, twoBars, 200.0, 30.0 },
        { "slices ended early by a shorter cycle", 96000.0, twoBars, oneBar, 30.0, 30.0 },
        { "bypassed (the engine runs on a copy), large blocks", 96000.0, twoBars, twoBars, 30.0, 30.0, 8192, true },
    };

    for (const auto& row : rows)
    {
        FaultCounter host (row.rate, row.speed, row.refresh, row.blockSize, row.bypassed);
        const auto firstSlices = host.play (row.bpm, 2.0 * FaultCounter::seconds (row.refresh, row.bpm));
        const auto laterSlices = host.play (row.laterBpm, 2.0 * FaultCounter::seconds (row.refresh, row.laterBpm));

        EXPECT_EQ (firstSlices, 0) << row.name << " at " << row.rate << " Hz, first cycles";
        EXPECT_EQ (laterSlices, 0) << row.name << " at " << row.rate << " Hz, later cycles";
    }
}

TEST (RealtimePages, ALongerSpeedDuringPlayTakesItsPagesOnceAtMost)
{
    runTheCodeOnce();

    // Chosen on the message thread (this one), a longer Speed has its memory
    // backed there. Chosen on another (automation arrives on the audio thread)
    // the first slice of it writes memory that no earlier setting needed: at
    // most its pages in each channel, once. Back and forth afterwards, none.
    constexpr double rate = 96000.0, bpm = 30.0;
    const auto cycles = 2.0 * FaultCounter::seconds (twoBars, bpm);
    const auto pages = [] (int note)
    { return (long) std::ceil (FaultCounter::seconds (note, bpm) * rate * sizeof (float) / (double) sysconf (_SC_PAGESIZE)); };

    for (const auto onMessageThread : { true, false })
    {
        FaultCounter host (rate, defaultSpeed, twoBars);
        EXPECT_EQ (host.play (bpm, cycles), 0);

        const auto setSpeed = [&] (int speed)
        {
            if (onMessageThread)
                setPlainValue (host.processor.parameterTree, Parameters::speed.id, (float) speed);
            else
                std::thread ([&]
                             { setPlainValue (host.processor.parameterTree, Parameters::speed.id, (float) speed); })
                    .join();
        };

        setSpeed (twoBars);
        const auto faults = host.play (bpm, cycles);

        if (onMessageThread)
            EXPECT_EQ (faults, 0);
        else
            EXPECT_LE (faults, 2 * (pages (twoBars) - pages (defaultSpeed) + 2));

        for (const auto speed : { defaultSpeed, twoBars, shortestNote, twoBars })
        {
            setSpeed (speed);
            EXPECT_EQ (host.play (bpm, cycles), 0) << "Speed " << speed << (onMessageThread ? "" : ", set on another thread");
        }
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
