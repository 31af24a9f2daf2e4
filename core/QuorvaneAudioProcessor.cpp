#include "core/QuorvaneAudioProcessor.h"

#include "core/DefaultProgram.h"
#include "core/DefaultTrackColours.h"
#include "core/LogFile.h"
#include "core/LookAheadFactory.h"
#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "engine/theory/ChordGroupTable.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ChordTones.h"
#include "engine/theory/ScaleTable.h"
#include "ui/QuorvaneAudioProcessorEditor.h"

#include <utility>

namespace
{
// Numbers are never reused within a process, whichever threads create instances.
std::atomic<int> instanceCounter { 0 };

// True where the model may be changed at once: on the message thread, or on a
// thread that holds its lock (the framework's wrappers take it around some
// host calls; waiting for the message thread there would never end).
bool mayChangeModelHere()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager();
}

// True where a message-thread notification may be sent at once: without a
// message loop nothing else could deliver it.
bool isMessageThreadHere()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

// Has the message thread do work for the processor soon, without waiting for
// it: a host thread may hold a lock of the host's that the message thread
// waits for (a VST2 editor's idle calls), and then neither could go on.
template <typename Work>
void postToMessageThread (QuorvaneAudioProcessor& processor, Work work)
{
    juce::MessageManager::callAsync ([self = juce::WeakReference<QuorvaneAudioProcessor> (&processor), work = std::move (work)]() mutable
                                     {
                                         if (auto* p = self.get())
                                             work (*p);
                                     });
}

// The "parameters" of a readable blob's program, or an invalid tree when its
// program would be refused.
juce::ValueTree programParametersOf (const StateBlob::Contents& blob)
{
    const auto program = blob.getProgram();
    if (! program.isValid() || ProgramXml::check (program).failed())
        return {};
    return ProgramXml::getChildByName (program, StateIds::parameters());
}

// The sizes a state blob's log line gives: the blob, its XML, the instrument's bytes.
juce::String describeBlob (const juce::MemoryBlock& data, size_t start)
{
    const auto size = data.getSize() - start;
    const auto xmlSize = size >= 4 ? (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + start) : 0;
    return "size=" + juce::String ((juce::int64) size) + " dataSize=" + juce::String ((juce::int64) xmlSize)
           + " plugSize=" + juce::String ((juce::int64) (size >= 4 + xmlSize ? size - 4 - xmlSize : 0));
}
} // namespace

QuorvaneAudioProcessor::QuorvaneAudioProcessor()
    : QuorvaneAudioProcessor (juce::PluginHostType().type, juce::PluginHostType::getHostPath())
{
}

QuorvaneAudioProcessor::QuorvaneAudioProcessor (juce::PluginHostType::HostType hostType, const juce::String& hostPath)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      model (*this),
      hosted (model, model.getProxyChanges()),
      instanceNumber (instanceCounter.fetch_add (1))
{
    juce::AudioProcessor::addListener (&listenerRelay);
    keyboardCollector.reset (44100.0);

    // The weak reference's shared holder is made here, once, so other
    // threads only copy it when they post a notification.
    const juce::WeakReference<QuorvaneAudioProcessor> firstReference (this);

    auto* log = LogFile::getInstance();
    log->logStartupBanner();
    juce::Logger::writeToLog ("=========> New instance: " + juce::String (instanceNumber));

    setRateAndBufferSizeDetails (44100.0, 512);
    settings->addListener (this);
    // Black keys follow the preferences whether or not an editor ever opens.
    copyBlackKeyPreferences();

    // Its parameters follow the model's, before the program load sets them.
    chordGenerators.add (new ChordGenerator (model, &timing, &chordState.get(), 0));
    melodyLocks.add (new MelodyLock (model, *chordGenerators.getFirst(), &timing, 0));
    lookAhead = LookAheadFactory::createForHost (hostType, hostPath,
                                                 [generator = chordGenerators.getFirst()] (int trigger)
                                                 { generator->prepareChordForTrigger (trigger); });

    for (int s = 0; s < numStreams; ++s)
        inputKeyboardStates.add (new juce::MidiKeyboardState());
    keyboardRelay = std::make_unique<KeyboardStateRelay> (
        std::array<juce::MidiKeyboardState*, KeyboardStateRelay::numInputs> { inputKeyboardStates[0], inputKeyboardStates[1] },
        outputKeyboardState, keyboardCollector);

    auto* quorvaneOn = model.state.getRawParameterValue (ParameterIds::quorvaneOn().toString());
    jassert (quorvaneOn != nullptr);
    road = std::make_unique<MidiRoad> (MidiRoad::Parts { model, chordGenerators, melodyLocks, *lookAhead, *keyboardRelay,
                                                         midiRecorder, timing, *quorvaneOn });


    // Listening before the default program, so its load re-binds the step
    // sequencers to the program's patterns as any later load does.
    presets.addListener (this);
    model.addListener (this);
    for (auto* generator : chordGenerators)
        generator->addListener (this);
    for (auto* lock : melodyLocks)
        lock->addListener (this);

    // A later instance keeps what the others already share: its default
    // program does not reach the record, and the record's values replace the
    // program's where the load runs, before this instance publishes anything.
    const auto othersShareSettings = model.getSharedState().isDirty();
    if (auto program = DefaultProgram::createTree(); program.isValid())
        applyProgram ([&]
                      {
                          const auto loaded = model.loadProgram (program, ! othersShareSettings);
                          if (othersShareSettings)
                              model.takeOverAllSharedState();
                          return loaded;
                      },
                      "default");

    const auto& colours = getDefaultTrackColours();
    const auto k = instanceNumber % (colours.size() / 2);
    model.setTrackColour (0, colours[2 * k]);
    model.setTrackColour (1, colours[2 * k + 1]);

    // A later instance keeps the shared settings, so its voicings come from
    // its own chord type. (The load above marks the record dirty itself, so
    // the test is what it was before the load.)
    if (othersShareSettings)
        for (auto* generator : chordGenerators)
            if (auto* type = model.state.getRawParameterValue (generator->getChordTypeId (0).toString()))
                generator->applyChordGroup (juce::roundToInt (type->load()));


    model.syncEnabled = true;

    stateCopy = std::make_unique<StateCopy> (model.state, model.stepSequencerTree, model.currentPresetTree,
                                             [this] { return captureHostedState(); },
                                             [this] (const juce::AudioProcessorParameterWithID& parameter)
                                             { return model.findRawValue (parameter); });
    stateCopy->update();
    model.startMessageThreadWork();
}

