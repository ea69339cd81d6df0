/*
 * Shapes audio with rendered envelope tables: gain, pan, filter cutoff or lo-fi amount, on the
 * whole signal or separately on three bands. Setters store the wanted settings, and processBlock
 * takes up the sample rate and split frequencies at the start of a block. It then copies the input
 * to band buffer 0, splits it for the multiband kinds, runs one envelope per band in place and
 * sums the bands into the output. runEnvelope decides where in the table to read, from the host
 * position, notes or a free-running phase, and cuts the block into segments; applySpecificEnvelope
 * and applyHeldValue change the samples. Positions, phases, smoothed gains and filter states live
 * across blocks, so blocks must arrive in order.
 */
#include "SplineEnvelopeBasedEffect.h"

#include "definitions/SharedDefinitions.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <thread>

// The beat lengths are worked out at compile time, in the order of g_tempo_divisions, so an index
// into one is valid for the other.
constexpr std::array<float, kNumTempoDivisions> tempoDivisions = []
{
    std::array<float, kNumTempoDivisions> beats {};

    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] = g_tempo_divisions[i].beats();

    return beats;
}();

// Finds the division for a beat count in two passes: exact float equality first, then a tolerant
// match. An unknown count gives 0, which a caller cannot tell from a match on the first entry.
int tempoIndexForBeats (float beats) noexcept
{
    for (size_t i = 0; i < tempoDivisions.size(); ++i)
        if (tempoDivisions[i] == beats)
            return (int) i;

    for (size_t i = 0; i < g_tempo_divisions.size(); ++i)
    {
        const auto& division = g_tempo_divisions[i];

        // Compares beats * per with quarters, so no rounded quotient is needed. With per 3 and
        // quarters 1, 0.3333333 gives 0.9999999, which is within the relative tolerance of one
        // millionth.
        if (std::abs ((double) beats * division.per - division.quarters) <= 1.0e-6 * division.quarters)
            return (int) i;
    }

    return 0;
}

namespace
{
    /** A cycle's table read between samples: x in samples from the table's start (0 to length),
        the last sample leading on to the first. */
    template <typename Position>
    float readBetweenSamples (const float* table, int length, Position x) noexcept
    {
        // x may equal length, for instance when phase times length rounds up. The index then stays
        // at length - 1 and frac becomes 1, so the result is table[0], the right value for a
        // completed cycle.
        const int i = juce::jlimit (0, length - 1, (int) x);
        const auto frac = (float) (x - (Position) i);
        // Wraps the right-hand neighbour: in a table of 4 samples, x = 3.25 gives 0.75 * table[3]
        // + 0.25 * table[0].
        const int j = i + 1 >= length ? 0 : i + 1;
        return (1.0f - frac) * table[i] + frac * table[j];
    }

    // Share of the remaining distance the gain covers per sample: from 0 towards 1 it goes 0.15,
    // 0.2775 and so on. This removes clicks where the envelope jumps.
    constexpr float kSmoothing = 0.15f;

    /** A note-on with a velocity above 0, read from the raw bytes (building a MidiMessage would
        allocate for long messages). */
    inline bool isNoteOnWithVelocity (const juce::MidiMessageMetadata& event) noexcept
    {
        // The low four bits of the status byte are the channel, so notes on any channel count. A
        // note-on with velocity 0 means note-off in MIDI and must not retrigger.
        return event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0;
    }

    // The two pan curves mirror each other: s = 0 silences the left and gives the right about
    // 1.135, s = 1 does the opposite, and s = 0.5 gives both about 0.975.
    inline float panGainLeft (float s) noexcept  { return (float) (1.15 * std::tanh (2.5 * s)); }
    inline float panGainRight (float s) noexcept { return (float) (1.15 * std::tanh (2.5 * (1.0f - s))); }

    /** Multiplies n samples by a gain that moves linearly from start to end (constant when equal). */
    void applyGainRamp (float* samples, int n, float start, float end) noexcept
    {
        // The constant case skips the per-sample ramp, and a gain of exactly 1 leaves the samples
        // untouched.
        if (start == end)
        {
            if (start != 1.0f)
                juce::FloatVectorOperations::multiply (samples, start, n);
            return;
        }

        // The ramp stops one step short of end: 0 to 1 over 4 samples gives 0, 0.25, 0.5, 0.75.
        // The next segment, starting at end, then continues without a repeated value.
        for (int k = 0; k < n; ++k)
            samples[k] *= start + (float) k * (end - start) / (float) n;
    }
}

