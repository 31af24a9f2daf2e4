#include "core/MidiRoad.h"

#include "core/DataModel.h"
#include "core/ChordGenerator.h"
#include "core/MelodyLock.h"
#include "engine/MidiAppender.h"
#include "engine/MidiRecords.h"
#include "engine/theory/ScaleTable.h"
#include "engine/lookahead/LoopBasedSSMALookAhead.h"

namespace
{
// Room for a dense block (every key of a chord strummed, repeated and stacked)
// so the audio thread never grows a buffer after preparation.
constexpr size_t midiBytesPerBuffer = 64 * 1024;

void reserve (juce::Array<juce::MidiBuffer>& buffers)
{
    for (auto& buffer : buffers)
        buffer.ensureSize (midiBytesPerBuffer);
}
} // namespace

MidiRoad::MidiRoad (const Parts& roadParts)
    : parts (roadParts)
{
    outputMidi.resize (numStreams);

    routedMidi.resize (numStreams);
    generatedMidi.resize (numStreams);
    for (auto* buffers : { &outputMidi, &routedMidi, &generatedMidi })
        reserve (*buffers);
    incoming.ensureSize (midiBytesPerBuffer);
    renewHandOver();
}

void MidiRoad::prepare (double newSampleRate, int blockSize, bool silentOutputs, bool keptOutputs)
{
    sampleRate = newSampleRate;
    outputsArriveSilent = silentOutputs;
    outputsKeepSamples = keptOutputs;
    silentSamples = 0;
    // 30 ms, but never more than five samples beyond one block.
    noteWindowSamples = juce::jmin (juce::roundToInt (sampleRate * 0.03), blockSize + 5);

    for (auto* buffers : { &outputMidi, &routedMidi, &generatedMidi })
        reserve (*buffers);
    incoming.ensureSize (midiBytesPerBuffer);
    renewHandOver();
}

// Fresh storage of the road's own for the host's buffer; what the hand-over
// held of the host's goes here, off the audio thread.
void MidiRoad::renewHandOver()
{
    handOver = juce::MidiBuffer();
    handOver.ensureSize (midiBytesPerBuffer);
    handOverStorage = handOver.data.begin();
}

void MidiRoad::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead,
                        int numInputChannels, int numOutputChannels)
{
    for (auto& out : outputMidi)
        out.data.clearQuick();

    routeIncomingMidi (buffer, midi, playHead, numInputChannels, numOutputChannels);
    parts.keyboardRelay.publishBlock();
    deliver (midi);
}

// The host sized its buffer's storage (the framework's wrappers reserve 2048
// bytes), too small for a dense block: written there, the output would grow
// it on the audio thread. So the output goes into the hand-over's storage
// and the two buffers trade storage: while the host keeps its buffer, later
// blocks write into the road's storage it then holds.
void MidiRoad::deliver (juce::MidiBuffer& midi)
{
    // An idle block has nothing to merge: whichever storage the host's buffer
    // holds, it only empties, and the next block trades as before.
    const auto& chords = outputMidi.getReference (0);
    const auto& melody = outputMidi.getReference (1);
    if (chords.data.isEmpty() && melody.data.isEmpty())
    {
        midi.data.clearQuick();
        return;
    }

    // The chord stream first, the melody's events after it at equal times.
    static_assert (numStreams == 2);

    // The host kept its buffer, which holds the road's storage since an
    // earlier block: the output is written there (what trading it back,
    // writing and trading again would give).
    if (midi.data.begin() == handOverStorage)
    {
        midi.data.clearQuick();
        MidiAppender (midi).addMerged (chords, melody);
        return;
    }

    // A host that keeps no buffer from one block to the next took the road's
    // storage with it: until the next prepare its own is all there is.
    const auto handsOver = handOver.data.begin() == handOverStorage;
    auto& out = handsOver ? handOver : midi;
    out.data.clearQuick();
    MidiAppender (out).addMerged (chords, melody);
    if (handsOver)
        midi.data.swapWith (handOver.data);
}

bool MidiRoad::areOutputsSilent (const juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels) const noexcept
{
    if (silentSamples == 0 || buffer.getNumSamples() > silentSamples
        || numOutputChannels - numInputChannels > (int) silentChannels.size())
        return false;
    // The same channels as the block that cleared them (a bus switched on
    // or off hands over others, which may hold input).
    for (int channel = numInputChannels; channel < numOutputChannels; ++channel)
        if (silentChannels[(size_t) (channel - numInputChannels)] != buffer.getReadPointer (channel))
            return false;
    return true;
}

