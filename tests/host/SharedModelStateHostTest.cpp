#include "tests/host/HostFixture.h"

#include <map>

// Several instances of one format in one host process keep their harmonic
// settings in step through the record they share.
class SharedModelStateHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    using Values = std::map<juce::String, float>; // plain values by host name

    static constexpr int deadlineMilliseconds = 20000;

    // Host names and ranges' ends of the settings the instances share, and of
    // what C changes: the first "CG Chord Note Accidental 3" is key 0's.
    static float endOf (const juce::String& name)
    {
        static const std::map<juce::String, float> ends { { "Key", 11.0f }, { "Scale", 34.0f }, { "Chord Progression", 43.0f },
                                                          { "Chord Group Preset 1", 34.0f }, { "Mapping", 4.0f },
                                                          { "CG Chord Note Accidental 3", 4.0f }, { "Key Preset 3", 11.0f } };
        const auto found = ends.find (name);
        return found != ends.end() ? found->second : 11.0f; // "Key Mapping k"
    }

    static Values sharedValues (TestHost& host)
    {
        Values values;
        juce::StringArray names { "Key", "Scale", "Chord Progression", "CG Chord Note Accidental 3", "Key Preset 3" };
        for (int k = 0; k < 12; ++k)
            names.add ("Key Mapping " + juce::String (k));
        for (const auto& name : names)
            if (auto* parameter = host.findParameter (name))
                values[name] = (float) juce::roundToInt (parameter->getValue() * endOf (name));
        return values;
    }

    static void set (TestHost& host, const juce::String& name, float plain)
    {
        ASSERT_TRUE (host.setParameter (name, plain / endOf (name))) << name;
    }

    // Blocks carry a VST3's changes to it and its reports back; the plug-in's
    // own message thread runs its ticks meanwhile.
    template <typename Condition>
    bool playUntil (const std::vector<TestHost*>& hosts, Condition&& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + deadlineMilliseconds;
        for (;;)
        {
            for (auto* host : hosts)
                host->play ({}, 512);
            if (condition())
                return true;
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }
};

// A is set to D Major with G mapped to A after a progression, B beside it.
// C is inserted later, and its host changes a chord group, the melody
// mapping, a key mapping and a chord step at once, before C's first tick.
TEST_P (SharedModelStateHost, LateInstanceThatChangesAtOnceKeepsWhatIsShared)
{
    auto a = loadQuorvane (GetParam());
    auto b = loadQuorvane (GetParam());
    ASSERT_TRUE (a != nullptr && b != nullptr);
    set (*a, "Chord Progression", 12);
    set (*a, "Key", 2);
    set (*a, "Scale", 0);
    a->play ({}, 512);
    ASSERT_TRUE (playUntil ({ a.get(), b.get() }, [&] { return sharedValues (*b) == sharedValues (*a) && sharedValues (*a)["Key"] == 2; }));
    set (*a, "Key Mapping 7", 9);
    ASSERT_TRUE (playUntil ({ a.get(), b.get() }, [&] { return sharedValues (*b) == sharedValues (*a) && sharedValues (*a)["Key Mapping 7"] == 9; }));
    auto expected = sharedValues (*a);
    ASSERT_EQ (expected["Scale"], 0.0f);
    ASSERT_EQ (expected["Chord Progression"], 12.0f);

    auto c = loadQuorvane (GetParam());
    ASSERT_NE (c, nullptr);
    set (*c, "Chord Group Preset 1", 12);
    set (*c, "Mapping", 2); // no white-key offset, as mode 1
    set (*c, "Key Mapping 4", 5);
    set (*c, "CG Chord Note Accidental 3", 2);
    c->play ({}, 512);

    expected["Key Mapping 4"] = 5;
    expected["CG Chord Note Accidental 3"] = 2;
    const std::vector<TestHost*> all { a.get(), b.get(), c.get() };
    const auto allHold = [&] (const Values& values)
    {
        for (auto* host : all)
            if (sharedValues (*host) != values)
                return false;
        return true;
    };
    EXPECT_TRUE (playUntil (all, [&] { return allHold (expected); }))
        << "A " << ::testing::PrintToString (sharedValues (*a)) << "\nC " << ::testing::PrintToString (sharedValues (*c));

    // Each instance has taken over since: B and C follow A's next change, A follows C's.
    set (*a, "Key Preset 3", 9);
    expected["Key Preset 3"] = 9;
    ASSERT_TRUE (playUntil (all, [&] { return sharedValues (*b)["Key Preset 3"] == 9 && sharedValues (*c)["Key Preset 3"] == 9; }));
    set (*c, "Key Preset 3", 10);
    expected["Key Preset 3"] = 10;
    ASSERT_TRUE (playUntil (all, [&] { return sharedValues (*a)["Key Preset 3"] == 10 && sharedValues (*b)["Key Preset 3"] == 10; }));
    EXPECT_TRUE (playUntil (all, [&] { return allHold (expected); }))
        << "A " << ::testing::PrintToString (sharedValues (*a)) << "\nC " << ::testing::PrintToString (sharedValues (*c));

    // The chord group and the melody mapping stay C's own.
    EXPECT_EQ (juce::roundToInt (a->findParameter ("Chord Group Preset 1")->getValue() * 34.0f), 1);
    EXPECT_EQ (juce::roundToInt (c->findParameter ("Chord Group Preset 1")->getValue() * 34.0f), 12);
}

INSTANTIATE_TEST_SUITE_P (BothFormats, SharedModelStateHost, ::testing::Values (PluginFormat::vst3, PluginFormat::vst2), formatName);