// Sizes the scratch vectors and band buffers for kMaxBlockSize here, so processBlock can work in
// them without resizing; it refuses larger blocks for that reason. The parameter array is kept as
// a pointer and must outlive the effect.
SplineEnvelopeBasedEffect::SplineEnvelopeBasedEffect (const ParameterValue* paramsToUse, const HostValues& hostToUse,
                                                      std::function<void (int, int)> onRetriggerToUse)
    : host (hostToUse),
      params (paramsToUse),
      onRetrigger (std::move (onRetriggerToUse)),
      filters { MultiModeFilter (hostToUse), MultiModeFilter (hostToUse) },
      cutoffScratch { std::vector<float> ((size_t) kMaxBlockSize, 0.0f), std::vector<float> ((size_t) kMaxBlockSize, 0.0f) },
      freeRunEnvelope ((size_t) kMaxBlockSize, 0.0f)
{
    for (auto& band : bandBuffers)
    {
        band.setSize (2, kMaxBlockSize);
        band.clear();
    }

    for (auto& envelope : envelopes)
        envelope.setHostValues (host);

    designedSampleRate = host.sampleRate.load();

    // Filter order used throughout: 0 and 1 are the left channel's lower and upper split, 2 and 3
    // the right channel's. Cutoff changes glide over 256 samples.
    for (size_t i = 0; i < splitFilters.size(); ++i)
    {
        const bool lower = (i % 2) == 0;
        splitFilters[i] = SmoothedButterworthLowPass (256, designedSampleRate, lower ? appliedLowerSplitHz : appliedUpperSplitHz);
    }
}

//==================================================================================================
int SplineEnvelopeBasedEffect::getCycleLength() const noexcept
{
    return cycleLengthAt (host.bpm.load());
}

// Length of one cycle in samples, or 0 when no usable length exists. One beat at 120 bpm and 48000
// Hz gives 60 * 48000 / 120 = 24000.
int SplineEnvelopeBasedEffect::cycleLengthAt (double bpm) const noexcept
{
    // Free running has no tempo, so its table has a fixed resolution; the playing speed comes from
    // the phase increment in runEnvelope instead.
    if (cycleMode.load() == kFree)
        return 44100;

    const float beatSamples = beatsPerCycle.load() * 60.0f * host.sampleRate.load();
    const double length = (double) beatSamples / bpm;

    // Written as a negated comparison so that NaN is rejected too. A tempo of 0 gives infinity or
    // NaN, and either ends here rather than in an undefined conversion to int.
    if (! (length > 0.0) || length > (double) std::numeric_limits<int>::max())
        return 0;

    return (int) length;
}

// Asks for new tables at the current cycle length, for one band or, with -1, for the bands in use.
// Without a usable length, or for a band outside that range, nothing is requested.
void SplineEnvelopeBasedEffect::updateSplineEnvelope (int band)
{
    const int length = getCycleLength();

    if (length <= 0)
        return;

    // Held across the update calls so that setSplineBlock cannot change a block while it is being
    // handed over.
    const juce::ScopedLock blocks (splineLock);

    if (band == -1)
    {
        for (int b = 0; b < getNumBands(); ++b)
            envelopes[(size_t) b].update (splineParams[(size_t) b].data(), length);
    }
    else if (band >= 0 && band < getNumBands())
    {
        envelopes[(size_t) band].update (splineParams[(size_t) band].data(), length);
    }
}

// Compares lengths only. A changed spline block of the same length goes unnoticed here and needs
// its own updateSplineEnvelope call.
bool SplineEnvelopeBasedEffect::needsEnvelopeRefresh() const noexcept
{
    const int length = getCycleLength();

    if (length <= 0)
        return false;

    // A band whose newest table, playing or on its way, has another length than the current tempo and
    // sample rate give. A render already asked for is not asked again: the check would take the
    // envelope lock, and the audio thread adopts a finished render only when it finds that lock free.
    for (int b = 0; b < getNumBands(); ++b)
    {
        const int wanted = envelopes[(size_t) b].getRequestedNrOfSamples();

        // A band with no table requested reports no positive length and is left out.
        if (wanted > 0 && wanted != length)
            return true;
    }

    return false;
}

