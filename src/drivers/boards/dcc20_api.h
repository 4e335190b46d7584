/* The counter/timer board's library (DCC20Z32.DLL, on Linux libDCC20Z32.so),
 * as the program calls it. Loaded at run time; nothing links against these
 * declarations, they give the resolved functions their types. Handles and
 * counts are 32-bit; every other whole number, results included, is 16-bit;
 * times are 32-bit reals. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a device for the given number of boards (five counters each).
 * Returns the handle; 0 and -1 are invalid handles, below -1 an error number. */
int32_t DCC20AX_Open(const char* deviceName, int16_t numberOfBoards);
/* Stops and clears every counter. 0 = success. */
int16_t DCC20AX_MasterReset(int32_t handle);
/* Starts a timed count of countTime seconds on a counter (0-based). 0 = success. */
int16_t DCC20AX_LoadStart(int32_t handle, int16_t counter, float countTime);
/* Non-zero once the counter's count time is over. */
int16_t DCC20AX_Status(int32_t handle, int16_t counter);
/* Seconds counted so far, never negative. */
float DCC20AX_ReadElapsedTime(int32_t handle, int16_t counter);
/* Counts so far. */
int32_t DCC20AX_ReadCount(int32_t handle, int16_t counter);
/* 1 = success. */
int16_t DCC20AX_Close(int32_t handle);

#ifdef __cplusplus
}
#endif
