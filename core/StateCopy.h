#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The saved state as any thread may take it without waiting for the message
    thread: copies of the model's three trees and of the hosted instrument's
    part as the message thread last left them, and a restore that arrived on
    another thread and waits there to be applied.

    A host that calls from a thread of its own may hold a lock of its own that
    the message thread waits for (its editor's idle calls), so a save there
    reads this copy and a restore leaves its bytes here. A save taken before a
    waiting restore is applied returns that restore's bytes, so a host reads
    back what it set. The copy is taken between two of the message thread's
    changes, so what that thread changes together is saved together: at once
    when asked (a load, a restore, a save there) and within
    `captureMilliseconds` of any other change. A parameter set on any other
    thread since the copy (a host's automation, its own UI) is saved with its
    value as it is now. The lock is held only to swap what is kept: neither
    side waits for the other's work.

    While a song plays, parameter values change many times a second and
    nothing else does: the copy then takes only the values, and keeps the
    trees it copied before until one of them changes otherwise; a save puts
    the values into a copy of them. */
class StateCopy : private juce::ValueTree::Listener,
                  private juce::AudioProcessorListener,
                  private juce::Timer
{
public:
    struct Hosted
    {
        std::unique_ptr<juce::XmlElement> description; // null: no instrument
        juce::MemoryBlock state;
    };

    using CaptureHosted = std::function<Hosted()>;
    /** A parameter's raw plain value, as the state keeps it. */
    using RawValueOf = std::function<std::atomic<float>* (const juce::AudioProcessorParameterWithID& parameter)>;

    static constexpr int captureMilliseconds = 50;

    /** Message thread, once every parameter exists. The trees are the model's
        own members: a load that assigns new trees to them keeps this copy
        listening. `rawValueOf` finds the values quicker than the state's
        look-up by text; without it the state's is used. */
    StateCopy (juce::AudioProcessorValueTreeState& state, juce::ValueTree& steps, juce::ValueTree& preset,
               CaptureHosted captureHosted, const RawValueOf& rawValueOf = nullptr);
    ~StateCopy() override;

    /** Message thread: copies the trees and the instrument's part now. */
    void update();

    /** Any thread, the audio thread included: something the copy holds
        changed without a tree telling it (a hosted instrument's own state);
        while an instrument is hosted the copy is taken again within
        `captureMilliseconds`. */
    void markChanged() noexcept { dirty.store (true); }

    /** Any thread: appends the copy as a state blob. False, appending
        nothing, before the first update. */
    bool write (juce::MemoryBlock& destData) const;

    // Restores waiting for the message thread ------------------------------------

    /** Any thread: keeps the bytes of a restore, replacing a waiting one; the
        caller sets its parameter values, calls `pendingValuesSet`, and has
        the message thread apply the rest. Its number, never 0. */
    juce::uint64 setPending (const void* data, size_t size);
    void pendingValuesSet (juce::uint64 number);

    /** Any thread: appends the waiting restore, with the values of the
        parameters set elsewhere since its own were set; false when none waits. */
    bool readPending (juce::MemoryBlock& destData) const;

    /** Message thread: the waiting restore, if it is `number` (0: whichever
        waits), to apply now; it keeps waiting until `finishPending`. */
    bool takePending (juce::uint64 number, juce::MemoryBlock& bytes, juce::uint64& taken) const;

    /** Message thread, once the taken restore is applied: the copy is made
        again and, unless a later restore arrived meanwhile, the restore no
        longer waits. Both in one step, so a save sees one or the other. */
    void finishPending (juce::uint64 taken);

    /** Message thread: a restore applied there replaces a waiting one. */
    void dropPending();

private:
    struct Snapshot
    {
        // Nobody changes these, and a later snapshot may share them. The
        // parameters' values may be older than `values`.
        juce::ValueTree parameters, steps, preset;
        std::vector<int> childOfParameter;        // by parameter index; -1: none
        std::vector<float> values;                // by parameter index, as the copy was taken
        std::vector<juce::uint32> changesCounted; // `changesElsewhere` before the values were read
        Hosted hosted;
    };

    /** `whole`: every tree copied again; else only those changed otherwise
        than in a parameter's value since the last copy. */
    std::shared_ptr<const Snapshot> capture (bool whole);
    // The first child of each parameter's id, by parameter index; -1: none.
    std::vector<int> findChildren (const juce::ValueTree& parameters) const;
    std::vector<juce::uint32> countChanges() const;
    // `parameters` with `captured` values (by parameter index, may be null)
    // and the values set elsewhere since `counted`, where `childOf` finds a
    // parameter's child; shared, unless a value differs.
    juce::ValueTree withValuesSince (juce::ValueTree parameters, const std::vector<float>* captured,
                                     const std::vector<juce::uint32>& counted,
                                     const std::function<int (size_t)>& childOf) const;
    void publish (std::shared_ptr<const Snapshot> snapshot, juce::uint64 finished);
    static void writeBlob (std::unique_ptr<juce::XmlElement> program, const juce::XmlElement* description,
                           const juce::MemoryBlock& instrumentState, juce::MemoryBlock& destData);

    void changed();
    void treesChanged(); // otherwise than in a parameter's value
    void timerCallback() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { treesChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { treesChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { treesChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { treesChanged(); }

    juce::AudioProcessorValueTreeState& state;
    juce::ValueTree& steps;
    juce::ValueTree& preset;
    CaptureHosted captureHosted;
    std::vector<juce::String> ids;               // by parameter index
    std::vector<std::atomic<float>*> rawValues; // by parameter index
    std::unique_ptr<std::atomic<juce::uint32>[]> changesElsewhere; // by parameter index
    std::atomic<bool> dirty { false };
    std::atomic<bool> treesStale { true }; // a tree changed otherwise than in a value since it was copied
    bool hosting = false;
    int ticksSinceCapture = 0;

    mutable juce::CriticalSection lock; // around the swaps below only
    std::shared_ptr<const Snapshot> current;
    juce::MemoryBlock pending;
    juce::uint64 pendingNumber = 0; // 0: no restore waits
    std::vector<juce::uint32> pendingCounted; // once its values are set
    juce::uint64 lastNumber = 0;

    JUCE_DECLARE_NON_COPYABLE (StateCopy)
};