QuorvaneAudioProcessor::~QuorvaneAudioProcessor()
{
    // The generators, locks and model call this processor on the message
    // thread: none may while a host thread deletes it.
    for (auto* generator : chordGenerators)
        generator->stopCallingListeners();
    for (auto* lock : melodyLocks)
        lock->stopCallingListeners();
    model.removeListener (this);
    stateCopy.reset();
    settings->removeListener (this);
    presets.removeListener (this);
    for (auto* generator : chordGenerators)
        generator->removeListener (this);
    for (auto* lock : melodyLocks)
        lock->removeListener (this);
    if (const auto wrapper = hosted.get())
        wrapper->instance->removeListener (this);
}

void QuorvaneAudioProcessor::addListener (juce::AudioProcessorListener* listener)
{
    if (! listenerRelay.add (listener))
        juce::AudioProcessor::addListener (listener);
}

void QuorvaneAudioProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    listenerRelay.remove (listener);
    juce::AudioProcessor::removeListener (listener);
}

const juce::String QuorvaneAudioProcessor::getName() const
{
    return "Quorvane";
}

void QuorvaneAudioProcessor::prepareToPlay (double newSampleRate, int estimatedSamplesPerBlock)
{
    LogFile::getInstance();
    juce::Logger::writeToLog ("prepareToPlay: sampleRate: " + juce::String (newSampleRate)
                              + " estimateBlockSize: " + juce::String (estimatedSamplesPerBlock));

    sampleRate = newSampleRate;
    blockSize = estimatedSamplesPerBlock;
    road->prepare (sampleRate, blockSize, wrapperType == wrapperType_VST, wrapperType == wrapperType_VST3);

    keyboardCollector.reset (sampleRate);
    lookAhead->prepare (sampleRate, blockSize);
    midiRecorder.prepare (sampleRate);

    if (const auto wrapper = getHostedPlugin())
    {
        wrapper->instance->prepareToPlay (sampleRate, blockSize);
        hosted.prepare (*wrapper, blockSize);
    }
}

void QuorvaneAudioProcessor::releaseResources()
{
    if (const auto wrapper = getHostedPlugin())
        wrapper->instance->releaseResources();
}

void QuorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Releases that arrived while suspended passed by the engines: the first
    // block after it ends every note they hold, as a synth does when it
    // becomes active again.
    if (isSuspended())
    {
        road->endEngineNotesAtNextBlock();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    road->process (buffer, midi, getPlayHead(), getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (hosted.render (buffer, midi, getPlayHead()))
        road->outputsWritten();
}

void QuorvaneAudioProcessor::addListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    if (listener != nullptr)
        listenerArray.addIfNotAlreadyThere (listener);
}

void QuorvaneAudioProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listenerArray.removeFirstMatchingValue (listener);
}

void QuorvaneAudioProcessor::releaseHeldNotes()
{
    // Keys still held on the input end through the engines at the next block,
    // and so does a note that hold keeps, so nothing hangs across a load.
    keyboardRelay->allInputNotesOff();
    for (auto* generator : chordGenerators)
        generator->getHold().requestRelease();
    for (auto* lock : melodyLocks)
        lock->getHold().requestRelease();
}

void QuorvaneAudioProcessor::applyPreset (const juce::XmlElement& program, const juce::String& name, bool writeSharedState)
{
    if (! mayChangeModelHere())
    {
        auto copy = std::make_shared<juce::XmlElement> (program);
        return postToMessageThread (*this, [copy, name, writeSharedState] (QuorvaneAudioProcessor& p)
                                    { p.applyPreset (*copy, name, writeSharedState); });
    }

    applyPreset ([&] { return model.loadProgramXml (program, writeSharedState); }, name);
}

