#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>

/** A hash of a text's UTF-8 bytes, for tables keyed by parameter ids read
    from trees: the framework's own hash decodes every character, and a
    restore looks up each of the plug-in's some 600 ids. Any thread; no
    allocation. */
struct TextHash
{
    size_t operator() (const juce::String& text) const noexcept;
};

/** Equality of two texts' UTF-8 bytes, for the same tables: the framework's
    comparison decodes every character of both, and ids share long prefixes. */
struct TextEqual
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept;
};
