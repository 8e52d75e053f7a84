// The service library's C interface: the records it exchanges and the 55 entry
// points, in binding order. Shared by the tool (which binds them by name) and by
// our stand-in library (which exports them), so both agree on every signature.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One supported phone model. A list of these ends with an entry whose HWId is 0.
struct SupportedMobile {
    int32_t HWId;
    const char *Name;
};

#pragma pack(push, 1)
// Filled by WGetMobileInformation. Texts are zero-terminated within their field
// when they fit; a reader must not go past the field.
struct MobileInformation {
    uint8_t MobileSWVersion;
    char LanguageGroup[16];
    char ProductName[19];
};
#pragma pack(pop)
static_assert(sizeof(MobileInformation) == 36, "MobileInformation is 36 bytes on the wire");
static_assert(offsetof(MobileInformation, LanguageGroup) == 1, "layout");
static_assert(offsetof(MobileInformation, ProductName) == 17, "layout");

// Filled by WGetSensorData: volts, then degrees Celsius.
struct SensorData {
    double VBattMiddle;
    double VBattMax;
    double VBattMin;
    double BattTemp;
    double EnvTemp;
    double VCXOTemp;
};
static_assert(sizeof(SensorData) == 48, "SensorData is six doubles");

} // extern "C"

// Text buffers handed to the library hold 256 characters and the terminator.
inline constexpr std::size_t ZdkTextSize = 257;

// X(name, result type, parameter list), in the order the tool binds them.
// Handles, ids, sizes and versions are 32-bit; texts and records are addresses.
#define ZDK_ENTRY_POINTS(X)                                                                        \
    X(WLibraryVersion, int32_t, (char *text))                                                      \
    X(WLibraryCopyright, int32_t, (char *text))                                                    \
    X(WLibraryCompileDate, int32_t, (char *text))                                                  \
    X(WLibraryCompileTime, int32_t, (char *text))                                                  \
    X(WGetSupportedMobiles, const SupportedMobile *, ())                                           \
    X(WComGetLastError, int32_t, ())                                                               \
    X(WComGetErrorString, int32_t, (int32_t code, char *text))                                     \
    X(WComOpen, int32_t, (int32_t portIndex, int32_t baudRate))                                    \
    X(WComClose, int32_t, (int32_t handle))                                                        \
    X(WConfigLibrary, int32_t, (int32_t option))                                                   \
    X(WInitServiceMode, int32_t, (int32_t handle, int32_t mode, int32_t delay))                    \
    X(WInitServiceModeFast, int32_t, (int32_t handle))                                             \
    X(WGetHardwareIdentification, int32_t, (int32_t handle, int32_t * hardwareId))                 \
    X(WGetMobileInformation, int32_t, (int32_t handle, MobileInformation * info))                  \
    X(WGetSensorData, int32_t, (int32_t handle, SensorData * data))                                \
    X(WMobileOff, int32_t, (int32_t handle))                                                       \
    X(WGetFlashSerialNumber, int32_t, (int32_t handle, uint32_t * serial, uint32_t * second))      \
    X(WPingMobile, int32_t, (int32_t handle))                                                      \
    X(WComStartDebugging, int32_t, (int32_t handle, const char *fileName))                         \
    X(WComSopDebugging, int32_t, (int32_t handle))                                                 \
    X(WInitBurnInMode, int32_t, (int32_t handle))                                                  \
    X(WStartNFControl, int32_t, (int32_t handle))                                                  \
    X(WStopNFControl, int32_t, (int32_t handle))                                                   \
    X(WActivateNFDebugger, int32_t, (int32_t handle))                                              \
    X(WStartShortCycleMeasure, int32_t, (int32_t handle))                                          \
    X(WEndShortCycleMeasure, int32_t, (int32_t handle, int32_t * result))                          \
    X(WPeekByte, int32_t, (int32_t handle, uint32_t address, uint8_t * value))                     \
    X(WPeekMemory, int32_t, (int32_t handle, uint32_t address, int32_t length, uint8_t * data))    \
    X(WSetZDKMode, int32_t, (int32_t handle))                                                      \
    X(WSimulateEnvTemp, int32_t, (int32_t handle, int32_t temperature))                            \
    X(WSendBootBlock, int32_t, (int32_t handle, const uint8_t *data, int32_t length))              \
    X(WComConfigure, int32_t, (int32_t handle, int32_t baudRate))                                  \
    X(WComParity, int32_t, (int32_t handle, int32_t parity))                                       \
    X(WSendTriggerAndWaitForAck, int32_t, (int32_t handle))                                        \
    X(WGiveEefullBlockVersionAndSize, int32_t,                                                     \
      (int32_t handle, int32_t blockId, int32_t * size, int32_t * version))                        \
    X(WGiveEefullMaxBlockId, int32_t, (int32_t handle, int32_t * maxBlockId))                      \
    X(WGiveEeliteBlockVersionAndSize, int32_t,                                                     \
      (int32_t handle, int32_t blockId, int32_t * size, int32_t * version))                        \
    X(WGiveEeliteMaxBlockId, int32_t, (int32_t handle, int32_t * maxBlockId))                      \
    X(WGiveSpaceInfoEelite, int32_t, (int32_t handle, int32_t * freeBytes, int32_t * totalBytes))  \
    X(WGiveSpaceInfoEefull, int32_t, (int32_t handle, int32_t * freeBytes, int32_t * totalBytes))  \
    X(WWriteEefull, int32_t,                                                                       \
      (int32_t handle, uint32_t address, int32_t length, const uint8_t *data))                     \
    X(WWriteEefullBlock, int32_t,                                                                  \
      (int32_t handle, int32_t blockId, int32_t size, int32_t version, const uint8_t *data))       \
    X(WWriteEelite, int32_t,                                                                       \
      (int32_t handle, uint32_t address, int32_t length, const uint8_t *data))                     \
    X(WWriteEeliteBlock, int32_t,                                                                  \
      (int32_t handle, int32_t blockId, int32_t size, int32_t version, const uint8_t *data))       \
    X(WReadEefull, int32_t, (int32_t handle, uint32_t address, int32_t length, uint8_t * data))    \
    X(WReadEefullBlock, int32_t,                                                                   \
      (int32_t handle, int32_t blockId, int32_t * size, int32_t * version, uint8_t * data))        \
    X(WReadEelite, int32_t, (int32_t handle, uint32_t address, int32_t length, uint8_t * data))    \
    X(WReadEeliteBlock, int32_t,                                                                   \
      (int32_t handle, int32_t blockId, int32_t * size, int32_t * version, uint8_t * data))        \
    X(WDeleteEefullDataBlock, int32_t, (int32_t handle, int32_t blockId))                          \
    X(WDeleteEeliteDataBlock, int32_t, (int32_t handle, int32_t blockId))                          \
    X(WEraseCompleteEefull, int32_t, (int32_t handle))                                             \
    X(WEraseCompleteEelite, int32_t, (int32_t handle))                                             \
    X(WForceGarbageCollectionEefull, int32_t, (int32_t handle))                                    \
    X(WGenerateEmptyEefullBlock, int32_t,                                                          \
      (int32_t handle, int32_t blockId, int32_t size, int32_t version))                            \
    X(WGenerateEmptyEeliteBlock, int32_t,                                                          \
      (int32_t handle, int32_t blockId, int32_t size, int32_t version))

