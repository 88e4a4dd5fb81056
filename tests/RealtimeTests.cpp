// Proves that the audio path neither allocates, locks, calls the system nor
// takes a page from it once prepared. This program replaces the heap
// functions, pthread_mutex_lock and the C library's wrappers of the system
// calls an audio thread could reach (writing to a pipe, mapping memory,
// yielding, sleeping) to count calls made on the current thread while a test
// has armed the counters; the system counts the thread's page faults.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "SliceStorage.h"
#include "TestHelpers.h"
#include "TimingScenarios.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include <new>
#include <thread>

namespace
{
thread_local bool armed = false;
thread_local int allocations = 0;
thread_local int locks = 0;
thread_local int systemCalls = 0;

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

namespace
{
/** The C library's own function that `self` stands in for, counted as a
    system call. */
template <auto self>
auto systemCall (const char* name)
{
    static const auto real = reinterpret_cast<decltype (self)> (dlsym (RTLD_NEXT, name));
    if (armed)
        ++systemCalls;
    return real;
}
} // namespace

extern "C"
{
    ssize_t write (int fd, const void* data, size_t size) { return systemCall<&write> ("write") (fd, data, size); }
    ssize_t read (int fd, void* data, size_t size) { return systemCall<&read> ("read") (fd, data, size); }
    ssize_t send (int fd, const void* data, size_t size, int flags) { return systemCall<&send> ("send") (fd, data, size, flags); }
    ssize_t sendmsg (int fd, const msghdr* message, int flags) { return systemCall<&sendmsg> ("sendmsg") (fd, message, flags); }
    void* mmap (void* at, size_t size, int protection, int flags, int fd, off_t offset) { return systemCall<&mmap> ("mmap") (at, size, protection, flags, fd, offset); }
    int munmap (void* at, size_t size) { return systemCall<&munmap> ("munmap") (at, size); }
    int madvise (void* at, size_t size, int advice) { return systemCall<&madvise> ("madvise") (at, size, advice); }
    int sched_yield() { return systemCall<&sched_yield> ("sched_yield")(); }
    int nanosleep (const timespec* time, timespec* left) { return systemCall<&nanosleep> ("nanosleep") (time, left); }
    int usleep (useconds_t time) { return systemCall<&usleep> ("usleep") (time); }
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

TEST_F (RealtimeFixture, TheCountersSeeAllocationsLocksAndSystemCalls)
{
    std::mutex mutex;
    const auto pageBytes = (size_t) sysconf (_SC_PAGESIZE);
    {
        Armed scope;
        int* volatile kept = new int (3); // volatile: a compiler may leave out a new that nothing keeps
        delete kept;
        std::lock_guard<std::mutex> lock (mutex);
        munmap (mmap (nullptr, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), pageBytes);
        juce::MessageManager::getInstance()->callAsync ([] {}); // a message posted to the message thread
    }
    EXPECT_GE (allocations, 2 + 1); // and the message
    EXPECT_GE (locks, 1 + 1);
    EXPECT_GE (systemCalls, 2 + 1);
    dispatchPendingMessages();
    allocations = locks = systemCalls = 0;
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
    EXPECT_EQ (systemCalls, 0);
}

TEST_F (RealtimeFixture, AValueThatIsNoNumberCostsTheAudioThreadNoMoreThanANumber)
{
    // Hosts hand automation to the parameters on the audio thread. JUCE's
    // parameters take their listener lists' locks for every value, which no
    // other thread holds long; a refused value adds nothing to that: no
    // lock, no allocation, no message posted, no system call. The listeners
    // hear of the kept value from the message thread's timer.
    struct Told final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { last = v; }
        void parameterGestureChanged (int, bool) override {}
        float last = 0.0f;
    };

    const auto params = processor.getParameters();
    std::vector<Told> told ((size_t) params.size());
    for (int i = 0; i < params.size(); ++i)
        params[i]->addListener (&told[(size_t) i]);

    const auto countOnThisThread = [&] (auto send)
    {
        allocations = locks = systemCalls = 0;
        std::array<int, 3> counts {};
        {
            Armed scope;
            for (auto* param : params)
                send (*param);
            counts = { allocations, locks, systemCalls };
        }
        allocations = locks = systemCalls = 0;
        return counts;
    };

    const auto numbers = countOnThisThread ([] (juce::AudioProcessorParameter& p)
                                            { p.setValueNotifyingHost (p.getValue() > 0.5f ? 0.25f : 0.75f); });
    const auto kept = [&]
    {
        std::vector<float> values;
        for (auto* param : params)
            values.push_back (param->getValue());
        return values;
    }();
    const auto notNumbers = countOnThisThread ([] (juce::AudioProcessorParameter& p)
                                               { p.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN()); });