// Blocks the calling thread until each band in use plays its newest requested table, adopting
// finished renders itself, or until the timeout passes. Returns false on timeout.
bool SplineEnvelopeBasedEffect::bringTablesUpToDate (int timeoutMs)
{
    if (needsEnvelopeRefresh())
        updateSplineEnvelope (-1);

    const auto started = juce::Time::getMillisecondCounter();

    for (int round = 0;; ++round)
    {
        bool current = true;

        for (int b = 0; b < getNumBands(); ++b)
        {
            auto& envelope = envelopes[(size_t) b];
            envelope.adoptRenderedTable();

            if (envelope.getCurrentNrOfSamples() != envelope.getRequestedNrOfSamples())
                current = false;
        }

        if (current)
            return true;

        // The unsigned difference stays right when the millisecond counter wraps. The test comes
        // after an adoption attempt, so even a timeout of 0 tries at least once.
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32) timeoutMs)
            return false;

        // A table of one cycle renders in well under a millisecond: yield first, then sleep.
        if (round < 200)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

void SplineEnvelopeBasedEffect::setBandSplitFrequencies (float lowerHz, float upperHz)
{
    // The pair is taken or refused as a whole: one value of 0 or below leaves both splits as they
    // were. The filters follow at the next processed block, through applyPendingSettings.
    if (lowerHz > 0.0f && upperHz > 0.0f)
    {
        lowerBandSplitHz = lowerHz;
        upperBandSplitHz = upperHz;
    }
}

void SplineEnvelopeBasedEffect::setEffectType (EffectType type) noexcept
{
    effectType = type;

    // The filter's envelope drives the cutoff squared: finer steps where the ear hears them.
    envelopes[0].setSquared (type == kFilter);
}

// Stores the block without rendering it; updateSplineEnvelope must follow for the change to reach
// a table. The source must hold kSplineBlockSize values.
void SplineEnvelopeBasedEffect::setSplineBlock (int band, const double* block)
{
    if (block == nullptr || band < 0 || band >= kMaxBands)
        return;

    const juce::ScopedLock blocks (splineLock);
    std::copy (block, block + kSplineBlockSize, splineParams[(size_t) band].begin());
}

// Returns a copy made under the lock, so the caller never sees a half-written block. A band out of
// range is clamped to the nearest valid one.
std::array<double, kSplineBlockSize> SplineEnvelopeBasedEffect::getSplineBlock (int band) const
{
    const juce::ScopedLock blocks (splineLock);
    return splineParams[(size_t) juce::jlimit (0, kMaxBands - 1, band)];
}

void SplineEnvelopeBasedEffect::setFilterType (int type) noexcept
{
    for (auto& filter : filters)
        filter.setFilterType (type);
}

float SplineEnvelopeBasedEffect::getDisplayPosition (int band) const noexcept
{
    return displayPosition[(size_t) juce::jlimit (0, kMaxBands - 1, band)].load (std::memory_order_relaxed);
}

// Replaces NaN by 0 over the full kMaxBlockSize of both channels, whatever the size of the current
// block, because older samples may lie beyond it.
void SplineEnvelopeBasedEffect::clearNonFiniteBandSamples() noexcept
{
    for (int b = 0; b < getNumBands(); ++b)
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = bandBuffers[(size_t) b].getWritePointer (ch);

            for (int i = 0; i < kMaxBlockSize; ++i)
                if (std::isnan (samples[i]))
                    samples[i] = 0.0f;
        }
}

//==================================================================================================
void SplineEnvelopeBasedEffect::applyPendingSettings() noexcept
{
    const double rate = requestedSampleRate.load();

    // The sample rate comes before the cutoffs on purpose. setSampleRate ends any glide and jumps
    // to the target cutoff, so in the opposite order a split changed at the same time would jump
    // instead of gliding.
    if (rate > 0.0 && rate != designedSampleRate)
    {
        designedSampleRate = rate;

        // A signal state built at another rate is meaningless to the new design, and can be far
        // larger than the signal (a low split at a high rate): kept, it would come out as a burst.
        for (size_t i = 0; i < splitFilters.size(); ++i)
        {
            splitFilters[i].setSampleRate (rate);
            splitFilters[i].reset();
        }

        for (auto& filter : filters)
        {
            filter.setSampleRate (rate);
            filter.reset();
        }
    }

    const float lower = lowerBandSplitHz.load();
    const float upper = upperBandSplitHz.load();

    // Compares with the values last applied, so the filters are touched only on a change. Both
    // channels get the same targets in the same block, which keeps their glides in step.
    if (lower != appliedLowerSplitHz || upper != appliedUpperSplitHz)
    {
        appliedLowerSplitHz = lower;
        appliedUpperSplitHz = upper;
        splitFilters[0].setCutoff (lower);
        splitFilters[1].setCutoff (upper);
        splitFilters[2].setCutoff (lower);
        splitFilters[3].setCutoff (upper);
    }
}

