// JUCE's VST2 code includes this path; the declarations come from Debian's
// fst-dev, an independently written SDK with the VST2 ABI.
//
// fst-dev declares the speaker arrangement with a flexible array, but the ABI
// (and JUCE's VSTCommon.h, which allocates max (8, n) - 8 extra slots) assumes
// eight speakers inside the struct. Left flexible, hosting a VST2 overflows
// the heap, so the fst name is moved aside and the eight-slot layout declared.
#pragma once

#ifndef FST2VST
 #define FST2VST 1
#endif
// fst marks what it has not yet documented as deprecated; that says nothing
// about our code.
#define FST_DONT_DEPRECATE_UNKNOWN 1

#define VstSpeakerArrangement QuorvaneFstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

typedef struct QuorvaneVstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;