    EXPECT_EQ (notNumbers[0], 0);
    EXPECT_LE (notNumbers[1], numbers[1]); // JUCE's own, for the value the parameter keeps
    EXPECT_EQ (notNumbers[2], 0);
    EXPECT_EQ (numbers[2], 0);

    for (int i = 0; i < params.size(); ++i)
        EXPECT_TRUE (std::isnan (told[(size_t) i].last)) << i; // as the framework tells it

    runMessageLoopFor (5 * KRWhirlcutAudioProcessor::timerInterval);
    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i]->getValue(), kept[(size_t) i]) << i;
        EXPECT_EQ (told[(size_t) i].last, kept[(size_t) i]) << i;
        params[i]->removeListener (&told[(size_t) i]);
    }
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
            const auto signature = transport.signatureAt (transport.ppq);
            faults += playBlock();
            transport.ppq += blockSize * bpm / 60.0 / sampleRate;

            // Played in real time, the message thread runs many times after
            // the first block in a new signature before a slice that started
            // with it writes past what the old one needed (seconds later);
            // here it runs once, uncounted.
            if (! (signature == lastSignature))
                letTheMessageThreadRun();

            lastSignature = signature;
        }

        return faults;
    }

    /** The host gives its tempo and signature while stopped, for a moment,
        before it starts playing: no slice plays, the memory is backed. */
    long giveTheBarBeforePlaying (double bpm)
    {
        transport.bpm = bpm;
        transport.playing = false;
        const auto faults = playBlock();
        letTheMessageThreadRun();
        lastSignature = transport.signatureAt (transport.ppq);
        transport.playing = true;
        return faults;
    }

    long playBlock()
    {
        const auto before = threadPageFaults();
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        return threadPageFaults() - before;
    }

    static void letTheMessageThreadRun() { runMessageLoopFor (3 * KRWhirlcutAudioProcessor::timerInterval); }

    juce::AudioPlayHead::TimeSignature lastSignature;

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

namespace
{
/** Pages written while read-only: each one's first write faults, is counted
    and then allowed. */
std::atomic<int> pagesWritten { 0 };

void allowTheWrite (int, siginfo_t* info, void*)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    mprotect (reinterpret_cast<void*> ((std::uintptr_t) info->si_addr / page * page), page, PROT_READ | PROT_WRITE);
    ++pagesWritten;
}
} // namespace

TEST (RealtimePages, TheMessageThreadsBackingWritesEveryPage)
{
    // Where the system maps pages that are only read to a shared page of
    // zeros, a read backs nothing, and the audio thread pays for the page at
    // its first write. Compilers may turn an atomic operation that changes
    // nothing (or with 0) into a plain read. With every page read-only, each
    // write shows as a fault.
    constexpr int samples = 1 << 16; // 64 pages of 4 KiB per channel
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    SliceStorage storage;
    ASSERT_TRUE (storage.resize (2, samples, samples));
    const auto bytes = 2 * storage.getCapacity() * sizeof (float);
    ASSERT_EQ (mprotect (storage.getMemory(), bytes, PROT_READ), 0);

    struct sigaction catching {}, previous {};
    catching.sa_sigaction = allowTheWrite;
    catching.sa_flags = SA_SIGINFO;
    sigaction (SIGSEGV, &catching, &previous);
    storage.populateWhilePlaying (samples);
    sigaction (SIGSEGV, &previous, nullptr);
    mprotect (storage.getMemory(), bytes, PROT_READ | PROT_WRITE);

    EXPECT_EQ (pagesWritten.load(), (int) (2 * samples * sizeof (float) / page));
}

