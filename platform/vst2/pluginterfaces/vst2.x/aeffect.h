// JUCE's VST2 code includes this path; the declarations come from Debian's
// fst-dev, an independently written SDK with the VST2 ABI.
#pragma once
#include "aeffectx.h"
