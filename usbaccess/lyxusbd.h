#pragma once
// The USB access library: finds the recorder among the devices of the recorder's USB driver,
// opens it and its pipes, and passes control requests and pipe resets to the driver.
// Devices are named by their number in the library's table (0..15); pipes by their handles,
// which the caller closes with UsbDriver_CloseHandle (the ordinary handle close).

#include <stdint.h>

#if defined(_WIN32)
#define LYXUSB_API __declspec(dllexport)
#else
#define LYXUSB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t LyxUsbHandle;  // a pipe or device handle; -1 is invalid
#ifdef __cplusplus
#define LYXUSB_INVALID_HANDLE (static_cast<LyxUsbHandle>(-1))
#else
#define LYXUSB_INVALID_HANDLE ((LyxUsbHandle)-1)
#endif

LYXUSB_API int LyxUsb_Open_PID(int product_id);
LYXUSB_API int LyxUsb_Open(void);
LYXUSB_API void LyxUsb_Close(int device);
LYXUSB_API LyxUsbHandle LyxUsb_OpenPipe(int device, int interface_number, int pipe_number);
LYXUSB_API int LyxUsb_ClassRequest(int device, int direction, int recipient, int request,
                                   int value, int index, int length, void* buffer);
LYXUSB_API int LyxUsb_VendorRequest(int device, int direction, int recipient, int request,
                                    int value, int index, int length, void* buffer);
LYXUSB_API int LyxUsb_Check(int device);
LYXUSB_API int LyxUsb_ResetPipe(LyxUsbHandle pipe);
LYXUSB_API int LyxUsb_ResetDevice(int device);
LYXUSB_API int LyxUsb_GetDeviceDescriptor(int device, void* buffer18);
LYXUSB_API int LyxUsb_GetConfigDescriptor(int device, void* buffer, int length);
LYXUSB_API int LyxUsb_GetStatusEndpoint(int device, int endpoint, void* buffer2);
LYXUSB_API int LyxUsb_AbortPipe(LyxUsbHandle pipe);

#ifdef __cplusplus
}
#endif