void QuorvaneAudioProcessor::applyPreset (const std::function<juce::Result()>& load, const juce::String& name)
{
    jassert (mayChangeModelHere());
    releaseHeldNotes();
    applyProgram (load, name);
}

void QuorvaneAudioProcessor::applyProgram (const std::function<juce::Result()>& load, const juce::String& name)
{
    const auto colour0 = model.getTrackColour (0);
    const auto colour1 = model.getTrackColour (1);

    if (const auto result = load(); result.failed())
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("preset not loaded: " + name + ": " + result.getErrorMessage());
        return;
    }

    if (const auto wrapper = hosted.get())
        audioProcessorChanged (wrapper->instance.get(), juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));

    // An instance keeps its track colours across presets.
    model.setTrackColour (0, colour0);
    model.setTrackColour (1, colour1);
    model.currentPresetTree.setProperty (StateIds::currentPresetName(), name, nullptr);

    triggerChordLabels();
    announcePresetLoaded();
    if (stateCopy != nullptr)
        stateCopy->update();
}

void QuorvaneAudioProcessor::handleVstHostCallbackAvailable (std::function<VstHostCallbackType>&& callback)
{
    vst2Host = std::move (callback);
}

// The VST2 wrapper defers these calls to an updater of its own, which a close
// only cancels after it has let go of the message thread: an update due then
// runs on into a host that has dropped the plug-in (a crashed host, seen with a
// restore just before the close). Called from a message of ours instead, the
// call is over before a close can start, and our messages die with us.
void QuorvaneAudioProcessor::tellHost (const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (! vst2Host)
    {
        updateHostDisplay (details);
        return;
    }

    const auto calls = (details.parameterInfoChanged || details.programChanged ? updateDisplayCall : 0)
                       | (details.latencyChanged ? ioChangedCall : 0);
    if (calls != 0 && vst2HostCalls.fetch_or (calls) == 0)
        postToMessageThread (*this, [] (QuorvaneAudioProcessor& p) { p.callVst2Host(); });
}

void QuorvaneAudioProcessor::callVst2Host()
{
    // The VST2 host opcodes, in the wrapper's order.
    constexpr juce::int32 updateDisplay = 42, ioChanged = 13;
    const auto calls = vst2HostCalls.exchange (0);
    if ((calls & updateDisplayCall) != 0)
        vst2Host (updateDisplay, 0, 0, nullptr, 0.0f);
    if ((calls & ioChangedCall) != 0)
        vst2Host (ioChanged, 0, 0, nullptr, 0.0f);
}

void QuorvaneAudioProcessor::announcePresetLoaded()
{
    if (isMessageThreadHere())
    {
        callListeners ([this] (Listener& l) { l.presetLoaded (*this); });
        return;
    }

    // A load on a thread that holds the message manager's lock: the views
    // rebind when the message thread is theirs again.
    juce::MessageManager::callAsync ([self = juce::WeakReference<QuorvaneAudioProcessor> (this)]
                                     {
                                         if (auto* processor = self.get())
                                             processor->callListeners ([processor] (Listener& l) { l.presetLoaded (*processor); });
                                     });
}

void QuorvaneAudioProcessor::loadPreset (int index)
{
    if (! mayChangeModelHere())
        return postToMessageThread (*this, [index] (QuorvaneAudioProcessor& p) { p.loadPreset (index); });

    juce::String error;
    const auto program = presets.getPresetXml (index, &error);
    if (program == nullptr)
    {
        if (error.isNotEmpty())
        {
            LogFile::getInstance();
            juce::Logger::writeToLog ("preset " + juce::String (index) + " not loaded: " + error);
        }
        return;
    }

    model.currentPresetTree.setProperty (StateIds::currentPresetNum(), index, nullptr);
    applyPreset (*program, presets.getPresetName (index), true);
}

void QuorvaneAudioProcessor::loadAdjacentPreset (bool next)
{
    if (! mayChangeModelHere())
        return postToMessageThread (*this, [next] (QuorvaneAudioProcessor& p) { p.loadAdjacentPreset (next); });

    int count = 0;
    {
        const juce::ScopedLock lock (presets.mutex);
        PresetsManager::countPresets (presets.presetTree, count);
    }
    if (count <= 0)
        return;

    const auto current = model.currentPresetTree.hasProperty (StateIds::currentPresetNum())
                             ? (int) model.currentPresetTree[StateIds::currentPresetNum()]
                             : -1;
    const auto index = next ? (current + 1 < count ? current + 1 : 0)
                            : (current - 1 < 0 ? count - 1 : current - 1);
    loadPreset (juce::jlimit (0, count - 1, index));
}

