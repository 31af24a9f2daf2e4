#pragma once

#include <juce_core/juce_core.h>

/** The built-in "default" program, parsed from the embedded text once per
    process and never changed afterwards, so that every instance and every
    preset list reads the one parsed copy instead of parsing the text again.
    The first call from any thread parses it (a function-local static, so
    concurrent first calls wait for the one parse); later calls only read. */
class DefaultProgram
{
public:
    /** Null only if the embedded text does not parse, which the tests rule out. */
    static const juce::XmlElement* get();
};
