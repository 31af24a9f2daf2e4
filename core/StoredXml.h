#pragma once

#include <juce_core/juce_core.h>

/** Checks on XML text read back from disk or from a host (state blobs,
    program files, the settings file) before the framework's XML reader sees
    it. That reader never returns from some inputs no file of ours contains:
    bytes that are not UTF-8, and a processing instruction ("<?...?>") inside
    an element's content. Nor does it survive elements nested many thousand
    deep (it recurses per level), so nesting is limited to `maxDepth`, far
    beyond any file of ours. Any thread; no allocation. */
namespace StoredXml
{
constexpr int maxDepth = 256;

bool isSafeToParse (const char* text, size_t numBytes) noexcept;
bool isSafeToParse (const juce::MemoryBlock& bytes) noexcept;
} // namespace StoredXml