// Expects the input in band buffer 0 and leaves low, mid and high in buffers 0, 1 and 2. Mid and
// high are made by subtraction, so the three add up to the input again, apart from rounding.
void SplineEnvelopeBasedEffect::splitIntoBands (int numSamples, int numChannels) noexcept
{
    using Stepper = SmoothedButterworthLowPass::PairStepper;

    // The steppers load their coefficients once, at construction, so they can be used only while
    // none of the four filters is gliding.
    if (numChannels == 2 && Stepper::canStep (splitFilters[0], splitFilters[2]) && Stepper::canStep (splitFilters[1], splitFilters[3]))
    {
        // The steps below for one channel, sample by sample for both channels at once: the two
        // splits' recursions overlap. Each split recovers from non-finite values at the samples
        // its own process() would.
        Stepper lower (splitFilters[0], splitFilters[2]);
        Stepper upper (splitFilters[1], splitFilters[3]);
        float* low[2] = { bandBuffers[0].getWritePointer (0), bandBuffers[0].getWritePointer (1) };
        float* mid[2] = { bandBuffers[1].getWritePointer (0), bandBuffers[1].getWritePointer (1) };
        float* high[2] = { bandBuffers[2].getWritePointer (0), bandBuffers[2].getWritePointer (1) };

        for (int i = 0; i < numSamples; ++i)
        {
            // Buffer 0 is both input and low output: x has to be read before low[0][i] and
            // low[1][i] are overwritten below.
            const auto x = _mm_setr_ps (low[0][i], low[1][i], 0.0f, 0.0f);
            const auto lowPassed = lower.step (x);
            const auto rest = _mm_sub_ps (x, lowPassed);          // x - low
            const auto midPassed = upper.step (rest);
            const auto highPassed = _mm_sub_ps (rest, midPassed); // x - low - mid

            low[0][i] = _mm_cvtss_f32 (lowPassed);
            low[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (lowPassed, lowPassed, 1));
            mid[0][i] = _mm_cvtss_f32 (midPassed);
            mid[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (midPassed, midPassed, 1));
            high[0][i] = _mm_cvtss_f32 (highPassed);
            high[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (highPassed, highPassed, 1));

            // Checks after every 64 samples and after the last one, so a block of 100 is checked
            // after samples 64 and 100.
            if ((i + 1) % SmoothedButterworthLowPass::kRecoveryInterval == 0 || i + 1 == numSamples)
            {
                lower.recover();
                upper.recover();
            }
        }

        // The steppers work on copies of the filter states; without finish() the next block would
        // continue from stale ones.
        lower.finish();
        upper.finish();
        return;
    }

    if (numChannels == 2)
    {
        // While a split glides: the same steps as for one channel below, the two channels' split
        // filters run together.
        float* low[2];
        float* mid[2];
        float* high[2];

        for (int j = 0; j < 2; ++j)
        {
            low[j] = bandBuffers[0].getWritePointer (j);
            mid[j] = bandBuffers[1].getWritePointer (j);
            high[j] = bandBuffers[2].getWritePointer (j);
            // Saves the input before the low-pass overwrites buffer 0 in place; the subtraction
            // below needs it.
            juce::FloatVectorOperations::copy (mid[j], low[j], numSamples);
        }

        SmoothedButterworthLowPass::processPair (splitFilters[0], splitFilters[2], low[0], low[1], numSamples);

        for (int j = 0; j < 2; ++j)
        {
            juce::FloatVectorOperations::subtract (mid[j], low[j], numSamples);
            juce::FloatVectorOperations::copy (high[j], mid[j], numSamples);
        }

        SmoothedButterworthLowPass::processPair (splitFilters[1], splitFilters[3], mid[0], mid[1], numSamples);

        for (int j = 0; j < 2; ++j)
            juce::FloatVectorOperations::subtract (high[j], mid[j], numSamples);

        return;
    }

    for (int j = 0; j < numChannels; ++j)
    {
        auto* low = bandBuffers[0].getWritePointer (j);
        auto* mid = bandBuffers[1].getWritePointer (j);
        auto* high = bandBuffers[2].getWritePointer (j);

        juce::FloatVectorOperations::copy (mid, low, numSamples);             // both hold x
        splitFilters[(size_t) (2 * j)].process (low, numSamples);             // low = LP_lower (x)
        juce::FloatVectorOperations::subtract (mid, low, numSamples);         // mid = x - low
        juce::FloatVectorOperations::copy (high, mid, numSamples);
        splitFilters[(size_t) (2 * j + 1)].process (mid, numSamples);         // mid = LP_upper (x - low)
        juce::FloatVectorOperations::subtract (high, mid, numSamples);        // high = x - low - mid
    }
}

