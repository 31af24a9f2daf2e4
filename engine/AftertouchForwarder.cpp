#include "engine/AftertouchForwarder.h"

#include "engine/MidiAppender.h"

int AftertouchForwarder::findLatestAtOrBefore (const History& history, int samplePosition) noexcept
{
    for (int i = history.size; --i >= 0;)
        if (history.changes[(size_t) i].position <= samplePosition)
            return i;

    return -1;
}

AftertouchForwarder::NoteSet& AftertouchForwarder::changeAt (History& history, int samplePosition,
                                                             const NoteSet& initial) noexcept
{
    auto index = 0;

    while (index < history.size && history.changes[(size_t) index].position < samplePosition)
        ++index;

    if (index < history.size && history.changes[(size_t) index].position == samplePosition)
        return history.changes[(size_t) index].notes;

    if (history.size == maxHistory)
    {
        // Full: the oldest change goes, which only blurs pressure that came
        // before the later ones.
        for (int i = 1; i < history.size; ++i)
            history.changes[(size_t) (i - 1)] = history.changes[(size_t) i];

        --history.size;
        index = juce::jmax (0, index - 1);
    }

    for (int i = history.size; i > index; --i)
        history.changes[(size_t) i] = history.changes[(size_t) (i - 1)];

    ++history.size;
    history.changes[(size_t) index] = { samplePosition, initial };
    return history.changes[(size_t) index].notes;
}

void AftertouchForwarder::mark (NoteMask& mask, int inputNote, bool on) noexcept
{
    auto& word = mask[(size_t) (inputNote / 32)];
    const auto bit = 1u << (inputNote % 32);
    word = on ? (word | bit) : (word & ~bit);
}

void AftertouchForwarder::recordPressure (const juce::MidiMessage& polyPressure, int samplePosition)
{
    const auto note = polyPressure.getNoteNumber();

    if (! juce::isPositiveAndBelow (note, numNotes))
        return;

    auto& list = pressure[(size_t) note];
    mark (withPressure, note, true);
    const auto value = polyPressure.getAfterTouchValue();

    auto index = 0;
    while (index < list.size && list.values[(size_t) index].position < samplePosition)
        ++index;

    if (index < list.size && list.values[(size_t) index].position == samplePosition)
    {
        list.values[(size_t) index].value = value;
        return;
    }

    if (list.size == maxPressure)
    {
        list.values[(size_t) (list.size - 1)] = { juce::jmax (samplePosition, list.values[(size_t) (list.size - 1)].position), value };
        return;
    }

    for (int i = list.size; i > index; --i)
        list.values[(size_t) i] = list.values[(size_t) (i - 1)];

    ++list.size;
    list.values[(size_t) index] = { samplePosition, value };
}

void AftertouchForwarder::recordGenerated (int inputNote, int samplePosition, const SoundingNote& generatedNote)
{
    const auto x = generatedNote.note;

    if (! juce::isPositiveAndBelow (inputNote, numNotes) || ! juce::isPositiveAndBelow (x, numNotes))
        return;

    for (size_t w = 0; w < withHistory.size(); ++w)
    {
        for (auto bits = withHistory[w]; bits != 0;)
        {
            const auto bit = juce::findHighestSetBit (bits);
            bits &= ~(1u << bit);
            auto& history = generated[w * 32 + (size_t) bit];

            const auto latest = juce::jmax (0, findLatestAtOrBefore (history, samplePosition));

            if (history.changes[(size_t) latest].notes.test (x))
            {
                const auto copy = history.changes[(size_t) latest].notes;
                changeAt (history, samplePosition, copy).reset (x);
            }
        }
    }

    // The key keeps what it generated before: a strum's earlier notes still
    // sound, so pressure goes on reaching them.
    auto& own = generated[(size_t) inputNote];
    const auto latest = findLatestAtOrBefore (own, samplePosition);
    const auto before = latest >= 0 ? own.changes[(size_t) latest].notes : NoteSet {};
    changeAt (own, samplePosition, before).set (x);
    mark (withHistory, inputNote, true);
}

void AftertouchForwarder::clearGenerated (int inputNote, int samplePosition)
{
    if (! juce::isPositiveAndBelow (inputNote, numNotes))
        return;

    changeAt (generated[(size_t) inputNote], samplePosition, {}).reset();
    mark (withHistory, inputNote, true);
}

void AftertouchForwarder::process (int outputChannel, juce::MidiBuffer& out)
{
    const auto channel = juce::jlimit (1, 16, outputChannel);
    MidiAppender appender (out);

    // Pressure reaches what its key had generated at the pressure's sample,
    // key by key and value by value, the notes in ascending order.
    for (size_t w = 0; w < withPressure.size(); ++w)
    {
        for (auto keys = withPressure[w] & withHistory[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = w * 32 + (size_t) __builtin_ctz (keys);
            const auto& history = generated[n];
            const auto& list = pressure[n];

            for (int p = 0; p < list.size; ++p)
            {
                const auto& record = list.values[(size_t) p];
                const auto latest = findLatestAtOrBefore (history, record.position);

                if (latest < 0)
                    continue;

                const auto& notes = history.changes[(size_t) latest].notes;

                for (size_t word = 0; word < notes.words.size(); ++word)
                    for (auto bits = notes.words[word]; bits != 0; bits &= bits - 1)
                    {
                        const auto note = (int) (word * 64) + __builtin_ctzll (bits);
                        appender.add (juce::MidiMessage::aftertouchChange (channel, note, record.value & 127),
                                      record.position);
                    }
            }
        }

        for (auto keys = withPressure[w]; keys != 0; keys &= keys - 1)
            pressure[w * 32 + (size_t) __builtin_ctz (keys)].size = 0;

        withPressure[w] = 0;
    }

    // Every history is cut back to what its key holds at the block's end.
    for (size_t w = 0; w < withHistory.size(); ++w)
    {
        for (auto keys = withHistory[w]; keys != 0; keys &= keys - 1)
        {
            const auto n = (int) (w * 32) + __builtin_ctz (keys);
            auto& history = generated[(size_t) n];
            const auto last = history.changes[(size_t) (history.size - 1)].notes;
            history.size = 0;

            if (last.any())
            {
                history.changes[0] = { 0, last };
                history.size = 1;
            }
            mark (withHistory, n, history.size > 0);
        }
    }
}
