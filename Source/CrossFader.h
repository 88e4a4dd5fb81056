#pragma once

/** A linear one-shot crossfade of 10 ms between two values.

    The first call after a reset returns `from`, each following call moves one
    sample further towards `to`, and once the fade has run its length every call
    returns `to` until the fader is reset.
*/
class CrossFader final
{
public:
    float process (float from, float to) noexcept
    {
        if (! finished)
        {
            const auto length = static_cast<int> (sampleRate * fadeTime);

            if (position < length)
            {
                const auto t = static_cast<float> (position) / static_cast<float> (length);
                ++position;
                return (1.0f - t) * from + t * to;
            }

            finished = true;
        }

        return to;
    }

    void reset() noexcept
    {
        position = 0;
        finished = false;
    }

    float sampleRate = 44100.0f;
    float fadeTime = 0.01f;
    int position = 0;
    bool finished = false;
};