void SplineEnvelopeBasedEffect::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                              int numSamples, int numChannels)
{
    const bool panKind = effectType == kPan || effectType == kMultibandPan;

    // A refused block leaves the buffer as it came in. It also leaves pending settings and
    // wasPlaying alone, so they are dealt with in the next accepted block.
    if (numSamples > kMaxBlockSize || numSamples <= 0 || (numChannels == 1 && panKind))
        return;

    numChannels = juce::jlimit (1, 2, numChannels);
    applyPendingSettings();

    // Reading and clearing the flag in one step serves each request once, even if another thread
    // sets it at the same moment.
    if (bandCleanUpRequested.exchange (false))
        clearNonFiniteBandSamples();

    // The bands start every block from band 0's position, which keeps them from drifting apart.
    // runEnvelope then wraps the position to each band's own table length.
    position[1] = position[0];
    position[2] = position[0];

    for (int ch = 0; ch < numChannels; ++ch)
        bandBuffers[0].copyFrom (ch, 0, buffer, ch, 0, numSamples);

    const bool multiband = isMultibandKind (effectType);

    if (multiband)
        splitIntoBands (numSamples, numChannels);

    for (int b = 0; b < getNumBands(); ++b)
        runEnvelope (b, midi, numSamples);

    // For the editor's display: where each band's envelope is now.
    for (int b = 0; b < kMaxBands; ++b)
    {
        const int length = envelopes[(size_t) b].getCurrentNrOfSamples();
        // A fraction of the cycle: position 12000 in a table of 24000 shows as 0.5. Without a
        // table it is 0.
        const float where = cycleMode.load() == kFree ? phase[0]
                                                      : (length > 0 ? (float) position[(size_t) b] / (float) length : 0.0f);
        displayPosition[(size_t) b].store (where, std::memory_order_relaxed);
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.copyFrom (ch, 0, bandBuffers[0], ch, 0, numSamples);

        if (multiband)
        {
            buffer.addFrom (ch, 0, bandBuffers[1], ch, 0, numSamples);
            buffer.addFrom (ch, 0, bandBuffers[2], ch, 0, numSamples);
        }
    }

    // Updated after the bands have run, so that each of them sees the same transport start in
    // runEnvelope.
    wasPlaying = host.isPlaying.load();
}