// Entry points beyond the 55, bound only when the library has them; a library
// without them works as before. O(name, result type, parameter list).
//   WComCancel(handle): ends the call under way on handle at once (it fails
//   with "cancelled"); with no call under way it does nothing. It may be
//   called from another thread while that call runs, so that a program that
//   stops need not wait out a long service-mode offer.
//   WComPortDevice(portIndex, text): writes the device path that port index
//   portIndex (ComNumber - 1) reaches now into text (ZdkTextSize bytes,
//   zero-terminated, cut to fit) and returns 1; returns 0 with an empty text
//   when the index reaches no device path (negative, or beyond the library's
//   list of ports). It opens no device, so it may be asked about any port.
//   WComPortSource(text): writes where the port mapping comes from now into
//   text (ZdkTextSize bytes): "ZDK95EG_PORTS", the path of the ports.conf
//   file that decides it, or "discovery"; returns 1.
#define ZDK_OPTIONAL_ENTRY_POINTS(O)                                                               \
    O(WComCancel, int32_t, (int32_t handle))                                                       \
    O(WComPortDevice, int32_t, (int32_t portIndex, char *text))                                    \
    O(WComPortSource, int32_t, (char *text))

// Function-pointer types TWLibraryVersion, TWComOpen, ... for binding.
#define ZDK_DECLARE_POINTER_TYPE(name, result, params) using T##name = result(*) params;
ZDK_ENTRY_POINTS(ZDK_DECLARE_POINTER_TYPE)
ZDK_OPTIONAL_ENTRY_POINTS(ZDK_DECLARE_POINTER_TYPE)
#undef ZDK_DECLARE_POINTER_TYPE

#define ZDK_COUNT_ONE(name, result, params) +1
inline constexpr int ZdkEntryPointCount = 0 ZDK_ENTRY_POINTS(ZDK_COUNT_ONE);
#undef ZDK_COUNT_ONE
static_assert(ZdkEntryPointCount == 55, "the library has 55 entry points");
