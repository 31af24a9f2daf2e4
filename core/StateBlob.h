#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

/** The bytes a host stores for an instance: N as a 32-bit little-endian
    length, N bytes of the framework's binary XML ("state" with "program" and,
    when an instrument is hosted, "plugin" with its "PLUGIN" description), then
    the hosted instrument's own state bytes. Plain functions of bytes, for any
    thread. */
namespace StateBlob
{
inline constexpr const char* stateTag = "state";
inline constexpr const char* pluginTag = "plugin";
inline constexpr const char* pluginDescriptionTag = "PLUGIN";

void write (const juce::XmlElement& state, const juce::MemoryBlock& instrumentState, juce::MemoryBlock& destData);

/** Holds the "state" element in one of two forms: `tree` when the reader of
    our own plain text took it, else `state`, the framework's parse. Neither:
    the blob is unreadable, restore nothing. */
struct Contents
{
    juce::ValueTree tree;
    std::unique_ptr<juce::XmlElement> state;
    const juce::uint8* instrumentState = nullptr;
    int instrumentStateSize = 0;
    int xmlSize = 0;

    bool isReadable() const noexcept { return tree.isValid() || state != nullptr; }

    /** The "program" as a tree, whichever form read it; invalid when none. */
    juce::ValueTree getProgram() const;

    /** The hosted instrument's "PLUGIN" description; null when none. */
    std::unique_ptr<juce::XmlElement> getPluginDescription() const;
};

/** The stored length is trusted only when it stays inside the blob and the
    XML part decodes. The instrument's bytes point into `data`. */
Contents read (const void* data, int sizeInBytes);
} // namespace StateBlob
