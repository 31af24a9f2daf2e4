#pragma once

#include "core/BlackKeyShifts.h"
#include "core/DeferredModelChanges.h"
#include "core/MessageThreadClock.h"
#include "core/ModelChangeHandlers.h"
#include "core/ModelEngineValues.h"
#include "core/ParameterLayer.h"
#include "core/ProgramXml.h"
#include "core/RealtimeSafeAsyncFunctionInvoker.h"
#include "core/SharedStateSync.h"
#include "core/TextHash.h"
#include "core/TrackColours.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class ButtonAttachment;         // ui/widgets: the factories are defined beside
class ComboBoxAttachment;       // the attachments, so core/ includes no editor header
class CustomComboBox;
class CustomComboBoxAttachment;
class SliderAttachment;

/** The parameter model of one plug-in instance.

    Owns the value-tree state with the model's 292 host parameters (and,
    after the engines have added theirs, every host parameter of the
    plug-in), the "stepsequencer" and "currentPreset" trees, the
    `ParameterLayer` and this instance's share of the process-wide
    `SharedModelState`. Turns parameter changes into `Listener`
    notifications, keeps accidentals and key mappings consistent with key
    and scale, turns black keys of the chord range into preset shifts and
    melody keys into the choice of the arpeggio preset, and reads and writes
    programs.

    Owned by the processor, created before and destroyed after the engines.
    The layout (`ModelParameterLayout`), the changes waiting for the message
    thread (`DeferredModelChanges`), the shared record (`SharedStateSync`),
    the program element (`ProgramXml`), the track colours (`TrackColours`),
    the engines' values derived where a change arrives (`ModelEngineValues`)
    and the black-key shifts (`BlackKeyShifts`) are classes of their own; the
    model ties them to its parameters.

    Threads: construction, listeners, programs and the 200 ms timer run on the
    message thread. What the engines play never waits for it: a black-key
    shift is applied at its event, and a parameter change that arrives on any
    other thread (host automation inside `process`) derives at once what the
    engines read (the model's engine values: preset targets, key mappings,
    the first generator's accidentals, octaves and steps (a chord group), the
    white-key offsets, and
    a request to build the shared chord again). The message thread follows
    shortly after: it writes those values into the host parameters, runs the
    handlers' shared-record work and notifies, which the audio thread must
    not do. Proxy changes ("plugin-param-") are the
    exception: on the message thread they reach `hostedParameterChanged` at
    once; elsewhere they are only marked (`getProxyChanges`), and the hosted
    instrument's next block applies them to the instance it renders. `handlePresetTriggerNote`,
    `getArpPreset`, `getCurrentScale` and `getCurrentKey` are safe on the
    audio thread. */
