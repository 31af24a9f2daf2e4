#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The built-in "default" program, from the embedded text, never changed
    afterwards, so that every instance and every preset list reads the one
    copy instead of parsing the text again. The first call of each getter
    from any thread builds its form (a function-local static, so concurrent
    first calls wait for the one build); later calls only read. Trees are
    made from tables the build writes from the text, with no parse: the
    first tree handed out is made for its caller (nothing to copy for the
    process's first instance); the kept tree is made on the second call. */
class DefaultProgram
{
public:
    /** Parsed as an element on its first call. Null only if the embedded
        text does not parse, which the tests rule out. */
    static const juce::XmlElement* get();

    /** A fresh copy of the program as the tree `ValueTree::fromXml` makes of
        the element; an instance's model takes it over. */
    static juce::ValueTree createTree();

    /** The embedded text itself, as the framework's writer writes the
        element (the tests hold it to that). */
    static const juce::String& getText();
};
