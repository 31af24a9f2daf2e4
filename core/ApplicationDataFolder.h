#pragma once

#include <juce_core/juce_core.h>

/** The plug-in's own folder: the user's application-data folder plus
    "Quorvane". Holds the log, the settings file, the scanner program and the
    plug-in list's crash file. */
juce::File getApplicationDataFolder();
