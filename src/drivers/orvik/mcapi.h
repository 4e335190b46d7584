/* The motion-control boards' library (mcapi32.dll, on Linux libmcapi32.so),
 * as the program calls it. Loaded at run time; these declarations give the
 * resolved functions their types, and the records below are the layouts
 * both sides use. Axes and digital channels are numbered from 1. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Controller types. */
#define MC_TYPE_NONE 0
#define MC_TYPE_PC100 1
#define MC_TYPE_PCI100 8

/* Status word bits. */
#define MC_STAT_MTR_ENABLE 0x00000002u
#define MC_STAT_TRAJ 0x00000008u
#define MC_STAT_ERROR 0x00000080u
#define MC_STAT_LIMITS 0x000A0000u /* either limit switch tripped */

/* Operating modes. */
#define MC_MODE_POSITION 2
#define MC_MODE_VELOCITY 4

/* Directions. */
#define MC_DIR_POSITIVE 1
#define MC_DIR_NEGATIVE 2

#define MC_MAX_AXES 8

typedef struct {
    int32_t controllerType;          /* MC_TYPE_... */
    int32_t numberOfAxes;            /* axis modules fitted */
    int32_t moduleType[MC_MAX_AXES]; /* per axis; servo modules are 4 and 5 */
} MCConfiguration;

typedef struct {
    double proportionalGain; /* motor value 1 */
    double derivativeGain;   /* motor value 2 */
    double integralGain;     /* motor value 3 */
    double integrationLimit; /* motor value 4 */
    double followingError;   /* allowed following error, steps */
} MCFilter;

typedef struct {
    double acceleration; /* motor value 5, steps/s^2 */
    double velocity;     /* motor value 6, steps/s */
    double deceleration; /* motor value 7, steps/s^2 */
    int32_t mode;        /* motor mode, 7 or 11 */
} MCMotion;

/* Returns the handle, negative on failure. */
int16_t MCOpen(int16_t board, uint16_t mode, const char* name);
int16_t MCClose(int16_t handle);
/* Low byte . second byte = library version; third . high byte = device driver. */
uint32_t MCGetVersion(int16_t handle);
void MCGetConfiguration(int16_t handle, MCConfiguration* configuration);
/* The last error number; 0, 11 and 16 mean no error. Reading clears it. */
int16_t MCGetError(int16_t handle);
uint32_t MCGetStatus(int16_t handle, uint16_t axis);
void MCEnableAxis(int16_t handle, uint16_t axis, int16_t on);
/* Non-zero on success. */
int16_t MCGetFilterConfig(int16_t handle, uint16_t axis, MCFilter* filter);
int16_t MCSetFilterConfig(int16_t handle, uint16_t axis, const MCFilter* filter);
int16_t MCGetMotionConfig(int16_t handle, uint16_t axis, MCMotion* motion);
int16_t MCSetMotionConfig(int16_t handle, uint16_t axis, const MCMotion* motion);
int16_t MCConfigureDigitalIO(int16_t handle, uint16_t channel, uint16_t mode);
void MCEnableDigitalIO(int16_t handle, uint16_t channel, int16_t state);
/* Non-zero when the channel is on. */
int16_t MCGetDigitalIO(int16_t handle, uint16_t channel);
void MCGetPositionEx(int16_t handle, uint16_t axis, double* steps);
void MCGetTargetEx(int16_t handle, uint16_t axis, double* steps);
void MCGetOptimalEx(int16_t handle, uint16_t axis, double* steps);
void MCSetPosition(int16_t handle, uint16_t axis, double steps);
void MCMoveRelative(int16_t handle, uint16_t axis, double steps);
void MCGetOperatingMode(int16_t handle, uint16_t axis, uint16_t* mode);
void MCSetOperatingMode(int16_t handle, uint16_t axis, int16_t slaveAxis, uint16_t mode);
void MCGetVelocityEx(int16_t handle, uint16_t axis, double* velocity);
void MCSetVelocity(int16_t handle, uint16_t axis, double velocity);
void MCDirection(int16_t handle, uint16_t axis, uint16_t direction);
void MCGo(int16_t handle, uint16_t axis);
void MCWait(int16_t handle, double seconds);

#ifdef __cplusplus
}
#endif
