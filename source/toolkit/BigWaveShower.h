#pragma once

#include "toolkit/Colorable.h"
#include "processor/ScopeCapture.h"

#include <array>
#include <atomic>
#include <functional>

/**
    The oscilloscope: sweeps the two channels of the processed signal across its width in step with
    the envelope's play position, erasing just ahead of the new trace. Traces accumulate on a
    persistent picture; each paint draws only what was swept since the last one. When the signal
    falls silent or the oscilloscope is switched off, new traces fade out.

    Threads: message thread (painting, the rings' reader side). The processor writes the rings on
    the audio thread; a clear request may come from any thread and is an atomic; a sweep restart
    comes from the audio thread and marks the rings.
*/
class BigWaveShower : public Colorable,
                      public AnimatedComponent
{
public:
    /** Samples taken from a ring per channel and paint at most. */
    static constexpr int maxSamplesPerPaint = 8192;

    BigWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregator,
                   std::array<ScopeCapture, 2>* rings, std::function<float()> positionSource);

    /** Switches drawing new traces on or off (the "oscilloscope" setting). */
    std::atomic<bool> enabled { true }; // written on the message thread

    /** The next paint clears the picture and starts the traces afresh. Any thread. */
    void requestClear() noexcept { clearRequested = true; }

    /** The sweep starts again at a sample of the block the rings are written next: the next paint
        reads on from there, dropping what was played before. Audio thread (the rings' writer). */
    void restartSweepAt (int sampleInBlock) noexcept;

    /** Current envelope play position, 0 to 1. Must be set before the first paint. */
    std::function<float()> positionSource;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints the columns the position swept since the last paint (everything after a clear
        request); nothing while the position stands still and no trace is fading. */
    bool repaintChangedArea() override;

    /** Builds one trace segment over columns x0 .. x1 - 1 from count samples of a channel, joined to
        where the channel's previous segment ended. Empty when x1 <= x0. */
    juce::Path makePath (int x0, int x1, const float* samples, int count, int channel);

    /** The alpha new traces are drawn with (255 while sound plays). */
    juce::uint8 getFadeAlpha() const noexcept { return fadeAlpha; }

    /** The accumulated traces, for tests. */
    const juce::Image& getPicture() const noexcept { return picture; }

    /** Trace colours of the two channels. */
    static constexpr juce::uint32 channelColours[2] { 0xff64b4a0, 0xffc87864 };

private:
    void clearColumns (int x0, int x1);

    std::atomic<bool> clearRequested { false };
    std::array<float, 2> lastPosition {};
    std::array<int, 2> lastEndX {};
    std::array<float, 2> lastY {};
    bool pictureNeedsClearing = false;
    std::array<ScopeCapture, 2>* rings;
    juce::Image picture;
    juce::uint8 fadeAlpha = 255;
    std::vector<float> scratch;
};