class DataModel : public juce::AudioProcessorValueTreeState::Listener, // engines register it on their parameters
                  private MessageThreadClock::Client,
                  private juce::ValueTree::Listener
{
public:
    /** All operations have empty defaults; the first argument is the model. */
    struct Listener
    {
        virtual ~Listener() = default;

        virtual void scaleChanged (DataModel&, int /*currentScale*/) {}
        virtual void scalePresetChanged (DataModel&, int /*preset*/) {}
        virtual void keyChanged (DataModel&) {}
        virtual void keyPresetChanged (DataModel&, int /*preset*/) {}
        virtual void chordGroupChanged (DataModel&) {}
        virtual void chordGroupPresetChanged (DataModel&, int /*preset*/) {}
        virtual void mappingChanged (DataModel&) {}
        virtual void chordStepsChanged (DataModel&) {}
        virtual void programLoaded (DataModel&) {}
        virtual void hostedParameterChanged (DataModel&, int /*index*/, float /*value*/) {}
        virtual void keyMappingChanged (DataModel&, int /*key*/, int /*mappedKey*/) {}
        virtual void parameterValueChanged (DataModel&, const juce::Identifier& /*id*/) {}
    };

    using ValueToText = std::function<juce::String (float value, int maximumLength)>;

    static constexpr int programVersion = ProgramXml::version;
    static constexpr int numModelParameters = 292;

    explicit DataModel (juce::AudioProcessor& processor);
    ~DataModel() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Parameters -------------------------------------------------------------

    /** Creates a parameter with the number text and gives it a layer entry;
        `createParameter` creates one without layer entry. The model keeps
        the identifier with the parameter and its raw value for the look-ups
        below. False, creating nothing, for an id that names a parameter
        already. */
    bool createAndAddParameter (const juce::Identifier& id, const juce::String& hostName,
                                juce::NormalisableRange<float> range, float defaultValue,
                                bool meta, bool automatable);
    bool createParameter (const juce::Identifier& id, const juce::String& hostName,
                          juce::NormalisableRange<float> range, float defaultValue,
                          ValueToText valueToText, bool meta, bool automatable);

    /** Creates the proxy of hosted parameter `index`, with id
        ParameterIds::hostedParameter (index) and no layer entry. The model
        keeps it by index, and by text as it does every parameter, so its id
        is never pooled. False, creating nothing, when it exists already. */
    bool createHostedProxy (int index, const juce::String& id, const juce::String& hostName);

    /** The proxy of hosted parameter `index`, null when it has none. */
    juce::RangedAudioParameter* getHostedProxy (int index) const noexcept;

    /** A parameter and its raw plain value by id: a hashed look-up of the
        ones created above (every parameter of the plug-in is); null when
        there is none. Parameters are created on the message thread while the
        processor is built; afterwards any thread. */
    juce::RangedAudioParameter* findParameter (const juce::Identifier& id) const;
    std::atomic<float>* findRawValue (const juce::Identifier& id) const;
    std::atomic<float>* findRawValue (const juce::String& id) const; // by the id's text, without pooling it
    std::atomic<float>* findRawValue (const juce::AudioProcessorParameterWithID& parameter) const; // by its index first

    /** Message thread. Sets the plain value (clamped to the range) and
        notifies the host; no effect for an id that names no parameter. */
    void setParameterValue (float plainValue, const juce::Identifier& id);

    /** Where an engine reads a parameter: the model's engine value for the
        ids listed above, the parameter's raw value for any other. Message
        thread, while the engines are built. */
    std::atomic<float>* getEngineValue (const juce::Identifier& id);

    /** Raised whenever a change asks for the shared chord to be built again;
        the first chord generator does so before its next block. Any thread. */
    juce::uint32 getChordRebuildCount() const noexcept { return engineValues.getChordRebuildCount(); }

    /** What the engines read of the values a change derives, and the
        requests for those derivations. */
    ModelEngineValues& getEngineValues() noexcept { return engineValues; }

    /** Message thread, after asking for a derivation: the next block derives
        it. While no block runs, or while a program loads or the shared
        record is taken over (whose later values must find it done), it is
        derived here at once and mirrored into the host parameters. */
    void deriveEngineValues();

    /** Message thread: true while it writes into the host parameters what was
        already applied where the change arrived. Listeners then notify but
        derive nothing the engines read: that was done, and the audio may have
        moved on since. */
    bool isMirroringAppliedChanges() const noexcept { return mirroring && juce::MessageManager::existsAndIsCurrentThread(); }

    int getCurrentScale() const noexcept; // any thread
    int getCurrentKey() const noexcept;   // any thread
    /** Any thread, from the layer. Inline: every block reads the melody's. */
    int getArpPreset (int melodyGroup) const noexcept
    {
        if (! juce::isPositiveAndBelow (melodyGroup, ParameterIds::numGroups))
            return 0;
        const auto known = arpPresetEntries[(size_t) melodyGroup].load (std::memory_order_relaxed);
        return layer.getValueAt (known > 0 ? known - 1 : arpPresetEntry (melodyGroup));
    }

    /** What the engines read of the song, any thread; `melodyGroup`'s
        arpeggio preset with it, none (0) for a negative group. Inline: the
        engines ask for it with every chord and melody key. */
    SongView getSong (int melodyGroup = -1) const noexcept
    {
        auto song = engineValues.getSong();
        if (melodyGroup >= 0)
            song.arpPreset = getArpPreset (melodyGroup);
        return song;
    }

    /** The accidentals of all twelve keys for the current scale, derived as
        deriveEngineValues says. */
    void updateChordAccidentals();

    /** Major-scale pitch class of a key shifted by the white-key offset:
        the change since the last update when relative, else the offset. */
    int getDegreePitchClass (int key, bool relative) const;

    juce::String getTrackColour (int index) const;
    void setTrackColour (int index, const juce::String& colour);

    juce::ValueTree getCgPatterns() const;
    juce::ValueTree getMlPatterns() const;

    // Notes --------------------------------------------------------------------

    /** Audio thread, for a note-on (`isNoteOn`, velocity above 0) or note-off
        of `note`. Stream 0: black keys are queued as preset shifts for
        applyQueuedShifts. Stream 1: note-ons choose the arpeggio preset at once. */
    void handlePresetTriggerNote (int stream, int note, bool isNoteOn) noexcept
    {
        // Applied on the audio side once the block's notes are played; the
        // message thread only mirrors it.
        if (stream == 0)
            shifts.queue (note, isNoteOn);
        else if (stream == 1 && isNoteOn)
            queueArpPreset (1, note);
    }

    /** Audio thread, after the engines ran the block: applies its black-key
        shifts to the engines' values, in order. */
    void applyQueuedShifts() noexcept { shifts.applyQueued(); }

    // Programs -----------------------------------------------------------------

    /** Null before the first program load. Preset files leave out
        "currentPreset". */
    std::unique_ptr<juce::XmlElement> createProgramXml (bool forPresetFile);

    /** What a program load does with the program's parameter values:
        `replace` the model's with them, or `keep` the model's, which
        `setProgramValues` set from the same program already (the host may
        have changed some since); the tree's own properties, such as the track
        colours, are taken either way. */
    enum class ProgramValues
    {
        replace,
        keep
    };

    /** Applies a program. Anything that is not a program (another root
        element, a "PARAM" value that is no number) is refused and changes
        nothing. */
    juce::Result loadProgramXml (const juce::XmlElement& program, bool writeSharedState,
                                 ProgramValues values = ProgramValues::replace);
    juce::Result loadProgramXml (const juce::String& programText, bool writeSharedState);

    /** The same for a program as `ValueTree::fromXml` makes it of the
        element (tag names matched ignoring case, as the element's are). Its
        trees become the model's: they are taken out of `program`. */
    juce::Result loadProgram (juce::ValueTree program, bool writeSharedState,
                              ProgramValues values = ProgramValues::replace);

    /** Any thread but the audio thread and the message thread: sets the
        program's parameter values at once, as a host that restores a state
        reads them back straight away. The model handles them as a program
        load does when the message thread applies the program with `keep`. */
    void setProgramValues (const juce::ValueTree& parameters);

    /** Any thread, once, as the processor's last construction step: until
        then the message thread's passes leave the model alone, since the
        engines' constructors are still adding parameters to the tables
        those passes read. Work asked for meanwhile runs at the next pass. */
    void startMessageThreadWork();

    /** Copies this model's shared values into the shared record, whatever
        `syncEnabled` is, and marks it dirty. */
    void writeSharedState();

    /** Applies every value of the shared record that differs from this
        model's, as a model joining the record does: a new instance, once its
        default program is loaded and before it publishes, so that what its
        user changes first starts from what is shared. The 200 ms timer then
        takes over only what other models change. */
    void takeOverAllSharedState();

    const SharedModelState& getSharedState() const noexcept { return sync.getRecord(); }

    /** What a change of each listened-to id means; for tests. */
    const ModelChangeHandlers& getChangeHandlers() const noexcept { return handlers; }

    // Attachments (message thread; the caller owns them and destroys them before the control).

    // Host automation reaches their controls through flags the message thread polls.
    std::unique_ptr<ButtonAttachment> createButtonAttachment (const juce::String& parameterId, juce::Button& button);
    std::unique_ptr<ComboBoxAttachment> createComboBoxAttachment (const juce::String& parameterId, juce::ComboBox& box);
    std::unique_ptr<SliderAttachment> createSliderAttachment (const juce::String& parameterId, juce::Slider& slider);
    std::unique_ptr<CustomComboBoxAttachment> createCustomComboBoxAttachment (const juce::String& parameterId, CustomComboBox& box);

    // State --------------------------------------------------------------------

    juce::AudioProcessorValueTreeState state; // its tree is "parameters", supplied by the first program load
    juce::ValueTree stepSequencerTree;
    juce::ValueTree currentPresetTree;

    // Written from the preferences on the message thread, read by black-key
    // shifts on the audio thread.
    std::atomic<bool> keyShifterToggle { false };           // "Toggle" instead of "Standard" shifts
    std::atomic<bool> blackKeysSelectChordGroups { false }; // black keys choose chord-group presets
    bool syncEnabled = false;                // set by the processor as its last construction step
    bool loadingProgram = false;             // read by listeners to ignore the flood of a load
    std::atomic<bool> forwardHostedParameters { true }; // read where proxies change
    double bpm = 120.0;                      // audio thread: tempo kept across blocks, clamped 1..999

    // Any thread: the pair is published as one value, so a reader never
    // sees the new offset with the old previous one.
    int getWhiteKeyOffset() const noexcept { return engineValues.getWhiteKeyOffset(); }
    int getPreviousWhiteKeyOffset() const noexcept { return engineValues.getPreviousWhiteKeyOffset(); }

    /** True while the model applies what another instance shared, including
        the late announcement of a progression it took over: listeners then
        keep the shared key mappings instead of deriving their own. */
    bool isTakingOverSharedState() const noexcept { return takingOverSharedState; }

    /** The proxies changed off the message thread, marked for the hosted
        instrument's next block (`DeferredModelChanges::takeHosted`). */
    DeferredModelChanges& getProxyChanges() noexcept { return deferred; }

private:
    using ListenerArray = juce::Array<Listener*, juce::CriticalSection>;

    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void clockTicked() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void createParameterLayout();
    void applyProgram (juce::ValueTree preset, juce::ValueTree steps, juce::ValueTree parameters, bool writeSharedState,
                       ProgramValues values);

    void registerChangeHandlers();
    void dispatchParameterChange (ModelChangeHandlers::Kind kind, int index, float newValue);
    void deferParameterChange (ModelChangeHandlers::Kind kind, int index) noexcept;
    void runMessageThreadWork();
    void runDeferredChanges();

    void mirrorShifts();
    void findMirroredValues();
    void holdMirroredValues (const juce::ValueTree& parameters, bool hold);
    void mirrorEngineValues();
    std::atomic<float>* findEngineValue (const juce::String& id) noexcept;

    void handleScaleChange (int index); // -1: all
    void handleChordGroupChange();
    void handleKeyChange (int index);   // -1: all
    void handleMappingChange();
    void queueArpPreset (int melodyLock, int note) noexcept;
    int arpPresetEntry (int melodyGroup) const noexcept;

    void refreshAll();
    void rotateKeyMappings();
    void takeOverSharedState();

    float getRaw (const juce::Identifier& id) const;

    template <typename Callback>
    void callListeners (Callback&& callback);

    juce::ListenerList<Listener, ListenerArray> listeners;

    struct CreatedParameter
    {
        juce::Identifier id; // keeps the pooled name, and so the key, alive
        juce::RangedAudioParameter* parameter;
        std::atomic<float>* rawValue;
    };
    // By the pooled name's address: one pooled name per text in the process.
    std::unordered_map<const void*, CreatedParameter> created;
    // The same by the id's text, for ids read from a tree: pooling a name
    // searches the process's whole pool.
    std::unordered_map<juce::String, const CreatedParameter*, TextHash, TextEqual> createdByText;
    std::vector<const CreatedParameter*> createdInOrder; // by parameter index, as they were added
    // The hosted parameters' proxies by index; their ids stay unpooled until announced.
    std::array<CreatedParameter, ParameterIds::numHostedParameters> hostedProxies {};
    const juce::Identifier& announcedId (const CreatedParameter& entry);
    const CreatedParameter* findCreated (const juce::Identifier& id) const noexcept;
    const CreatedParameter* findCreated (const juce::String& id) const;

    ParameterLayer layer;
    // Each melody group's "ArpPreset" layer entry plus one, found at its
    // first use (the melody locks add the parameter after the model is
    // built): the audio side asks for it with every melody key. 0 until found.
    mutable std::array<std::atomic<int>, ParameterIds::numGroups> arpPresetEntries {};
    SharedStateSync sync; // joins the shared record; bound to the values below by the layout
    TrackColours trackColours;

    std::atomic<bool> refreshAllPending { false };
    bool takingOverSharedState = false;
    int takenOverProgression = -1; // announced by the tree's next flush
    bool updatingAccidentals = false;

    std::atomic<juce::Thread::ThreadID> programValuesThread { nullptr }; // see setProgramValues
    juce::CriticalSection valuesAheadLock;
    juce::StringArray valuesAhead; // ids set by setProgramValues, handled by the next load that keeps them

    DeferredModelChanges deferred; // changes made off the message thread

    // The host parameters that follow the engines' derived values: the key
    // mappings, then each key's accidentals, octaves and steps. Found again
    // only when the processor's count changed (the first chord generator
    // adds the steps after the layout).
    struct MirroredValue
    {
        std::atomic<float>* engineValue;
        const std::atomic<float>* rawValue;
        juce::RangedAudioParameter* parameter;
        bool accidental;
        bool held = false; // a program's own value, applied over what was derived
    };
    std::vector<MirroredValue> mirroredKeyMappings, mirroredSteps;
    int mirroredParameterCount = -1;
    std::atomic<bool> mirrorRequested { false }; // set on any thread by a derivation

    // What the engines read of the values that a change derives where it
    // arrives; the host parameters follow on the message thread.
    ModelEngineValues engineValues;
    ModelChangeHandlers handlers; // after the engine values it points into
    BlackKeyShifts shifts;
    bool mirroring = false;

    RealtimeSafeAsyncFunctionInvoker messageThreadWork;
    std::atomic<bool> built { false }; // see startMessageThreadWork
    // The tree state's timer is a private base of it.
    juce::Timer& frameworkFlush() noexcept { return (juce::Timer&) state; }

    JUCE_DECLARE_NON_COPYABLE (DataModel)
};