bool QuorvaneAudioProcessor::loadPresetFile (const juce::String& path)
{
    LogFile::getInstance();
    juce::Logger::writeToLog ("attempting to load preset: " + path);

    juce::String error;
    const auto program = PresetsManager::readProgramFile (juce::File (path), error);
    if (program == nullptr)
    {
        juce::Logger::writeToLog ("preset not loaded: " + error);
        return false;
    }

    applyPreset (*program, PresetsManager::getPresetNameForPath (path), true);
    return true;
}

void QuorvaneAudioProcessor::presetListChanged (PresetsManager&)
{
    tellHost (juce::AudioProcessorListener::ChangeDetails::getDefaultFlags());
    callListeners ([this] (Listener& l) { l.presetListChanged (*this); });
}

void QuorvaneAudioProcessor::addKeyboardNoteOn (int noteNumber, float velocity)
{
    const auto velocityByte = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    const auto message = juce::MidiMessage::noteOn (1, (noteNumber % 128 + 128) % 128, velocityByte);
    keyboardRelay->collectNote (message);
}

void QuorvaneAudioProcessor::addKeyboardNoteOff (int noteNumber)
{
    const auto message = juce::MidiMessage::noteOff (1, (noteNumber % 128 + 128) % 128, (juce::uint8) 0);
    keyboardRelay->collectNote (message);
}

void QuorvaneAudioProcessor::loadHostedPlugin (const juce::PluginDescription* description, bool async,
                                               const void* stateData, int stateSize)
{
    if (! mayChangeModelHere())
    {
        // Copies: the caller's description and bytes are gone by the time it runs.
        auto copy = description != nullptr ? std::make_shared<juce::PluginDescription> (*description) : nullptr;
        auto state = std::make_shared<juce::MemoryBlock> (stateData, stateData != nullptr ? (size_t) juce::jmax (0, stateSize) : 0);
        return postToMessageThread (*this, [copy, async, state] (QuorvaneAudioProcessor& p)
                                    { p.loadHostedPlugin (copy.get(), async, state->getData(), (int) state->getSize()); });
    }

    const auto wasSuspended = isSuspended();
    suspendProcessing (true);
    const juce::ScopeGuard restoreSuspension { [&] { suspendProcessing (wasSuspended); } };

    try
    {
        if (description == nullptr)
        {
            if (const auto current = hosted.get())
                current->instance->removeListener (this);
            replaceHostedPlugin (nullptr);
            return;
        }

        if (async)
        {
            auto state = std::make_shared<juce::MemoryBlock> (stateData, stateData != nullptr ? (size_t) juce::jmax (0, stateSize) : 0);
            settings->formatManager.createPluginInstanceAsync (
                *description, sampleRate, blockSize,
                [self = juce::WeakReference<QuorvaneAudioProcessor> (this), state] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                                    const juce::String& error)
                {
                    // The processor may be gone by the time the instrument is ready.
                    if (auto* processor = self.get())
                        processor->hostedPluginCreated (std::move (instance), error, state->getData(), (int) state->getSize());
                });
            return;
        }

        juce::String error;
        auto instance = HostedInstrumentHost::createInstance (settings->formatManager, *description, sampleRate, blockSize, error);
        hostedPluginCreated (std::move (instance), error, stateData, stateSize);
    }
    catch (...)
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("ERROR: Plugin failed to instantiate: " + description->fileOrIdentifier);
    }
}

void QuorvaneAudioProcessor::hostedPluginCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                  const juce::String& error, const void* stateData, int stateSize)
{
    const auto wasSuspended = isSuspended();
    suspendProcessing (true);
    const juce::ScopeGuard restoreSuspension { [&] { suspendProcessing (wasSuspended); } };
    // The host's wrapper skips our blocks while suspended, so the block after
    // this one cannot see the suspension itself.
    road->endEngineNotesAtNextBlock();

    try
    {
        if (error.isNotEmpty() || instance == nullptr)
        {
            LogFile::getInstance();
            juce::Logger::writeToLog ("PLUGIN ERROR: " + error);
            return;
        }

        const AudioPluginWrapper::Ptr wrapper (new AudioPluginWrapper (std::move (instance)));
        auto& instrument = *wrapper->instance;
        instrument.disableNonMainBuses();
        instrument.setRateAndBufferSizeDetails (96000.0, 1024);
        if (sampleRate > 0.0)
            instrument.prepareToPlay (sampleRate, blockSize);
        hosted.prepare (*wrapper, blockSize);
        instrument.addListener (this);

        if (stateSize != 0 && stateData != nullptr)
            instrument.setStateInformation (stateData, stateSize);

        tellHost (juce::AudioProcessorListener::ChangeDetails::getDefaultFlags());
        if (stateCopy != nullptr)
            stateCopy->update();

        // The previous instrument stops reporting only now: a failed creation
        // leaves it hosted and still mirrored into the proxies.
        if (hosted.get() != wrapper)
        {
            if (const auto previous = hosted.get())
                previous->instance->removeListener (this);
            replaceHostedPlugin (wrapper); // releases the previous one on the message thread
        }
    }
    catch (...)
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("ERROR: Plugin failed to instanciate (async)");
    }
}

