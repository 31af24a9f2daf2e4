// JUCE's VST2 code includes this path; the declarations come from Debian's
// fst-dev, an independently written SDK with the VST2 ABI.
//
// fst-dev declares the speaker arrangement with a flexible array, but the ABI
// (and JUCE's VSTCommon.h, which allocates max (8, n) - 8 extra slots) assumes
// eight speakers inside the struct. Left flexible, hosting a VST2 overflows
// the heap, so the fst name is moved aside and the eight-slot layout declared.
//
// fst-dev also numbers what it has not documented with placeholders (100000
// plus its line number). A host sends and expects the ABI's numbers: with the
// placeholders the host's bypass, tail-size and MIDI channel calls fall
// through and our "update display" and "I/O changed" reach no host. Each such
// name is moved aside below and declared again with its ABI number.
#pragma once

#ifndef FST2VST
 // Has to be set before fst.h is included below, where it selects the VST-style names that JUCE's
 // code uses. The guard leaves a definition from the build flags alone.
 #define FST2VST 1
#endif
// fst marks what it has not yet documented as deprecated; that says nothing
// about our code.
#define FST_DONT_DEPRECATE_UNKNOWN 1

// While this macro stands, fst.h declares its own struct under the longer name. The matching
// #undef after the include frees the plain name for the eight-slot struct at the end; without it
// that typedef would expand to the fst name too and clash with it.
#define VstSpeakerArrangement QuorvaneFstFlexibleSpeakerArrangement
// fst leaves the pin-property and automation flags at 0, which would make
// every host read our outputs as mono pins and never see the stereo pair.
#define kVstPinIsActive quorvaneFstPinIsActive
#define kVstPinUseSpeaker quorvaneFstPinUseSpeaker
#define kVstPinIsStereo quorvaneFstPinIsStereo
// A flag of 0 can be neither set nor seen: flags | 0 changes nothing and flags & 0 is false. These
// two get bits 6 and 7 below.
#define kVstAutomationWriting quorvaneFstAutomationWriting
#define kVstAutomationReading quorvaneFstAutomationReading

// Host opcodes (plug-in to host).
#define audioMasterPinConnected quorvaneFst_audioMasterPinConnected
// Each name moved aside needs three matching entries: the #define here, the #undef after the
// include and a new declaration below. Without the #define the new declaration collides with fst's
// enumerator; without the #undef it expands to the quorvaneFst_ name and collides there; without
// the declaration the plain name does not exist for the code that includes this header.
#define audioMasterSetTime quorvaneFst_audioMasterSetTime
#define audioMasterGetNumAutomatableParameters quorvaneFst_audioMasterGetNumAutomatableParameters
#define audioMasterGetParameterQuantization quorvaneFst_audioMasterGetParameterQuantization
#define audioMasterIOChanged quorvaneFst_audioMasterIOChanged
#define audioMasterNeedIdle quorvaneFst_audioMasterNeedIdle
#define audioMasterIdle quorvaneFst_audioMasterIdle
#define audioMasterGetInputLatency quorvaneFst_audioMasterGetInputLatency
#define audioMasterGetOutputLatency quorvaneFst_audioMasterGetOutputLatency
#define audioMasterGetPreviousPlug quorvaneFst_audioMasterGetPreviousPlug
#define audioMasterGetNextPlug quorvaneFst_audioMasterGetNextPlug
#define audioMasterWillReplaceOrAccumulate quorvaneFst_audioMasterWillReplaceOrAccumulate
#define audioMasterGetAutomationState quorvaneFst_audioMasterGetAutomationState
#define audioMasterOfflineStart quorvaneFst_audioMasterOfflineStart
#define audioMasterOfflineRead quorvaneFst_audioMasterOfflineRead
#define audioMasterOfflineWrite quorvaneFst_audioMasterOfflineWrite
#define audioMasterOfflineGetCurrentPass quorvaneFst_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineGetCurrentMetaPass quorvaneFst_audioMasterOfflineGetCurrentMetaPass
#define audioMasterSetOutputSampleRate quorvaneFst_audioMasterSetOutputSampleRate
#define audioMasterGetOutputSpeakerArrangement quorvaneFst_audioMasterGetOutputSpeakerArrangement
#define audioMasterVendorSpecific quorvaneFst_audioMasterVendorSpecific
#define audioMasterSetIcon quorvaneFst_audioMasterSetIcon
#define audioMasterGetLanguage quorvaneFst_audioMasterGetLanguage
#define audioMasterOpenWindow quorvaneFst_audioMasterOpenWindow
#define audioMasterCloseWindow quorvaneFst_audioMasterCloseWindow
#define audioMasterGetDirectory quorvaneFst_audioMasterGetDirectory
#define audioMasterUpdateDisplay quorvaneFst_audioMasterUpdateDisplay
#define audioMasterOpenFileSelector quorvaneFst_audioMasterOpenFileSelector
#define audioMasterCloseFileSelector quorvaneFst_audioMasterCloseFileSelector
#define audioMasterEditFile quorvaneFst_audioMasterEditFile
#define audioMasterGetChunkFile quorvaneFst_audioMasterGetChunkFile
#define audioMasterGetInputSpeakerArrangement quorvaneFst_audioMasterGetInputSpeakerArrangement