// Works out the read position for one band, then plays the block in one of three ways: at the
// host's pace, by free-running phase, or table sample by table sample with cuts at MIDI events.
// Changes the band buffer in place.
void SplineEnvelopeBasedEffect::runEnvelope (int band, const juce::MidiBuffer& midi, int numSamples)
{
    const auto b = (size_t) band;
    auto& envelope = envelopes[b];
    // Adopting comes before the length and pointer are read, so both belong to the same table for
    // the rest of the block.
    envelope.adoptRenderedTable();

    const int length = envelope.getCurrentNrOfSamples();

    // Without a table the band passes through unchanged.
    if (length <= 0)
        return;

    const float* table = envelope.getTable();
    const int mode = cycleMode.load();
    const bool playing = host.isPlaying.load();
    const bool justStarted = playing && ! wasPlaying;
    // Host sync finds its position anew in each block while playing. The note-triggered modes do
    // so only in the block where the transport starts, and run on by themselves after that.
    const bool sync = mode == kHostSynced || ((mode == kNoteTriggeredLoop || mode == kNoteTriggeredOneShot) && justStarted);

    if (sync && playing)
    {
        // A cycle of 0 beats would divide by zero just below.
        if (beatsPerCycle.load() <= 0.0f)
            beatsPerCycle = 1.0f;

        const double beats = beatsPerCycle.load();
        double f = std::fmod (host.ppqPosition.load(), beats) / beats;

        // fmod keeps the sign of the host position, which can be negative before the song start:
        // -1 in a 4-beat cycle gives -0.25, which becomes 0.75.
        while (f < 0.0)
            f += 1.0;

        position[b] = (int) ((double) length * f);

        // A table rendered for another tempo (the new one is on its way), or a position that
        // moves at another pace than the reported tempo (a ramp), is read at the pace the position
        // moves at: played sample by sample it would run at the table's pace within the block and
        // jump back into step at the next.
        const int cycle = cycleLengthAt (host.bpm.load() * host.paceRatio.load());

        // With equal lengths one table sample per output sample is already the right pace, and the
        // cheaper playback below is used. A cycle of 0 means there is no usable tempo to follow.
        if (mode == kHostSynced && cycle > 0 && cycle != length)
        {
            playAtCycleLength (band, numSamples, length, cycle, table, f);
            return;
        }
    }

    // The table may have become shorter since the last block, and a rounded f of 1.0 puts the
    // position at length itself. The remainder of a negative number is negative in C++, hence the
    // correction below.
    position[b] = position[b] % length;

    if (position[b] < 0)
        position[b] += length;

    // Constant time whatever the phase holds.
    if (! (phase[b] >= 0.0f && phase[b] < 1.0f))
        phase[b] = std::isfinite (phase[b]) ? phase[b] - std::floor (phase[b]) : 0.0f;

    // Clears the end mark outside one-shot mode, so that switching to one-shot later plays the
    // envelope instead of starting on the held value.
    if (mode != kNoteTriggeredOneShot)
        finished[b] = false;

    if (mode == kFree)
    {
        const float rate = (float) params[kParamFreeRate];
        // The speed is 100 * rate * rate cycles per second, which gives finer control at the slow
        // end: 0.1 is 1 cycle per second, 0.5 is 25.
        const float increment = rate * rate * 100.0f / host.sampleRate.load();

        for (int k = 0; k < numSamples; ++k)
        {
            phase[b] += increment;

            if (phase[b] >= 1.0f)
                phase[b] -= std::floor (phase[b]);

            freeRunEnvelope[(size_t) k] = readBetweenSamples (table, length, phase[b] * (float) length);
        }

        // freeRunEnvelope already holds one value per output sample, so it is passed as a table of
        // numSamples values read from position 0.
        applySpecificEnvelope (bandBuffers[b], 0, numSamples, 0, numSamples, freeRunEnvelope.data(), band);
        record (band, 0, freeRunEnvelope.data(), numSamples);
        return;
    }

    const bool oneShot = mode == kNoteTriggeredOneShot;
    int start = 0;
    int remaining = numSamples;
    auto event = midi.cbegin();
    const auto end = midi.cend();

    // start + remaining equals numSamples at the top of every pass, as playSamples advances start
    // by the whole segment. A note at sample 100 of 512 gives a segment of 100, a restart, then
    // 412 samples from the top of the table.
    while (remaining > 0)
    {
        int segment = remaining;
        bool handleEvent = false;
        juce::MidiMessageMetadata metadata;

        if (event != end)
        {
            metadata = *event;
            ++event;

            if (metadata.samplePosition <= start + remaining)
            {
                // Several events on one sample give segments of length 0: they are handled in turn
                // with no audio between them.
                segment = juce::jmax (0, metadata.samplePosition - start);
                handleEvent = true;
            }
        }

        if (segment > 0)
            playSamples (band, start, segment, length, table, oneShot);

        if (handleEvent && (mode == kNoteTriggeredLoop || oneShot) && isNoteOnWithVelocity (metadata))
        {
            position[b] = 0;
            finished[b] = false;

            // start has already moved past the segment, so it is the note's sample offset in the
            // block.
            if (onRetrigger)
                onRetrigger (band, start);
        }

        remaining -= segment;
    }
}

// Resamples the table so that one pass takes cycleLength output samples: a table of 24000 with a
// cycle of 12000 advances two table samples per output sample.
void SplineEnvelopeBasedEffect::playAtCycleLength (int band, int n, int tableLength, int cycleLength, const float* table,
                                                   double startPhase)
{
    const auto b = (size_t) band;
    const double step = 1.0 / (double) cycleLength;
    double p = startPhase;

    for (int k = 0; k < n; ++k)
    {
        freeRunEnvelope[(size_t) k] = readBetweenSamples (table, tableLength, p * (double) tableLength);

        p += step;

        // One subtraction is enough, as a step is at most 1 for a cycle of one sample or more.
        if (p >= 1.0)
            p -= 1.0;
    }

    applySpecificEnvelope (bandBuffers[b], 0, n, 0, n, freeRunEnvelope.data(), band);
    record (band, 0, freeRunEnvelope.data(), n);
    // Leaves a position in table samples, so that ordinary playback can carry on from here when
    // the next block is not synced, for example after the transport stops.
    position[b] = juce::jlimit (0, tableLength - 1, (int) (p * (double) tableLength));
}

