#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>

/** The program element: the model's three state trees as one XML element
    ("program" with "currentPreset", "stepsequencer" and "parameters"), and
    the checks and conversion a program goes through before and after it
    replaces the model's trees. The model applies it: these are the parts that
    touch no listener. Any thread; `create` takes the value-tree state's lock
    for its flush and copy only. */
struct ProgramXml
{
    static constexpr int version = 65551; // 1.0.15

    /** Null while the value-tree state has no tree (before the first program
        load). Preset files leave out "currentPreset". */
    static std::unique_ptr<juce::XmlElement> create (juce::AudioProcessorValueTreeState& state,
                                                     const juce::ValueTree& stepSequencer,
                                                     const juce::ValueTree& currentPreset,
                                                     bool forPresetFile);

    /** The same from a copy of the value-tree state's tree; null when it is invalid. */
    static std::unique_ptr<juce::XmlElement> create (const juce::ValueTree& parameters,
                                                     const juce::ValueTree& stepSequencer,
                                                     const juce::ValueTree& currentPreset,
                                                     bool forPresetFile);

    /** Parses program text, refusing what the framework's reader could not
        come back from; null when it is no readable XML. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** Fails for anything that is not a program: another root element, or a
        "PARAM" value that is no decimal number. */
    static juce::Result check (const juce::XmlElement& program);
    static juce::Result check (const juce::ValueTree& program); // as `ValueTree::fromXml` makes it

    /** A tree's type, and its first child of a type, matched as XmlElement
        matches tag names (ignoring case), so that a tree read from a blob
        finds what the element would. */
    static bool hasTagName (const juce::ValueTree& tree, const juce::Identifier& name);
    static juce::ValueTree getChildByName (const juce::ValueTree& tree, const juce::Identifier& name);

    /** The value of a state tree's legacy "cg0GlobalChordType" entry, read as
        a number; nothing when there is none. The model sets "chordGroup0" to
        it, then removes the entry. */
    static std::optional<float> getLegacyChordGroup (const juce::ValueTree& parameters);
    static void removeLegacyChordGroup (juce::ValueTree& parameters);

    /** Optional sign, digits with an optional point, optional exponent. */
    static bool isDecimalNumber (const juce::String& text);
};