// Effect opcodes (host to plug-in).
#define effEditDraw quorvaneFst_effEditDraw
#define effEditMouse quorvaneFst_effEditMouse
#define effEditTop quorvaneFst_effEditTop
#define effEditSleep quorvaneFst_effEditSleep
#define effConnectInput quorvaneFst_effConnectInput
#define effConnectOutput quorvaneFst_effConnectOutput
#define effSetBypass quorvaneFst_effSetBypass
#define effGetTailSize quorvaneFst_effGetTailSize
#define effIdle quorvaneFst_effIdle
#define effKeysRequired quorvaneFst_effKeysRequired
#define effBeginSetProgram quorvaneFst_effBeginSetProgram
#define effEndSetProgram quorvaneFst_effEndSetProgram
#define effGetNumMidiInputChannels quorvaneFst_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels quorvaneFst_effGetNumMidiOutputChannels

// Speaker arrangements and speakers.
#define kSpeakerArrStereoSurround quorvaneFst_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter quorvaneFst_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide quorvaneFst_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe quorvaneFst_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine quorvaneFst_kSpeakerArr30Cine
#define kSpeakerArr30Music quorvaneFst_kSpeakerArr30Music
#define kSpeakerArr31Cine quorvaneFst_kSpeakerArr31Cine
#define kSpeakerArr31Music quorvaneFst_kSpeakerArr31Music
#define kSpeakerArr40Cine quorvaneFst_kSpeakerArr40Cine
#define kSpeakerArr40Music quorvaneFst_kSpeakerArr40Music
#define kSpeakerArr41Cine quorvaneFst_kSpeakerArr41Cine
#define kSpeakerArr41Music quorvaneFst_kSpeakerArr41Music
#define kSpeakerArr50 quorvaneFst_kSpeakerArr50
#define kSpeakerArr51 quorvaneFst_kSpeakerArr51
#define kSpeakerArr60Cine quorvaneFst_kSpeakerArr60Cine
#define kSpeakerArr60Music quorvaneFst_kSpeakerArr60Music
#define kSpeakerArr61Cine quorvaneFst_kSpeakerArr61Cine
#define kSpeakerArr61Music quorvaneFst_kSpeakerArr61Music
#define kSpeakerArr70Cine quorvaneFst_kSpeakerArr70Cine
#define kSpeakerArr70Music quorvaneFst_kSpeakerArr70Music
#define kSpeakerArr71Cine quorvaneFst_kSpeakerArr71Cine
#define kSpeakerArr71Music quorvaneFst_kSpeakerArr71Music
#define kSpeakerArr80Cine quorvaneFst_kSpeakerArr80Cine
#define kSpeakerArr80Music quorvaneFst_kSpeakerArr80Music
#define kSpeakerArr81Cine quorvaneFst_kSpeakerArr81Cine
#define kSpeakerArr81Music quorvaneFst_kSpeakerArr81Music
#define kSpeakerC quorvaneFst_kSpeakerC
#define kSpeakerLfe quorvaneFst_kSpeakerLfe
#define kSpeakerLs quorvaneFst_kSpeakerLs
#define kSpeakerRs quorvaneFst_kSpeakerRs
#define kSpeakerLc quorvaneFst_kSpeakerLc
#define kSpeakerRc quorvaneFst_kSpeakerRc
#define kSpeakerS quorvaneFst_kSpeakerS
#define kSpeakerSl quorvaneFst_kSpeakerSl
#define kSpeakerSr quorvaneFst_kSpeakerSr
#define kSpeakerTm quorvaneFst_kSpeakerTm
#define kSpeakerTfl quorvaneFst_kSpeakerTfl
#define kSpeakerTfc quorvaneFst_kSpeakerTfc
#define kSpeakerTfr quorvaneFst_kSpeakerTfr
#define kSpeakerTrl quorvaneFst_kSpeakerTrl
#define kSpeakerTrc quorvaneFst_kSpeakerTrc
#define kSpeakerTrr quorvaneFst_kSpeakerTrr
#define kSpeakerLfe2 quorvaneFst_kSpeakerLfe2
#define kSpeakerUndefined quorvaneFst_kSpeakerUndefined

