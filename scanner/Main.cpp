/*
 * Supplies the entry point, from which JUCE creates and runs TorviskApplication.
 */
#include "scanner/TorviskApplication.h"

START_JUCE_APPLICATION (TorviskApplication)
