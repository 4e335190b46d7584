/* The motion-control boards' library (mcapi32.dll, on Linux libmcapi32.so),
 * as the program calls it. Loaded at run time; these declarations give the
 * resolved functions their types. Axes and digital channels are numbered
 * from 1. Every whole number is 16-bit but the version and the status word
 * (32-bit); steps, velocities and seconds are 64-bit reals; a switch is
 * MC_TRUE or MC_FALSE. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MC_TRUE (-1)
#define MC_FALSE 0

/* MCOpen's mode. */
#define MC_OPEN_MODE 2

/* Controller types. */
#define MC_TYPE_NONE 0
#define MC_TYPE_PC100 1
#define MC_TYPE_PCI100 8

/* Status word bits. */
#define MC_STAT_MTR_ENABLE 0x00000002
#define MC_STAT_TRAJ 0x00000008
#define MC_STAT_ERROR 0x00000080
#define MC_STAT_LIMITS 0x000A0000 /* either limit switch tripped */

/* Operating modes. */
#define MC_MODE_POSITION 2
#define MC_MODE_VELOCITY 4

/* Directions. */
#define MC_DIR_POSITIVE 1
#define MC_DIR_NEGATIVE 2

#define MC_MAX_AXES 8

/* The configuration, filter and motion records are the maker's, of a size
 * we are not told: each goes through a zeroed buffer of MC_RECORD_BUFFER
 * bytes, and the fields the program uses sit at these offsets, which are
 * our own choice. */
#define MC_RECORD_BUFFER 16384
/* Configuration: 32-bit controller type, number of axes, module type of each axis. */
#define MC_CONFIG_TYPE 0
#define MC_CONFIG_AXES 4
#define MC_CONFIG_MODULE(axis) (8 + 4 * ((axis)-1))
/* Filter: motor values 1 to 4, then the allowed following error (steps), 64-bit reals. */
#define MC_FILTER_VALUE(n) (8 * ((n)-1))
#define MC_FILTER_FOLLOWING 32
/* Motion: motor values 5 to 7 (64-bit reals), then the motor's mode (32-bit). */
#define MC_MOTION_VALUE(n) (8 * ((n)-5))
#define MC_MOTION_MODE 24

/* Returns the handle, negative on failure. */
int16_t MCOpen(int16_t board, int16_t mode, const char* name);
void MCClose(int16_t handle);
/* Low byte . second byte = library version; third . high byte = device driver. */
int32_t MCGetVersion(int16_t handle);
void MCGetConfiguration(int16_t handle, void* configuration);
/* The last error number; 0, 11 and 16 mean no error. Reading clears it. */
int16_t MCGetError(int16_t handle);
int32_t MCGetStatus(int16_t handle, int16_t axis);
void MCEnableAxis(int16_t handle, int16_t axis, int16_t on);
/* Non-zero on success. */
int16_t MCGetFilterConfig(int16_t handle, int16_t axis, void* filter);
int16_t MCSetFilterConfig(int16_t handle, int16_t axis, const void* filter);
int16_t MCGetMotionConfig(int16_t handle, int16_t axis, void* motion);
int16_t MCSetMotionConfig(int16_t handle, int16_t axis, const void* motion);
int16_t MCConfigureDigitalIO(int16_t handle, int16_t channel, int16_t mode);
void MCEnableDigitalIO(int16_t handle, int16_t channel, int16_t state);
/* Non-zero when the channel is on. */
int16_t MCGetDigitalIO(int16_t handle, int16_t channel);
void MCGetPositionEx(int16_t handle, int16_t axis, double* steps);
void MCGetTargetEx(int16_t handle, int16_t axis, double* steps);
void MCGetOptimalEx(int16_t handle, int16_t axis, double* steps);
void MCSetPosition(int16_t handle, int16_t axis, double steps);
void MCMoveRelative(int16_t handle, int16_t axis, double steps);
void MCGetOperatingMode(int16_t handle, int16_t axis, int16_t* mode);
void MCSetOperatingMode(int16_t handle, int16_t axis, int16_t slaveAxis, int16_t mode);
void MCGetVelocityEx(int16_t handle, int16_t axis, double* velocity);
void MCSetVelocity(int16_t handle, int16_t axis, double velocity);
void MCDirection(int16_t handle, int16_t axis, int16_t direction);
void MCGo(int16_t handle, int16_t axis);
void MCWait(int16_t handle, double seconds);

#ifdef __cplusplus
}
#endif