void SplineEnvelopeBasedEffect::playSamples (int band, int& start, int n, int length, const float* table, bool oneShot)
{
    const auto b = (size_t) band;

    // Plays up to the table's end and wraps. At position 900 of 1000 with 256 samples to go, 100
    // are played, then 156 from the start. Using >= also wraps a segment that ends exactly on the
    // last sample, keeping the position below length.
    while (position[b] + n >= length && ! finished[b])
    {
        const int m = length - position[b];
        applySpecificEnvelope (bandBuffers[b], start, m, position[b], length, table, band);
        record (band, start, table + position[b], m);
        n -= m;
        start += m;
        position[b] = 0;

        if (oneShot)
        {
            // The rest of the segment, and later ones, hold the table's last value until a note-on
            // in runEnvelope clears this mark.
            finished[b] = true;
            break;
        }
    }

    if (n > 0)
    {
        if (! finished[b])
        {
            applySpecificEnvelope (bandBuffers[b], start, n, position[b], length, table, band);
            record (band, start, table + position[b], n);
            position[b] += n;
        }
        else
        {
            applyHeldValue (bandBuffers[b], start, n, table[length - 1], band);
            recordHeld (band, start, table[length - 1], n);
        }

        start += n;
    }
}

// Copies the envelope values at their offset in the block, before any gain smoothing. A null
// destination means this band is not being recorded.
void SplineEnvelopeBasedEffect::record (int band, int start, const float* values, int n) noexcept
{
    if (auto* destination = recording[(size_t) band])
        std::copy (values, values + n, destination + start);
}

void SplineEnvelopeBasedEffect::recordHeld (int band, int start, float value, int n) noexcept
{
    if (auto* destination = recording[(size_t) band])
        std::fill (destination + start, destination + start + n, value);
}

//==================================================================================================
void SplineEnvelopeBasedEffect::applySpecificEnvelope (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples,
                                                       int tablePosition, int tableLength, const float* table, int band)
{
    // Except for the lo-fi kind, values are read straight from e, so tablePosition + numSamples
    // must not exceed tableLength; the callers cut their segments to fit.
    const float* e = table + tablePosition;
    const auto b = (size_t) band;

    switch (effectType)
    {
        case kAmp:
        case kMultibandAmp:
            // Runs on both channels for mono as well: the band buffers have two, and processBlock
            // copies out only those in use.
            for (int c = 0; c < 2; ++c)
            {
                auto* samples = bandBuffer.getWritePointer (c, startSample);
                float s = smoothedGain[b][c];

                for (int k = 0; k < numSamples; ++k)
                {
                    s += kSmoothing * (e[k] - s);
                    samples[k] *= s;
                }

                smoothedGain[b][c] = s;
            }
            break;

        case kPan:
        case kMultibandPan:
        {
            auto* left = bandBuffer.getWritePointer (0, startSample);
            auto* right = bandBuffer.getWritePointer (1, startSample);
            float s0 = smoothedGain[b][0];
            float s1 = smoothedGain[b][1];

            for (int k = 0; k < numSamples; ++k)
            {
                s0 += kSmoothing * (e[k] - s0);
                left[k] *= panGainLeft (s0);
            }

            for (int k = 0; k < numSamples; ++k)
            {
                s1 += kSmoothing * (e[k] - s1);
                right[k] *= panGainRight (s1);
            }

            smoothedGain[b][0] = s0;
            smoothedGain[b][1] = s1;
            break;
        }

        case kFilter:
        {
            // Both channels, also for a mono layout (the second then filters the band buffer's
            // unused channel); the base cutoff's smoothing steps once per channel.
            const auto resonance = (float) params[kParamResonance];
            const auto drive = (float) params[kParamDrive];
            const auto base = (float) params[kParamBaseCutoff];
            const float* cutoffs[2] = { e, e };

            if (base > 0.0f)
            {
                for (size_t c = 0; c < 2; ++c)
                {
                    // The smoothed base is shared by both channels: from 0.2 with a base of 0.6,
                    // the first uses 0.24 and the second 0.276.
                    smoothedBaseCutoff = (float) (0.9 * smoothedBaseCutoff + 0.1 * base);
                    const float s = smoothedBaseCutoff;
                    auto* scratch = cutoffScratch[c].data();

                    // Adds a ramp from the smoothed base towards the set one, so a turned knob
                    // moves the cutoff within the segment rather than in one step. The sum goes to
                    // scratch because e may point into the envelope's own table.
                    for (int k = 0; k < numSamples; ++k)
                        scratch[k] = e[k] + s + (float) k * (base - s) / (float) numSamples;

                    juce::FloatVectorOperations::clip (scratch, scratch, 0.0f, 1.0f, numSamples);
                    cutoffs[c] = scratch;
                }
            }

            MultiModeFilter::filterBlockPair (filters[0], filters[1], bandBuffer.getWritePointer (0, startSample),
                                              bandBuffer.getWritePointer (1, startSample), numSamples,
                                              cutoffs[0], cutoffs[1], resonance, drive);
            break;
        }

        case kLoFi:
        {
            const auto crush = (float) params[kParamBitCrush];
            const auto reduction = (float) (params[kParamRateReduction] * params[kParamRateReduction]);
            // a and m add up to 16, so an envelope value of 1 gives 16 bits at any crush setting.
            // At value 0 the exponent is a alone, from 15 without crush down to 1 at full crush.
            const float a = 15.0f - 14.0f * crush;
            const float m = 14.0f * crush + 1.0f;
            const float holdScale = host.sampleRateFactor.load() * 512.0f * reduction;

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* samples = bandBuffer.getWritePointer (ch, startSample);

                if (reduction > 0.0f)
                {
                    for (int k = 0; k < numSamples; ++k)
                    {
                        const float value = table[(tablePosition + k) % tableLength];
                        const float inverse = 1.0f - value;
                        // Length of a hold in samples. With a rate factor of 1 and the parameter
                        // at 0.5, holdScale is 128: value 0 holds for 129 samples, value 0.5 for
                        // 33, and value 1 for 1, which lets every sample through.
                        const float period = std::trunc (inverse * inverse * holdScale + 1.0f);

                        if ((float) holdCounter[ch] < period)
                            samples[k] = heldSample[ch];
                        else
                        {
                            // A non-finite input is held as silence, so it cannot outlast its sample.
                            heldSample[ch] = std::isfinite (samples[k]) ? samples[k] : 0.0f;
                            holdCounter[ch] = 0;
                        }

                        ++holdCounter[ch];
                    }
                }

                // Crushing comes after the hold, and heldSample keeps the uncrushed value, so a
                // moving envelope still changes the bit depth during a long hold.
                if (crush > 0.0f)
                {
                    for (int k = 0; k < numSamples; ++k)
                    {
                        const float value = table[(tablePosition + k) % tableLength];
                        const float v = std::exp2 (value * value * m + a);
                        // Truncates towards zero in steps of 2 / v. With crush at 0.5 and value 0,
                        // v is 256: a sample of 0.7 becomes 89 / 128, about 0.695.
                        samples[k] = std::trunc (samples[k] * v * 0.5f) * (2.0f / v);
                    }
                }
            }
            break;
        }
    }
}