juce::AudioProcessorEditor* QuorvaneAudioProcessor::createHostedPluginEditor()
{
    const auto wrapper = hosted.get();
    if (wrapper == nullptr)
        return nullptr;

    auto& instrument = *wrapper->instance;
    juce::AudioProcessorEditor* editor = instrument.hasEditor() ? instrument.createEditor() : nullptr;
    if (editor == nullptr && ! instrument.hasEditor())
        editor = new juce::GenericAudioProcessorEditor (instrument);

    if (editor != nullptr && wrapper->windowPos.isNotEmpty())
        editor->getProperties().set ("windowPos", wrapper->windowPos);
    return editor;
}

AudioPluginWrapper::Ptr QuorvaneAudioProcessor::getHostedPlugin() const
{
    return hosted.get();
}

void QuorvaneAudioProcessor::replaceHostedPlugin (AudioPluginWrapper::Ptr wrapper)
{
    road->endEngineNotesAtNextBlock(); // called while suspended, as hostedPluginCreated is
    if (! hosted.exchange (wrapper))
        return; // nothing changed

    // wrapper now holds the previous instrument. The listeners (a window that
    // shows its editor) let go first, then it is released on the message
    // thread once no block renders it; a replacement elsewhere sends it there.
    if (isMessageThreadHere())
    {
        callListeners ([this] (Listener& l) { l.hostedPluginChanged (*this); });
        hosted.release (std::move (wrapper));
        return;
    }

    auto notify = [self = juce::WeakReference<QuorvaneAudioProcessor> (this), previous = std::move (wrapper)]() mutable
    {
        if (auto* processor = self.get())
        {
            processor->callListeners ([processor] (Listener& l) { l.hostedPluginChanged (*processor); });
            processor->hosted.release (std::move (previous));
        }
        previous = nullptr; // no processor, so no block either
    };
    juce::MessageManager::callAsync (std::move (notify));
}

// Message thread: a proxy changed elsewhere reaches the instrument at its next
// block instead (HostedInstrumentHost::render).
void QuorvaneAudioProcessor::hostedParameterChanged (DataModel&, int index, float value)
{
    const auto wrapper = getHostedPlugin();
    if (wrapper == nullptr)
        return;

    const auto& parameters = wrapper->instance->getParameters();
    if (juce::isPositiveAndBelow (index, parameters.size()))
        parameters[index]->setValue (value);
}

// The instrument's reports come on any thread, the audio thread included:
// they compare the instrument with the hosted one and take no reference.
void QuorvaneAudioProcessor::audioProcessorParameterChanged (juce::AudioProcessor* instrument, int index, float value)
{
    if (! hosted.isHosting (instrument))
        return;

    if (stateCopy != nullptr)
        stateCopy->markChanged(); // its part of the copy is taken again soon
    if (auto* proxy = hosted.findProxy (index))
        proxy->setValueNotifyingHost (value);
}

void QuorvaneAudioProcessor::audioProcessorChanged (juce::AudioProcessor* instrument, const juce::AudioProcessorListener::ChangeDetails&)
{
    if (! hosted.isHosting (instrument))
        return;

    // 260 proxies notify the host: the message thread's work.
    if (! mayChangeModelHere())
        return hosted.mirrorAllParametersLater();

    if (const auto wrapper = getHostedPlugin())
        hosted.mirrorAllParameters (*wrapper->instance);
}

void QuorvaneAudioProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* instrument, int index)
{
    if (! hosted.isHosting (instrument))
        return;

    if (auto* proxy = hosted.findProxy (index))
    {
        proxy->beginChangeGesture();
        // A toggle has no drag: its gesture ends where it begins. Hosted
        // parameters never call themselves boolean (the formats only carry a
        // step count), so two steps count as a toggle too.
        const auto& parameters = instrument->getParameters();
        if (juce::isPositiveAndBelow (index, parameters.size()))
            if (const auto* parameter = parameters[index];
                parameter->isBoolean() || (parameter->isDiscrete() && parameter->getNumSteps() == 2))
                proxy->endChangeGesture();
    }
}

void QuorvaneAudioProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* instrument, int index)
{
    if (! hosted.isHosting (instrument))
        return;

    if (auto* proxy = hosted.findProxy (index))
        proxy->endChangeGesture();
}

void QuorvaneAudioProcessor::resetCurrentChords()
{
    for (auto* generator : chordGenerators)
        generator->selectChord (0, true);
}

void QuorvaneAudioProcessor::setKeyMapping (int key, int mappedKey)
{
    if (! chordGenerators.isEmpty() && chordGenerators.getFirst()->setKeyMapping (key, mappedKey))
        triggerChordLabels();
}

void QuorvaneAudioProcessor::applyChordType (int group, int pitchClass, int chordType)
{
    if (! juce::isPositiveAndBelow (group, chordGenerators.size()))
        return;

    const auto& shape = getChordShapeSteps (chordType);
    const auto whiteIndex = (getWhiteKeyIndex (pitchClass) + model.getWhiteKeyOffset()) % 7;
    const auto p = getMajorScaleSemitone (whiteIndex);

    for (int slot = 0; slot < juce::jmin (shape.size(), (int) ChordToneDegrees.size()); ++slot)
        model.setParameterValue (shape[slot], ParameterIds::chordStepActive (group, p, ChordToneDegrees[(size_t) slot]));

    // The editor shows the changed chord.
    currentChordKeyChanged (chordGenerators[group], chordState->getCurrentChordKey());
}