void MidiRoad::clearOutputs (juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    for (int channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    silentSamples = 0;
    if (! outputsKeepSamples || numOutputChannels - numInputChannels > (int) silentChannels.size())
        return;
    for (int channel = numInputChannels; channel < numOutputChannels; ++channel)
        silentChannels[(size_t) (channel - numInputChannels)] = buffer.getReadPointer (channel);
    silentSamples = numSamples;
}

bool MidiRoad::isOn() const noexcept
{
    return parts.quorvaneOn.load (std::memory_order_relaxed) > 0.0f;
}

void MidiRoad::routeIncomingMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead,
                                  int numInputChannels, int numOutputChannels)
{
    for (auto& b : generatedMidi)
        b.data.clearQuick();

    const auto numSamples = buffer.getNumSamples();
    if (! outputsArriveSilent && ! buffer.hasBeenCleared() && ! areOutputsSilent (buffer, numInputChannels, numOutputChannels))
        clearOutputs (buffer, numInputChannels, numOutputChannels);

    // One query of the host's position serves the whole block: the
    // look-ahead, the engines and the capture read this one.
    const auto position = playHead != nullptr ? playHead->getPosition() : Position {};
    if (position.hasValue())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            parts.model.bpm = juce::jlimit (1.0, 999.0, *bpm);

    parts.timing.bpm = parts.model.bpm;
    parts.timing.sampleRate = sampleRate;

    // The host's events are read where they are; only on-screen keys, which
    // join them at sample 0, need a copy (nothing is written into the host's
    // storage).
    auto* input = &midi;
    if (parts.keyboardRelay.hasCollectedNotes())
    {
        incoming.clear();
        incoming.data.addArray (midi.data.begin(), midi.data.size());
        parts.keyboardRelay.takeCollectedNotes (incoming);
        input = &incoming;
    }
    parts.lookAhead.process (*input, position, numSamples);

    processStreams (*input, buffer, playHead != nullptr, toCurrentPosition (position));

    for (int s = 0; s < numStreams; ++s)
    {
        auto& out = outputMidi.getReference (s);
        auto& generated = generatedMidi.getReference (s);
        if (generated.data.isEmpty())
            continue;
        // Usually nothing is in the output yet: the buffers trade places (both
        // are sized alike), unless an event before the block would be dropped.
        if (out.data.isEmpty() && MidiRecords::timeOf (generated.data.begin()) >= 0)
            out.data.swapWith (generated.data);
        else
            MidiAppender (out).addAll (generated);
    }
}

// The split of MidiRouter::chordRoute and melodyRoute in one pass: keys and
// their pressure below 60 to the chords, the rest to the melody, MIDI clock,
// active sensing and malformed keys to neither, everything else to both
// (chords first).
void MidiRoad::splitAtMiddleC (const juce::MidiBuffer& input)
{
    for (auto& b : routedMidi)
        b.clear();

    MidiAppender chords (routedMidi.getReference (0));
    MidiAppender melody (routedMidi.getReference (1));

    for (const auto metadata : input)
    {
        const auto status = metadata.data[0];
        if (status >= 0x80 && status <= 0xaf)
        {
            // A data byte with its top bit set is no MIDI; the engines index
            // their note tables by it.
            if ((metadata.numBytes > 1 && metadata.data[1] > 127) || (metadata.numBytes > 2 && metadata.data[2] > 127))
                continue;

            const auto note = metadata.numBytes > 1 ? metadata.data[1] : 0;
            (note < 60 ? chords : melody).add (metadata.data, metadata.numBytes, metadata.samplePosition);
        }
        else if (status != 0xf8 && status != 0xfe)
        {
            chords.add (metadata.data, metadata.numBytes, metadata.samplePosition);
            melody.add (metadata.data, metadata.numBytes, metadata.samplePosition);
        }
    }
}

