// The browser's OpenAL (emscripten's, on Web Audio) has neither the effects extension nor the
// loopback device nor OpenAL Soft's context attributes. This header gives the sound code the
// names it compiles against; the extensions report absent at run time, so the reverb and the
// walls' low-pass filters stay off (a Web Audio shelf darkens the highs instead, below) and a
// loopback device cannot be opened.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

// Effects extension: types and enumerants.
typedef void (*LPALGENEFFECTS)(ALsizei, ALuint*);
typedef void (*LPALDELETEEFFECTS)(ALsizei, const ALuint*);
typedef void (*LPALEFFECTI)(ALuint, ALenum, ALint);
typedef void (*LPALEFFECTF)(ALuint, ALenum, ALfloat);
typedef void (*LPALGENAUXILIARYEFFECTSLOTS)(ALsizei, ALuint*);
typedef void (*LPALDELETEAUXILIARYEFFECTSLOTS)(ALsizei, const ALuint*);
typedef void (*LPALAUXILIARYEFFECTSLOTI)(ALuint, ALenum, ALint);
typedef void (*LPALGENFILTERS)(ALsizei, ALuint*);
typedef void (*LPALDELETEFILTERS)(ALsizei, const ALuint*);
typedef void (*LPALFILTERI)(ALuint, ALenum, ALint);
typedef void (*LPALFILTERF)(ALuint, ALenum, ALfloat);
#define AL_EFFECT_TYPE 0x8001
#define AL_EFFECT_NULL 0x0000
#define AL_EFFECT_REVERB 0x0001
#define AL_EFFECTSLOT_EFFECT 0x0001
#define AL_EFFECTSLOT_NULL 0
#define AL_FILTER_NULL 0
#define AL_AUXILIARY_SEND_FILTER 0x20006
#define AL_DIRECT_FILTER 0x20005
#define AL_FILTER_TYPE 0x8001
#define AL_FILTER_LOWPASS 0x0001
#define AL_LOWPASS_GAIN 0x0001
#define AL_LOWPASS_GAINHF 0x0002
#define AL_REVERB_DENSITY 0x0001
#define AL_REVERB_DIFFUSION 0x0002
#define AL_REVERB_GAIN 0x0003
#define AL_REVERB_GAINHF 0x0004
#define AL_REVERB_DECAY_TIME 0x0005
#define AL_REVERB_DECAY_HFRATIO 0x0006
#define AL_REVERB_REFLECTIONS_GAIN 0x0007
#define AL_REVERB_REFLECTIONS_DELAY 0x0008
#define AL_REVERB_LATE_REVERB_GAIN 0x0009
#define AL_REVERB_LATE_REVERB_DELAY 0x000A

// OpenAL Soft's context attributes and loopback formats.
#define ALC_HRTF_SOFT 0x1992
#define ALC_OUTPUT_LIMITER_SOFT 0x199A
#define ALC_FORMAT_CHANNELS_SOFT 0x1990
#define ALC_FORMAT_TYPE_SOFT 0x1991
#define ALC_STEREO_SOFT 0x1501
#define ALC_FLOAT_SOFT 0x1406
#ifndef AL_FORMAT_MONO_FLOAT32
#define AL_FORMAT_MONO_FLOAT32 0x10010
#endif

// The browser's stand-in for the walls' low-pass filter: `gainHF` (0..1) on the highs of
// `source` from now on, through a Web Audio shelf (app/desktop/al_shelf.cpp); false when the
// source is not known.
bool heSetSourceHighs(ALuint source, float gainHF);

// No loopback device in the browser.
inline ALCdevice* alcLoopbackOpenDeviceSOFT(const ALCchar*) { return nullptr; }
inline ALCboolean alcIsRenderFormatSupportedSOFT(ALCdevice*, ALCsizei, ALCenum, ALCenum) { return ALC_FALSE; }
inline void alcRenderSamplesSOFT(ALCdevice*, ALCvoid*, ALCsizei) {}