// Plays the part after a one-shot's end, where the envelope stays at h. Gains ramp from the last
// smoothed value to h over the segment; once there, start and end are equal and applyGainRamp
// takes its constant path.
void SplineEnvelopeBasedEffect::applyHeldValue (juce::AudioBuffer<float>& bandBuffer, int startSample, int numSamples, float h, int band)
{
    const auto b = (size_t) band;

    switch (effectType)
    {
        case kAmp:
        case kMultibandAmp:
        {
            const float p = smoothedGain[b][0];

            for (int c = 0; c < 2; ++c)
                applyGainRamp (bandBuffer.getWritePointer (c, startSample), numSamples, p, h);

            smoothedGain[b][0] = h;
            break;
        }

        case kPan:
        case kMultibandPan:
        {
            const float p = smoothedGain[b][0];
            // The ramp runs between the finished gains rather than along the tanh curve, so the
            // curve is evaluated only at its two ends.
            applyGainRamp (bandBuffer.getWritePointer (0, startSample), numSamples, panGainLeft (p), panGainLeft (h));
            applyGainRamp (bandBuffer.getWritePointer (1, startSample), numSamples, panGainRight (p), panGainRight (h));
            smoothedGain[b][0] = h;
            break;
        }

        case kFilter:
        {
            const auto resonance = (float) params[kParamResonance];
            const auto drive = (float) params[kParamDrive];
            const auto base = (float) params[kParamBaseCutoff];
            float cutoff[2];

            // One fixed cutoff per channel for the segment. The shared smoothing steps once per
            // channel, as it does while the envelope runs.
            for (auto& c : cutoff)
            {
                smoothedBaseCutoff = (float) (0.9 * smoothedBaseCutoff + 0.1 * base);
                c = juce::jmin (smoothedBaseCutoff + h, 1.0f);
            }

            // The same oversampled or plain path and cutoff scaling as the envelope's own
            // filtering, so the cutoff does not jump when a one-shot reaches its end.
            MultiModeFilter::filterStaticBlockPair (filters[0], filters[1], bandBuffer.getWritePointer (0, startSample),
                                                    bandBuffer.getWritePointer (1, startSample), numSamples,
                                                    cutoff[0], cutoff[1], resonance, drive);
            break;
        }

        case kLoFi:
            // The held value as a one-sample table: the lo-fi kind reads its table modulo its length.
            applySpecificEnvelope (bandBuffer, startSample, numSamples, 0, 1, &h, band);
            break;
    }
}