// What AudioPlayHead::getCurrentPosition fills from the same position: each
// field the host left out keeps its default, chosen without a branch.
juce::AudioPlayHead::CurrentPositionInfo MidiRoad::toCurrentPosition (const Position& position)
{
    // Each path makes its own: the defaults a reported field overwrites are
    // then never stored.
    if (! position.hasValue())
        return {};

    juce::AudioPlayHead::CurrentPositionInfo info;
    const auto& p = *position;
    const auto sig = p.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { info.timeSigNumerator,
                                                                                          info.timeSigDenominator });
    info.timeSigNumerator = sig.numerator;
    info.timeSigDenominator = sig.denominator;
    const auto loop = p.getLoopPoints().orFallback (juce::AudioPlayHead::LoopPoints { info.ppqLoopStart, info.ppqLoopEnd });
    info.ppqLoopStart = loop.ppqStart;
    info.ppqLoopEnd = loop.ppqEnd;
    info.frameRate = p.getFrameRate().orFallback (info.frameRate);
    info.timeInSeconds = p.getTimeInSeconds().orFallback (info.timeInSeconds);
    info.ppqPositionOfLastBarStart = p.getPpqPositionOfLastBarStart().orFallback (info.ppqPositionOfLastBarStart);
    info.ppqPosition = p.getPpqPosition().orFallback (info.ppqPosition);
    info.editOriginTime = p.getEditOriginTime().orFallback (info.editOriginTime);
    info.bpm = p.getBpm().orFallback (info.bpm);
    info.timeInSamples = p.getTimeInSamples().orFallback (info.timeInSamples);

    info.isPlaying = p.getIsPlaying();
    info.isRecording = p.getIsRecording();
    info.isLooping = p.getIsLooping();
    return info;
}