// The black keys that select a preset light up in the editor: the chosen
// preset's key on, the others of its family off (-1: the preset has no key).
void QuorvaneAudioProcessor::announcePresetKeys (const std::vector<int>& presetKeys, int preset)
{
    const auto selected = juce::isPositiveAndBelow (preset, (int) presetKeys.size()) ? presetKeys[(size_t) preset] : -1;
    for (int g = 0; g < chordGenerators.size(); ++g)
        callListeners ([this, g, selected] (Listener& l) { l.chordKeyOn (*this, g, selected); });
    for (int g = 0; g < chordGenerators.size(); ++g)
        for (const auto key : presetKeys)
            if (key >= 0 && key != selected)
                callListeners ([this, g, key] (Listener& l) { l.chordKeyOff (*this, g, key); });
}

void QuorvaneAudioProcessor::scalePresetChanged (DataModel&, int preset)
{
    announcePresetKeys ({ -1, 1, 6, 10 }, preset);
}

void QuorvaneAudioProcessor::keyPresetChanged (DataModel&, int preset)
{
    announcePresetKeys ({ -1, 3, 8 }, preset);
}

void QuorvaneAudioProcessor::chordGroupPresetChanged (DataModel&, int preset)
{
    announcePresetKeys ({ -1, 1, 3, 6, 8, 10 }, preset);
}

void QuorvaneAudioProcessor::keyMappingChanged (DataModel&, int key, int mappedKey)
{
    setKeyMapping (key, mappedKey);
}

void QuorvaneAudioProcessor::parameterValueChanged (DataModel&, const juce::Identifier& id)
{
    if (id != ParameterIds::chordProgression() || model.loadingProgram || model.isTakingOverSharedState()
        || model.isMirroringAppliedChanges())
        return;

    // The seven white chord keys, counted from the key's tonic, play the
    // progression's degrees in order (derived with the engines' values).
    model.getEngineValues().request (ModelEngineValues::Derivation::progression);
    model.deriveEngineValues();
    if (! chordGenerators.isEmpty())
        chordGenerators.getFirst()->requestChordRebuild();
    triggerChordLabels();
}

void QuorvaneAudioProcessor::settingsChanged (Settings&)
{
    copyBlackKeyPreferences();
    triggerChordLabels(); // the key-shifter preferences change the chord labels
}

void QuorvaneAudioProcessor::copyBlackKeyPreferences()
{
    model.keyShifterToggle = settings->isKeyShifterToggle();
    model.blackKeysSelectChordGroups = settings->doBlackKeysSelectChordGroups();
}

void QuorvaneAudioProcessor::refreshChordKeyLabels()
{
    triggerChordLabels();
}

void QuorvaneAudioProcessor::triggerChordLabels()
{
    for (auto* generator : chordGenerators)
        generator->getLabelUpdater().trigger();
}

// The chord is built again where it is played, for the key its notes were
// triggered with: a key read here may be one the audio has replaced since.
void QuorvaneAudioProcessor::rebuildCurrentChords()
{
    for (auto* generator : chordGenerators)
        generator->requestChordRebuild();
    triggerChordLabels();
}

void QuorvaneAudioProcessor::scaleChanged (DataModel&, int)
{
    if (! chordGenerators.isEmpty())
        chordGenerators.getFirst()->requestChordRebuild();
    triggerChordLabels();
}

void QuorvaneAudioProcessor::keyChanged (DataModel&)
{
    rebuildCurrentChords();
}

void QuorvaneAudioProcessor::mappingChanged (DataModel&)
{
    rebuildCurrentChords();
}

void QuorvaneAudioProcessor::chordGroupChanged (DataModel&)
{
    const auto preset = juce::jlimit (0, ParameterIds::numChordGroups - 1,
                                      juce::roundToInt (model.state.getRawParameterValue (ParameterIds::chordGroupPreset().toString())->load()));
    const auto group = juce::roundToInt (model.state.getRawParameterValue (ParameterIds::chordGroup (preset).toString())->load());
    for (auto* generator : chordGenerators)
        generator->applyChordGroup (group);
    triggerChordLabels();
}

void QuorvaneAudioProcessor::chordStepsChanged (DataModel&)
{
    triggerChordLabels();
}

void QuorvaneAudioProcessor::programLoaded (DataModel&)
{
    if (! chordGenerators.isEmpty())
        chordGenerators.getFirst()->getStepPatterns().setPatterns (model.getCgPatterns());
    if (! melodyLocks.isEmpty())
        melodyLocks.getFirst()->getStepPatterns().setPatterns (model.getMlPatterns());
    triggerChordLabels();
}

