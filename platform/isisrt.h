// The ISIS runtime as the driver sees it: the localisation library
// (pixlocn.dll) and the default-driver library (pixdfltn.dll), both imported
// by ordinal. The functions carry our own names; the .def files of the
// stand-ins and of the import libraries bind them to the ordinals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isis/sdkisis.h"

#ifdef VZ_BUILDING_ISISRT
#define ISISRT_API extern "C" __declspec(dllexport)
#else
#define ISISRT_API extern "C" __declspec(dllimport)
#endif

// ---- pixlocn.dll --------------------------------------------------------
// 60: show the texts in this language (a Windows language identifier; 0:
// the user's interface language again).
ISISRT_API void PixLocSetLanguage(uint16_t language);
// 61: the language the texts are shown in (a Windows language identifier).
ISISRT_API uint16_t PixLocGetLanguage();
// 62: take the driver's localisation file (module base name + ".loc").
// Answers 0, or a negative code when the file cannot be read (the driver
// then works in English).
ISISRT_API int32_t PixLocSetFile(const char* fileName);
// 64: the entry of the localised form of an English text and its byte
// length (terminator included), or null when there is no translation.
ISISRT_API const void* PixLocLookup(const char* english, int32_t* length);
// 67: copies a looked-up text into a buffer of length bytes (terminated).
ISISRT_API void PixLocCopy(char* buffer, const void* entry, int32_t length);
// 68: translates a dialog window of the active driver: its caption and the
// captions of its buttons and text statics. Answers how many it translated,
// or a negative code for a handle that is no window.
ISISRT_API int32_t PixLocDialog(void* dialog);
// 76: names the active driver module (upper case) or null for none.
ISISRT_API void PixLocSetActive(const char* moduleName);

// ---- pixdfltn.dll -------------------------------------------------------
// 1, 3: allocate (flags: 1 zero-filled) and free memory.
ISISRT_API void* PixMemAlloc(size_t size, uint32_t flags);
ISISRT_API void PixMemFree(void* memory);
// 2, 4: the same for large blocks (page data, tables).
ISISRT_API void* PixMemAllocHuge(size_t size, uint32_t flags);
ISISRT_API void PixMemFreeHuge(void* memory);
// 10: opens a file for reading: a handle, negative on failure.
ISISRT_API intptr_t PixFileOpen(const char* name);
// 11: reads up to count bytes: the count read, 0 at the end, negative on failure.
ISISRT_API int32_t PixFileRead(intptr_t file, void* buffer, int32_t count);
// 8: closes a file opened with 10.
ISISRT_API int32_t PixFileClose(intptr_t file);
// 23: the default handling of a message for a driver handle.
ISISRT_API int32_t PixDefaultMessage(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2);
// 28: the text of an error code into buffer (size bytes). A code whose low
// word is 0 selects the text of the 16-bit code in its high word; a code OR
// 0xFF800000 asks for the name of the driver that raised it (negative answer
// when unknown). Answers 0 or a negative code.
ISISRT_API int32_t PixErrorText(uint32_t flags, const void* block, int32_t code, char* buffer, int32_t size);
// 53: copies count bytes from source to destination, each inverted.
ISISRT_API void PixInvertBytes(const void* source, void* destination, uint16_t count);
// 29: makes an in-process driver handle for an entry point: the handle,
// 0 and a negative code in *error on failure.
ISISRT_API uintptr_t PixMakeDriver(SDKEntryProc entry, int32_t* error);
// 70: starts a driver handle (PIX_DRV_NDRIVER, PIX_DRV_SDRIVER) with a
// parameter passed as lParam1 of both messages: 0 or a negative code. The
// driver writes its instance handle into the link record of PIX_DRV_NDRIVER.
ISISRT_API int32_t PixStartDriver(uintptr_t handle, uintptr_t parameter);
// 71: opens a chain of drivers named by a text ("NAME1,param|NAME2"), each
// loaded from NAME.PXN (or NAME.dll), started with its numeric parameter and
// linked to the one before it: the chain handle, 0 and a negative code in
// *error on failure. Every handle (29, 71) is the address of the driver's
// link record {entry, first word, driver handle, last word}.
ISISRT_API uintptr_t PixOpenChain(const char* chain, int32_t* error);
// 72: closes a handle or chain (ends the drivers it started).
ISISRT_API int32_t PixCloseDriver(uintptr_t handle);
// 88: starts a zone (stack, page and zone levels) on a chain: the zone
// handle, 0 and a negative code in *error on failure.
ISISRT_API uintptr_t PixStartZone(uintptr_t chain, int32_t* error);
// 87: the entry of a zone, to send it tag messages directly.
ISISRT_API int32_t PixZoneEntry(uintptr_t zone, SDKDriverLink* link);
// 89: sends count bytes of data to a zone (PIX_DRV_DATA).
ISISRT_API int32_t PixZoneData(uintptr_t zone, void* data, uint16_t count);
// 90: ends a zone.
ISISRT_API int32_t PixEndZone(uintptr_t zone);