void MidiRoad::processStreams (const juce::MidiBuffer& input, juce::AudioBuffer<float>& buffer, bool hasPlayHead,
                               const juce::AudioPlayHead::CurrentPositionInfo& info)
{
    hostIsPlaying.store (info.isPlaying, std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    const auto on = isOn();

    if (! on)
    {
        splitAtMiddleC (input);
        for (int s = 0; s < numStreams; ++s)
            parts.keyboardRelay.followInput (s, routedMidi.getReference (s));

        followSwitching (on, info, numSamples);

        for (int s = 0; s < numStreams; ++s)
            generatedMidi.getReference (s).addEvents (routedMidi.getReference (s), 0, -1, 0);
        // Nothing is captured while off, but the capture keeps its time base,
        // so what is played after switching on lands on its true beat.
        if (hasPlayHead)
            parts.midiRecorder.skipBlock (info, numSamples);
        return;
    }

    // On and on before: nothing to follow.
    if (! wasOn)
        followSwitching (on, info, numSamples);

    // After a suspension the engines' notes end ahead of all the block plays,
    // where no stage takes their note-offs for input.
    if (endEngineNotesPending.exchange (false, std::memory_order_acq_rel))
    {
        endEngineNotes (info, numSamples);
        for (int s = 0; s < numStreams; ++s)
        {
            MidiAppender (outputMidi.getReference (s)).addAll (generatedMidi.getReference (s));
            generatedMidi.getReference (s).clear();
        }
    }

    // Keys that sounded unchanged while off end as the engine takes over,
    // ahead of anything it plays.
    if (anyPassedWhileOff)
    {
        for (int s = 0; s < numStreams; ++s)
            for (int note = 0; note < 128; ++note)
                for (auto& mask = passedWhileOff[(size_t) s][(size_t) note]; mask != 0;)
                {
                    const auto channel = juce::findHighestSetBit (mask);
                    outputMidi.getReference (s).addEvent (juce::MidiMessage::noteOff (channel + 1, note, (juce::uint8) 0), 0);
                    mask = (juce::uint16) (mask & ~(1u << channel));
                }
        anyPassedWhileOff = false;
    }

    // Most blocks of an idle instance: nothing to dispatch and nothing to
    // take. Each stream's ring is asked once; what the message thread adds
    // meanwhile waits for the next block.
    const std::array<bool, numStreams> stateEvents { parts.keyboardRelay.hasStateEvents (0),
                                                     parts.keyboardRelay.hasStateEvents (1) };
    if (! input.data.isEmpty() || stateEvents[0] || stateEvents[1])
        dispatchInput (input, stateEvents);

    for (int g = 0; g < parts.chordGenerators.size(); ++g)
        parts.chordGenerators.getUnchecked (g)->runBlock (info, generatedMidi.getReference (g), numSamples);

    for (int m = 0; m < parts.melodyLocks.size(); ++m)
        parts.melodyLocks.getUnchecked (m)->runBlock (info, generatedMidi.getReference (1 + m), numSamples,
                                                noteWindowSamples, info.isPlaying);

    // The block's black-key shifts, after the notes they came with.
    parts.model.applyQueuedShifts();

    // The output keyboard follows each stream (channel 1 the chords, 2 the
    // melody) from the walk that captures it.
    if (! hasPlayHead)
    {
        mirrorNotesToKeyboards (generatedMidi.getReference (0), 1);
        mirrorNotesToKeyboards (generatedMidi.getReference (1), 2);
        return;
    }
    auto& relay = parts.keyboardRelay;
    parts.midiRecorder.recordBlock (info, generatedMidi.getReference (0), generatedMidi.getReference (1), numSamples,
                                    noteWindowSamples, [&relay] (int stream, const juce::uint8* data, int numBytes)
                                    { relay.followGeneratedEvent (stream + 1, data, numBytes); });
}

// A key or its pressure of stream s while on: to the melody lock, into the
// stream's generated events, or as a preset trigger. Black keys below middle
// C shift presets and play no chord; a white one shifts nothing, and a melody
// key chooses its preset as it goes down: the model hears only of those.
[[gnu::always_inline]] inline void MidiRoad::dispatchKeyOrPressure (int s, bool isKey, int note, const juce::uint8* data,
                                                                  int numBytes, int time, MidiAppender& generated)
{
    const auto isNoteOn = isKey && data[0] >= 0x90 && numBytes > 2 && data[2] != 0;
    if (s == 1)
    {
        parts.melodyLocks.getFirst()->addInputEvent (data, numBytes, time);
        if (isNoteOn)
            parts.model.handlePresetTriggerNote (s, note, true);
    }
    else if (! isKey || ! isBlackPitchClass (note % 12))
    {
        generated.add (data, numBytes, time);
    }
    else
    {
        parts.model.handlePresetTriggerNote (s, note, isNoteOn);
    }
}

// A non-key event while on, the same for either stream: false when it is
// dropped, else the bytes that go on (a channel message moves to channel 1).
[[gnu::always_inline]] inline bool MidiRoad::passOn (const juce::uint8* data, int numBytes, juce::uint8 (&rechannelled)[3],
                                                   const juce::uint8*& bytes, int& size) noexcept
{
    const auto status = numBytes > 0 ? data[0] : 0;
    const auto isDropped = ((status & 0xf0) == 0xb0 && numBytes > 1 && (data[1] == 23 || data[1] == 24))
                           || status == 0xf2 || status == 0xfa || status == 0xfb || status == 0xfc;
    if (isDropped)
        return false;

    bytes = data;
    size = numBytes;
    if (status != 0 && status < 0xf0)
    {
        rechannelled[0] = (juce::uint8) (status & 0xf0);
        rechannelled[1] = numBytes > 1 ? data[1] : (juce::uint8) 0;
        rechannelled[2] = numBytes > 2 ? data[2] : (juce::uint8) 0;
        bytes = rechannelled;
        size = juce::jmin (numBytes, 3);
    }
    return true;
}

// An input event of stream s while on: as dispatchKeyOrPressure, or as
// passOn has it into the stream's generated events. Events come in time
// order, so they are appended.
[[gnu::always_inline]] inline void MidiRoad::dispatchEvent (int s, const juce::uint8* data, int numBytes, int time, MidiAppender& generated)
{
    const auto status = numBytes > 0 ? data[0] : 0;

    if (status >= 0x80 && status <= 0xaf)
    {
        dispatchKeyOrPressure (s, status <= 0x9f, numBytes > 1 ? data[1] : 0, data, numBytes, time, generated);
        return;
    }

    juce::uint8 rechannelled[3];
    const juce::uint8* bytes = nullptr;
    int size = 0;
    if (passOn (data, numBytes, rechannelled, bytes, size))
        generated.add (bytes, size, time);
}

// The input events from `from` up to `to` while on: the split at middle C,
// the keyboards' input and each stream's dispatch, in one pass.
[[gnu::always_inline]] inline void MidiRoad::dispatchRecords (const juce::uint8* from, const juce::uint8* to,
                                                            const std::array<MidiAppender*, numStreams>& generated)
{
    static_assert (numStreams == 2);
    for (auto* record = from; record < to; record = MidiRecords::next (record))
    {
        const auto time = MidiRecords::timeOf (record);
        const auto numBytes = MidiRecords::sizeOf (record);
        const auto* data = record + MidiRecords::headerBytes;
        const auto status = data[0];

        // Keys and their pressure, nearly every event: to one stream, as
        // dispatchEvent sends them, classified once.
        if (status >= 0x80 && status <= 0xaf)
        {
            // A data byte with its top bit set is no MIDI (as in splitAtMiddleC).
            const auto note = numBytes > 1 ? data[1] : 0;
            const auto value = numBytes > 2 ? data[2] : 0;
            if (((note | value) & 0x80) != 0)
                continue;

            const auto s = note < 60 ? 0 : 1;
            const auto isKey = status <= 0x9f;
            if (numBytes == 3 && isKey)
                parts.keyboardRelay.queueInput (s, data);

            dispatchKeyOrPressure (s, isKey, note, data, numBytes, time, *generated[(size_t) s]);
            continue;
        }

        if (status == 0xf8 || status == 0xfe)
            continue;

        // Classified once, for both streams.
        juce::uint8 rechannelled[3];
        const juce::uint8* bytes = nullptr;
        int size = 0;
        if (passOn (data, numBytes, rechannelled, bytes, size))
            for (auto* stream : generated)
                stream->add (bytes, size, time);
    }
}

// A stream's events go out in the order the split gave them, with the keys
// the message thread pressed on its input state after its events at sample 0
// (where followInput adds them). The streams share nothing the dispatch
// writes, so both take those keys where the first later event of either is.
void MidiRoad::dispatchInput (const juce::MidiBuffer& input, const std::array<bool, numStreams>& stateEvents)
{
    MidiAppender chords (generatedMidi.getReference (0)), melody (generatedMidi.getReference (1));
    const std::array<MidiAppender*, numStreams> generated { &chords, &melody };

    const auto* from = input.data.begin();
    const auto* const end = input.data.end();
    if (stateEvents[0] || stateEvents[1])
    {
        const auto* firstLater = MidiRecords::firstFrom (input, 1);
        dispatchRecords (from, firstLater, generated);
        from = firstLater;

        for (int s = 0; s < numStreams; ++s)
            if (stateEvents[(size_t) s])
                parts.keyboardRelay.takeStateEvents (s, [this, s, &generated] (juce::uint8 status, juce::uint8 note, juce::uint8 velocity)
                                                     {
                                                         const juce::uint8 bytes[] = { status, note, velocity };
                                                         dispatchEvent (s, bytes, 3, 0, *generated[(size_t) s]);
                                                     });
    }
    dispatchRecords (from, end, generated);
}

void MidiRoad::followSwitching (bool on, const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples)
{
    if (on == wasOn)
    {
        if (! on)
            for (int s = 0; s < numStreams; ++s)
                for (const auto metadata : routedMidi.getReference (s))
                    if (metadata.numBytes == 3 && (metadata.data[0] & 0xe0) == 0x80)
                    {
                        const auto bit = (juce::uint16) (1u << (metadata.data[0] & 0x0f));
                        auto& mask = passedWhileOff[(size_t) s][(size_t) (metadata.data[1] & 0x7f)];
                        const auto isNoteOn = (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] > 0;
                        mask = (juce::uint16) (isNoteOn ? (mask | bit) : (mask & ~bit));
                        anyPassedWhileOff = anyPassedWhileOff || isNoteOn;
                    }
        return;
    }

    wasOn = on;
    if (on)
        return;

    // Switched off: every generated note ends now, before the input passes.
    endEngineNotes (info, numSamples);
    for (auto& stream : passedWhileOff)
        stream.fill (0);
    anyPassedWhileOff = false;
    followSwitching (on, info, numSamples);
}

void MidiRoad::endEngineNotes (const juce::AudioPlayHead::CurrentPositionInfo& info, int numSamples)
{
    for (int g = 0; g < parts.chordGenerators.size(); ++g)
    {
        auto& generated = generatedMidi.getReference (g);
        parts.chordGenerators.getUnchecked (g)->endAllNotes (info, generated, numSamples);
        mirrorNotesToKeyboards (generated, 1);
    }
    for (int m = 0; m < parts.melodyLocks.size(); ++m)
    {
        auto& generated = generatedMidi.getReference (1 + m);
        parts.melodyLocks.getUnchecked (m)->endAllNotes (info, generated, numSamples);
        mirrorNotesToKeyboards (generated, 2);
    }
}

// The output state follows on the message thread (KeyboardStateRelay).
void MidiRoad::mirrorNotesToKeyboards (const juce::MidiBuffer& generated, int channel)
{
    parts.keyboardRelay.followOutput (channel, generated);
}