// Time-info frame rates, process level, language.
#define kVstSmpte24fps quorvaneFst_kVstSmpte24fps
#define kVstSmpte25fps quorvaneFst_kVstSmpte25fps
#define kVstSmpte2997fps quorvaneFst_kVstSmpte2997fps
#define kVstSmpte30fps quorvaneFst_kVstSmpte30fps
#define kVstSmpte2997dfps quorvaneFst_kVstSmpte2997dfps
#define kVstSmpte30dfps quorvaneFst_kVstSmpte30dfps
#define kVstSmpteFilm16mm quorvaneFst_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm quorvaneFst_kVstSmpteFilm35mm
#define kVstSmpte239fps quorvaneFst_kVstSmpte239fps
#define kVstSmpte249fps quorvaneFst_kVstSmpte249fps
#define kVstSmpte599fps quorvaneFst_kVstSmpte599fps
#define kVstSmpte60fps quorvaneFst_kVstSmpte60fps
#define kVstProcessLevelUser quorvaneFst_kVstProcessLevelUser
#define kVstLangEnglish quorvaneFst_kVstLangEnglish

#include <pluginterfaces/fst/fst.h>

#undef VstSpeakerArrangement
#undef kVstPinIsActive
#undef kVstPinUseSpeaker
#undef kVstPinIsStereo
#undef kVstAutomationWriting
#undef kVstAutomationReading

#undef audioMasterPinConnected
#undef audioMasterSetTime
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetParameterQuantization
#undef audioMasterIOChanged
#undef audioMasterNeedIdle
#undef audioMasterIdle
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetPreviousPlug
#undef audioMasterGetNextPlug
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterGetAutomationState
#undef audioMasterOfflineStart
#undef audioMasterOfflineRead
#undef audioMasterOfflineWrite
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterSetOutputSampleRate
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterVendorSpecific
#undef audioMasterSetIcon
#undef audioMasterGetLanguage
#undef audioMasterOpenWindow
#undef audioMasterCloseWindow
#undef audioMasterGetDirectory
#undef audioMasterUpdateDisplay
#undef audioMasterOpenFileSelector
#undef audioMasterCloseFileSelector
#undef audioMasterEditFile
#undef audioMasterGetChunkFile
#undef audioMasterGetInputSpeakerArrangement

#undef effEditDraw
#undef effEditMouse
#undef effEditTop
#undef effEditSleep
#undef effConnectInput
#undef effConnectOutput
#undef effSetBypass
#undef effGetTailSize
#undef effIdle
#undef effKeysRequired
#undef effBeginSetProgram
#undef effEndSetProgram
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels

#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined

#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstProcessLevelUser
#undef kVstLangEnglish

// The flags are single bits to be combined: an active stereo pin is 1 | 2 = 3, and 4 more marks a
// pin whose speaker arrangement is given. A new flag needs a bit of its own.
enum
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

// The values are 64 and 128, so both together read as 192. They share one flags word with the
// time-info flags that keep fst's values, so they must not overlap those bits.
enum // time-info flags
{
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7
};

