#pragma once

#include <juce_core/juce_core.h>

/** The test host's arguments: COMMAND PLUGIN [options], where an option is
    a word starting with "--", some followed by a value. */
class CommandLine
{
public:
    explicit CommandLine (juce::StringArray arguments);

    /** What `--help` prints, and a bad command line. */
    static const char* usage() noexcept;

    /** Prints `message` to stderr; the exit code of a run that failed (2). */
    static int fail (const juce::String& message);

    const juce::String& command() const noexcept { return words.getReference (0); }
    const juce::String& plugin() const noexcept { return words.getReference (1); }
    bool isComplete() const noexcept { return words.size() >= 2; }

    bool has (const juce::String& option) const { return words.contains (option); }

    /** The word after the first `option`, or `fallback`. */
    juce::String value (const juce::String& option, const juce::String& fallback = {}) const;

    /** The word after each `option`, in order: a repeatable option. */
    juce::StringArray values (const juce::String& option) const;

    /** A file named by `option`, relative to the working folder; none when not given. */
    juce::File file (const juce::String& option) const;

private:
    juce::StringArray words;
};
