// Proves that the audio path neither allocates nor locks once prepared.
// This program replaces the heap functions and pthread_mutex_lock to count
// calls made on the current thread while a test has armed the counters.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <new>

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

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