// JUCE stores host opcodes in fst's enum type, so these carry that type.
#define QUORVANE_HOST_OPCODE(name, number) constexpr AudioMasterOpcodesX name = static_cast<AudioMasterOpcodesX> (number);
// This line becomes constexpr AudioMasterOpcodesX audioMasterPinConnected =
// static_cast<AudioMasterOpcodesX> (4); and the semicolon is part of the macro, so the entries
// carry none. Being constexpr, the constants have internal linkage, so several source files may
// include them, and they can serve as case labels. The order of the list has no effect:
// audioMasterIdle is 3 and stands after 14.
QUORVANE_HOST_OPCODE (audioMasterPinConnected, 4)
QUORVANE_HOST_OPCODE (audioMasterSetTime, 9)
QUORVANE_HOST_OPCODE (audioMasterGetNumAutomatableParameters, 11)
QUORVANE_HOST_OPCODE (audioMasterGetParameterQuantization, 12)
QUORVANE_HOST_OPCODE (audioMasterIOChanged, 13)
QUORVANE_HOST_OPCODE (audioMasterNeedIdle, 14)
QUORVANE_HOST_OPCODE (audioMasterIdle, 3)
QUORVANE_HOST_OPCODE (audioMasterGetInputLatency, 18)
QUORVANE_HOST_OPCODE (audioMasterGetOutputLatency, 19)
QUORVANE_HOST_OPCODE (audioMasterGetPreviousPlug, 20)
QUORVANE_HOST_OPCODE (audioMasterGetNextPlug, 21)
QUORVANE_HOST_OPCODE (audioMasterWillReplaceOrAccumulate, 22)
QUORVANE_HOST_OPCODE (audioMasterGetAutomationState, 24)
QUORVANE_HOST_OPCODE (audioMasterOfflineStart, 25)
QUORVANE_HOST_OPCODE (audioMasterOfflineRead, 26)
QUORVANE_HOST_OPCODE (audioMasterOfflineWrite, 27)
QUORVANE_HOST_OPCODE (audioMasterOfflineGetCurrentPass, 28)
QUORVANE_HOST_OPCODE (audioMasterOfflineGetCurrentMetaPass, 29)
QUORVANE_HOST_OPCODE (audioMasterSetOutputSampleRate, 30)
QUORVANE_HOST_OPCODE (audioMasterGetOutputSpeakerArrangement, 31)
QUORVANE_HOST_OPCODE (audioMasterVendorSpecific, 35)
QUORVANE_HOST_OPCODE (audioMasterSetIcon, 36)
QUORVANE_HOST_OPCODE (audioMasterGetLanguage, 38)
QUORVANE_HOST_OPCODE (audioMasterOpenWindow, 39)
QUORVANE_HOST_OPCODE (audioMasterCloseWindow, 40)
QUORVANE_HOST_OPCODE (audioMasterGetDirectory, 41)
QUORVANE_HOST_OPCODE (audioMasterUpdateDisplay, 42)
QUORVANE_HOST_OPCODE (audioMasterOpenFileSelector, 45)
QUORVANE_HOST_OPCODE (audioMasterCloseFileSelector, 46)
QUORVANE_HOST_OPCODE (audioMasterEditFile, 47)
QUORVANE_HOST_OPCODE (audioMasterGetChunkFile, 48)
QUORVANE_HOST_OPCODE (audioMasterGetInputSpeakerArrangement, 49)
#undef QUORVANE_HOST_OPCODE

enum
{
    // Each number is written out because the sequence has gaps. Without its = 20, effEditTop would
    // follow effEditMouse as 18, and a host's call 20 would no longer match it.
    effEditDraw = 16,
    effEditMouse = 17,
    effEditTop = 20,
    effEditSleep = 21,
    effConnectInput = 31,
    effConnectOutput = 32,
    // A host sends 44 to switch bypass and 52 to ask for the tail length. The receiver compares
    // the incoming number with these names, so a wrong value makes the call go unanswered without
    // a compile error.
    effSetBypass = 44,
    effGetTailSize = 52,
    effIdle = 53,
    effKeysRequired = 57,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79
};

// The series runs from 2 to 27 without a gap. It starts at 2 because 0 and 1 are mono and stereo,
// which are not moved aside and keep fst's values. These numbers travel between host and plug-in,
// so an entry must not be renumbered or inserted in the middle.
enum
{
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    // In the numbered names the two digits count the main and the low-frequency channels: 51
    // stands for 5 + 1 = 6 channels. 50 and 51 have no Cine and Music pair, so each takes one
    // number.
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    // 8 + 1 channels make 9, one more than the struct's eight slots, so such an arrangement needs
    // one extra slot allocated behind it.
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27
};

// Values for a single channel's type. They overlap the arrangement numbers: 3 is kSpeakerC here
// and kSpeakerArrStereoCenter above. Both are unnamed enums that convert to int, so a value of one
// kind stored in an int field meant for the other still compiles. Numbers 0 to 2 are the mono,
// left and right speakers, which are not redefined.
enum
{
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19,
    // The largest positive 32-bit int, far outside the speaker numbers 3 to 19, so it cannot be
    // mistaken for one of them and still fits a signed field.
    kSpeakerUndefined = 0x7fffffff
};

// Zero is a real rate, so a zero-filled field reads as kVstSmpte24fps and not as an absent value.
// Whether the field holds anything is told by a time-info flag, not by the number.
enum // time-info frame rates
{
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13
};

// Two unrelated constants that share the value 1: the first is a process level, the second a
// language. Enumerators may be equal, but one switch cannot use both as case labels.
enum
{
    kVstProcessLevelUser = 1,
    kVstLangEnglish = 1
};

// A separate type from the struct fst declares under its longer name, so a pointer to one does not
// convert to the other without a cast. Host and plug-in exchange it as raw memory, so the order
// and types of the members are fixed by the ABI.
typedef struct QuorvaneVstSpeakerArrangement
{
    int type;
    int numChannels;
    // The eight slots count in sizeof. For 2 channels JUCE's max (8, 2) - 8 adds 0 slots, and the
    // two entries fit inside the struct; for 10 it adds 2, which gives 10. With a flexible array
    // sizeof would count no slot, so the same sums would leave room for 0 and 2 entries.
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;