TEST (RealtimePages, NoPageFaultInAnyBarOnceTheHostHasGivenIt)
{
    runTheCodeOnce();

    // Bars longer than 4/4 need more than the memory backed at set-up: it is
    // backed on the message thread once the host has given the signature,
    // stopped before playing or at a change while playing. Each row plays
    // two cycles at `bpm`, then two at `laterBpm`; `change` moves to `later`
    // at the given bar line of `first` while playing.
    using Signature = juce::AudioPlayHead::TimeSignature;
    struct Row
    {
        Signature first;
        double rate;
        int speed, refresh;
        double bpm, laterBpm;
        Signature later = first;
        double change = 1.0e12; // quarter notes
    };
    const Row rows[] {
        { { 5, 4 }, 44100.0, twoBars, twoBars, 30.0, 30.0 },
        { { 5, 4 }, 192000.0, twoBars, oneBar, 200.0, 30.0 },
        { { 7, 4 }, 44100.0, twoBars, twoBars, 50.0, 30.0 },
        { { 7, 4 }, 192000.0, twoBars, twoBars, 50.0, 50.0 },
        { { 7, 8 }, 96000.0, twoBars, twoBars, 30.0, 30.0 },
        { { 12, 8 }, 96000.0, oneBar, twoBars, 30.0, 200.0 },
        { { 16, 1 }, 48000.0, twoBars, twoBars, 120.0, 120.0 },
        { { 16, 1 }, 44100.0, oneBar, oneBar, 200.0, 30.0 },
        { { 4, 4 }, 96000.0, twoBars, twoBars, 50.0, 50.0, { 7, 4 }, 8.0 },
        { { 4, 4 }, 44100.0, oneBar, oneBar, 120.0, 120.0, { 16, 1 }, 4.0 },
        { { 3, 4 }, 48000.0, twoBars, oneBar, 40.0, 30.0, { 12, 8 }, 6.0 },
    };

    for (const auto& row : rows)
    {
        FaultCounter host (row.rate, row.speed, row.refresh);
        host.transport.first = row.first;
        host.transport.later = row.later;
        host.transport.signatureChange = row.change;
        const auto name = juce::String (row.first.numerator) + "/" + juce::String (row.first.denominator) + " then "
                          + juce::String (row.later.numerator) + "/" + juce::String (row.later.denominator) + " at "
                          + juce::String (row.rate) + " Hz, Speed " + juce::String (row.speed) + ", Refresh "
                          + juce::String (row.refresh) + ", " + juce::String (row.bpm) + " then " + juce::String (row.laterBpm) + " BPM";
        const auto bar = [] (Signature s, double bpm)
        { return s.numerator * 4.0 / s.denominator * 60.0 / bpm; };
        const auto cycle = [&] (double bpm)
        { return std::max (bar (row.first, bpm), bar (row.later, bpm)) * (row.refresh == twoBars ? 2.0 : 1.0); };

        EXPECT_EQ (host.giveTheBarBeforePlaying (row.bpm), 0) << name << ", stopped";
        const auto throughTheChange = row.change * 60.0 / row.bpm;
        EXPECT_EQ (host.play (row.bpm, (row.change < 1.0e9 ? throughTheChange : 0.0) + 2.0 * cycle (row.bpm)), 0) << name << ", first cycles";
        EXPECT_EQ (host.play (row.laterBpm, 2.0 * cycle (row.laterBpm)), 0) << name << ", later cycles";
        // The last slice as long as the later bar asks: not cut to the memory.
        const auto slice = bar (row.later, row.laterBpm) * (row.speed == twoBars ? 2.0 : 1.0) * row.rate;
        EXPECT_NEAR (host.processor.engine.turntable.storage.getNumSamples(), slice, 2.0) << name;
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
