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
// fst leaves the pin-property flags at 0, which would make every host read our
// outputs as mono pins and never see the stereo pair; they get their ABI bits.
#define kVstPinIsActive quorvaneFstPinIsActive
#define kVstPinUseSpeaker quorvaneFstPinUseSpeaker
#define kVstPinIsStereo quorvaneFstPinIsStereo
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement
#undef kVstPinIsActive
#undef kVstPinUseSpeaker
#undef kVstPinIsStereo

enum
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

typedef struct QuorvaneVstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;
