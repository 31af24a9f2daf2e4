// Any bytes as the settings file: read by a new Settings, which writes it back
// when it goes.
#include "tests/fuzz/FuzzSupport.h"

#include "core/ApplicationDataFolder.h"
#include "core/Settings.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = getApplicationDataFolder().getChildFile ("Quorvane.settings");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    Settings settings;
    settings.getHideTooltips().getValue();
    settings.getKeyShifterFormat().setValue (true);
    settings.getPreference ("Colours", "trackColour0", "fff73838").getValue();
    return 0;
}
