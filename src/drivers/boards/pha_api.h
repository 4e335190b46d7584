/* The pulse-height-analyser boards' library (PHA_32.DLL, on Linux
 * libPHA_32.so), as the program calls it. Loaded at run time; these
 * declarations give the resolved functions their types. Handles are 32-bit,
 * every other whole number (results included) 16-bit, factors and values
 * 32-bit reals. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a board set. Returns the handle; -1 is an invalid handle, below -1
 * an error number. */
int32_t PHA_Open(const char* deviceName, int16_t numberOfBoards, int16_t numberOfChannels);
/* Sends two values to a scaler's channel (1-based), each after its factor:
 * baseline and window to the PHA hardware board, gain and bias to the
 * gain/bias board. 0 = success, otherwise an error number. */
int16_t PHA_Output(int32_t handle, int16_t scaler, float firstFactor, float firstValue,
                   float secondFactor, float secondValue);
/* 1 = success. */
int16_t PHA_Close(int32_t handle);

#ifdef __cplusplus
}
#endif