void QuorvaneAudioProcessor::currentChordKeyChanged (ChordGenerator*, int chordKey)
{
    callListeners ([this, chordKey] (Listener& l) { l.currentChordKeyChanged (*this, chordKey); });

    // The melody keys' labels name the notes of the new chord.
    for (auto* lock : melodyLocks)
        lock->getLabelUpdater().trigger();
}

// The keys the engines played, delivered on the message thread.
void QuorvaneAudioProcessor::triggerNoteOn (ChordGenerator* source, int note)
{
    const auto group = source->getIndex();
    callListeners ([this, group, note] (Listener& l) { l.chordKeyOn (*this, group, note); });
}

void QuorvaneAudioProcessor::triggerNoteOff (ChordGenerator* source, int note)
{
    const auto group = source->getIndex();
    callListeners ([this, group, note] (Listener& l) { l.chordKeyOff (*this, group, note); });
}

void QuorvaneAudioProcessor::chordNamesChanged (ChordGenerator*, int index, const juce::StringArray& names)
{
    callListeners ([this, index, &names] (Listener& l) { l.chordKeyLabelsChanged (*this, index, names); });
}

void QuorvaneAudioProcessor::keyLabelsChanged (MelodyLock*, int index, const juce::StringArray& labels)
{
    callListeners ([this, index, &labels] (Listener& l) { l.melodyKeyLabelsChanged (*this, index, labels); });
}

void QuorvaneAudioProcessor::melodyNoteOn (MelodyLock* source, int note)
{
    const auto group = source->getIndex();
    callListeners ([this, group, note] (Listener& l) { l.melodyKeyOn (*this, group, note); });
}

void QuorvaneAudioProcessor::melodyNoteOff (MelodyLock* source, int note)
{
    const auto group = source->getIndex();
    callListeners ([this, group, note] (Listener& l) { l.melodyKeyOff (*this, group, note); });
}

bool QuorvaneAudioProcessor::isChordTone (int pitchClass)
{
    if (chordGenerators.isEmpty() || melodyLocks.isEmpty() || ! juce::isPositiveAndBelow (pitchClass, 12))
        return false;

    const auto mode = (int) model.findRawValue (ParameterIds::mapping())->load();
    if (mode != 4 && isBlackKey (pitchClass))
        return false;

    auto& generator = *chordGenerators.getFirst();
    const auto notes = chordState->getChordNotes();
    const auto first = notes.isEmpty() ? 0 : notes.getFirst();
    const auto n = melodyLocks.getFirst()->mapInputNote (getWhiteKeyIndex (pitchClass), first / 12, pitchClass);
    const auto chordKey = chordState->getCurrentChordKey();
    const auto active = [&] (int tone) { return ! ChordGenerator::isChordStepInactive (model, generator.getIndex(), chordKey, tone); };

    for (const auto tone : generator.findChordNotesWithPitchClass (n, true))
    {
        if (mode != 4)
        {
            if ((tone == 1 || tone == 7) && (active (1) || active (7)))
                return true;
            if ((tone == 3 || tone == 8) && (active (3) || active (8)))
                return true;
            if ((tone == 5 || tone == 9) && (active (5) || active (9)))
                return true;
        }
        if (active (tone))
            return true;
    }
    return false;
}
void QuorvaneAudioProcessor::keyMappingChanged (ChordGenerator*, int, int) {}

double QuorvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuorvaneAudioProcessor::acceptsMidi() const { return true; }
bool QuorvaneAudioProcessor::producesMidi() const { return true; }

juce::AudioProcessorEditor* QuorvaneAudioProcessor::createEditor()
{
    return new QuorvaneAudioProcessorEditor (*this);
}

bool QuorvaneAudioProcessor::hasEditor() const { return true; }

// Presets are the plug-in's own business; hosts see one program. It is named
// "Quorvane" rather than "": validators refuse an empty program name.
int QuorvaneAudioProcessor::getNumPrograms() { return 1; }
int QuorvaneAudioProcessor::getCurrentProgram() { return 0; }
void QuorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorvaneAudioProcessor::getProgramName (int) { return "Quorvane"; }
void QuorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

// The blob: N as a 32-bit little-endian length, N bytes of binary XML
// ("state" with "program" and, when an instrument is hosted, "plugin" with its
// "PLUGIN" description), then the instrument's own state bytes.
// The model's trees and the instrument change on the message thread only, and
// a host may call here while its own lock keeps the message thread waiting:
// elsewhere the state's copy serves, and a restore waits in it.
void QuorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto start = destData.getSize();
    if (mayChangeModelHere())
    {
        applyPendingState (0);
        stateCopy->update();
    }

    if (! stateCopy->readPending (destData))
        stateCopy->write (destData);

    LogFile::getInstance();
    juce::Logger::writeToLog ("< GET STATE " + describeBlob (destData, start));
}

StateCopy::Hosted QuorvaneAudioProcessor::captureHostedState() const
{
    StateCopy::Hosted part;
    if (const auto wrapper = getHostedPlugin())
    {
        juce::PluginDescription description;
        wrapper->instance->fillInPluginDescription (description);
        part.description = description.createXml();
        wrapper->instance->getStateInformation (part.state);
    }
    return part;
}

void QuorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 4)
        return;

    // Nothing at all is restored from a blob that does not read. Off the
    // message thread it is read from a copy, which that thread applies later.
    const auto here = mayChangeModelHere();
    auto read = std::make_shared<ReadRestore>();
    if (! here)
        read->bytes.replaceAll (data, (size_t) sizeInBytes);
    read->blob = StateBlob::read (here ? data : read->bytes.getData(), sizeInBytes);
    const auto& blob = read->blob;
    if (! blob.isReadable())
    {
        LogFile::getInstance();
        juce::Logger::writeToLog ("> SET STATE ignored: unreadable state of " + juce::String (sizeInBytes) + " bytes");
        return;
    }

    if (here)
    {
        stateCopy->dropPending(); // this restore comes after it
        restoreState (blob, sizeInBytes, DataModel::ProgramValues::replace);
        stateCopy->update();
        return;
    }

    // Applied where the model lives; a save meanwhile returns these bytes,
    // and the parameters read back the restored values at once.
    const auto number = stateCopy->setPending (data, (size_t) sizeInBytes);
    if (const auto parameters = programParametersOf (blob); parameters.isValid())
        model.setProgramValues (parameters);
    stateCopy->pendingValuesSet (number);
    read->number = number;
    {
        const juce::SpinLock::ScopedLockType held (readRestoreLock);
        std::swap (readRestore, read);
    }
    postToMessageThread (*this, [number] (QuorvaneAudioProcessor& p) { p.applyPendingState (number); });
}

void QuorvaneAudioProcessor::applyPendingState (juce::uint64 number)
{
    juce::MemoryBlock bytes;
    juce::uint64 taken = 0;
    if (! stateCopy->takePending (number, bytes, taken))
        return; // applied already, or a later restore's own call comes

    std::shared_ptr<ReadRestore> read;
    {
        const juce::SpinLock::ScopedLockType held (readRestoreLock);
        if (readRestore != nullptr && readRestore->number == taken)
            read = std::exchange (readRestore, nullptr);
    }
    StateBlob::Contents readHere;
    if (read == nullptr)
        readHere = StateBlob::read (bytes.getData(), (int) bytes.getSize());
    const auto& blob = read != nullptr ? read->blob : readHere;

    // Its values were set where it arrived, and the host may have set some
    // since: those stay.
    if (blob.isReadable())
        restoreState (blob, (int) bytes.getSize(), DataModel::ProgramValues::keep);
    stateCopy->finishPending (taken);
}

void QuorvaneAudioProcessor::restoreState (const StateBlob::Contents& blob, int sizeInBytes, DataModel::ProgramValues values)
{
    // The blob's "state" as a tree (our own plain text) or as the framework's element.
    const auto* root = blob.state.get();
    const auto programTree = root == nullptr ? ProgramXml::getChildByName (blob.tree, StateIds::program()) : juce::ValueTree();
    const auto* programXml = root != nullptr ? root->getChildByName (StateIds::program()) : nullptr;

    auto programRestored = false;
    if (programTree.isValid() || programXml != nullptr)
    {
        releaseHeldNotes();
        const auto loaded = programXml != nullptr ? model.loadProgramXml (*programXml, true, values)
                                                  : model.loadProgram (programTree, true, values);
        if (loaded.failed())
        {
            LogFile::getInstance();
            juce::Logger::writeToLog ("> SET STATE program not loaded: " + loaded.getErrorMessage());
        }
        else
        {
            programRestored = true;
        }
    }

    const auto descriptionXml = blob.getPluginDescription();
    {
        juce::PluginDescription description;
        if (descriptionXml != nullptr && description.loadFromXml (*descriptionXml))
        {
            loadHostedPlugin (&description, false, blob.instrumentState, blob.instrumentStateSize);

            if (blob.instrumentStateSize != 0)
            {
                LogFile::getInstance();
                juce::Logger::writeToLog ("> SET STATE size=" + juce::String (sizeInBytes) + " dataSize=" + juce::String (blob.xmlSize)
                                          + " plugSize=" + juce::String (blob.instrumentStateSize));
            }
        }
    }

    // Values changed, names did not (a hosted instrument's load announces its
    // own): asking the wrapper to re-read every parameter's name costs more
    // than the rest of the restore's own work. Latency stays in, as before:
    // a VST2 host hears of a load by its I/O-changed call.
    tellHost (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true).withLatencyChanged (true));
    if (programRestored)
        announcePresetLoaded(); // the views rebind to the restored trees
}

bool QuorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A wrapper asks about each channel count up to 64 for each bus while the
    // instance is made: the two sets are made once, and wider ones fail first.
    static const auto mono = juce::AudioChannelSet::mono();
    static const auto stereo = juce::AudioChannelSet::stereo();
    const auto& main = layouts.getMainOutputChannelSet();
    return main.size() <= 2 && (main == mono || main == stereo);
}

const juce::String QuorvaneAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String QuorvaneAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaneAudioProcessor();
}
