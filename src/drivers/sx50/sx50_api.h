/* The SX50/SX51 instrument library (sx50_32.dll, on Linux libsx50_32.so), as
 * the program calls it. Loaded at run time; these declarations give the
 * resolved functions their types.
 *
 * Widths: every result, the handle and the initialisation record's fields
 * are 32-bit; every other whole number is 16-bit (SX_Lock's argument aside,
 * see there); positions and targets are 64-bit reals, the column's values
 * and the current 32-bit reals.
 *
 * Unless a function says otherwise it returns 0 on failure (SX_GetError then
 * gives the error number) and any other value on success. Texts are 8-bit
 * strings; command lines written to the column (SEM) and spectrometer (WDS)
 * channels end with a carriage return, and each read gives one reply line
 * without its line end. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error numbers given by SX_GetError. */
#define SX_ERR_NONE 0
#define SX_ERR_LOAD 1
#define SX_ERR_FLUSH 2
#define SX_ERR_NOT_INITIALIZED 3
#define SX_ERR_CHARACTER_TIMEOUT 4
#define SX_ERR_FUNCTION_TIMEOUT 5
#define SX_ERR_STATUS 6
#define SX_ERR_PARSE 7
#define SX_ERR_BAD_REPLY 8
#define SX_ERR_CONSTANT 9
#define SX_ERR_NO_LOAD 10
#define SX_ERR_SPECTROMETER 11
#define SX_ERR_STAGE 12
#define SX_ERR_INTERNAL 13

/* The longest reply line a read gives, its terminating zero included. */
#define SX_REPLY_SIZE 128

/* The lock the library holds for one program while it talks to the
 * instrument (where several programs share it), in milliseconds. */
#define SX_LOCK_WAIT 100000

/* SX_SetVelcarn's second argument. */
#define SX_CUP_IN (-1)
#define SX_CUP_OUT 0

/* The fixed second argument of SX_WriteSEM and SX_WriteWDS. */
#define SX_WRITE_RESERVED 0

/* The fixed third argument of the status reads, one for each kind of motor. */
#define SX_STATUS_SPECTRO 1
#define SX_STATUS_STAGE 0

/* PHA parameter codes of SX_SetPHA. */
#define SX_PHA_BIAS 0
#define SX_PHA_GAIN 1
#define SX_PHA_DEADTIME 2
#define SX_PHA_BASELINE 3
#define SX_PHA_WINDOW 4
#define SX_PHA_MODE 5

/* The initialisation record: ten 32-bit integers. */
typedef struct {
    int32_t size;             /* of the record in bytes: 40 */
    int32_t boardType;        /* 0 null library, 1 PC11 board, 2 DCI board */
    int32_t reserved1;        /* 0 */
    int32_t reserved2;        /* 0 */
    int32_t characterTimeout; /* ms: 20000 */
    int32_t functionTimeout;  /* ms: 30000 */
    int32_t moveTimeout;      /* ms: 60000 */
    int32_t lockTimeout;      /* ms: 100000 */
    int32_t retries;          /* 5 */
    int32_t pacing;           /* the installation's pacing count */
} SXInitRecord;

/* Opens the channels. Returns the handle: positive on success, -1 a bad
 * handle, below -1 minus an error number, 0 no handle (the null library). */
int32_t SX_Initialize(const SXInitRecord* record, const char* semDevice, const char* wdsDevice);
int32_t SX_Close(int32_t handle);
/* The number of the last error; 0 or less is no error. */
int32_t SX_GetError(void);
/* insert: SX_CUP_IN or SX_CUP_OUT. */
int32_t SX_SetVelcarn(int32_t handle, int16_t insert);
/* The beam current in nA. */
int32_t SX_ReadCurrent(int32_t handle, float* current);
/* reserved: SX_WRITE_RESERVED. */
int32_t SX_WriteSEM(int32_t handle, int16_t reserved, const char* line);
int32_t SX_WriteWDS(int32_t handle, int16_t reserved, const char* line);
/* size: SX_REPLY_SIZE. Returns the number of characters put in buffer (0:
 * failure or nothing). */
int32_t SX_ReadSEM(int32_t handle, int16_t size, char* buffer);
int32_t SX_ReadWDS(int32_t handle, int16_t size, char* buffer);
/* 32-bit, unlike the other whole numbers: SX_LOCK_WAIT does not fit in 16. */
int32_t SX_Lock(int32_t wait);
int32_t SX_Unlock(void);
int32_t SX_SetAccVol(int32_t handle, float kilovolts);
int32_t SX_SetCurrent(int32_t handle, float nanoamperes);
int32_t SX_SetSize(int32_t handle, float micrometres);
/* Loads the target (a whole number of units) of the next start. */
int32_t SX_LoadSpectroAbs(int16_t spectrometer, double target);
int32_t SX_LoadStageAbs(int16_t axis, double target);
int32_t SX_StartSpectro(int32_t handle, int16_t spectrometer);
int32_t SX_StartStage(int32_t handle, int16_t axis);
/* which: SX_STATUS_SPECTRO or SX_STATUS_STAGE. status (16-bit): 0 stopped,
 * anything else moving. */
int32_t SX_ReadSpectroStatus(int32_t handle, int16_t spectrometer, int16_t which, int16_t* status);
int32_t SX_ReadStageStatus(int32_t handle, int16_t axis, int16_t which, int16_t* status);
int32_t SX_ReadSpectroPos(int32_t handle, int16_t spectrometer, double* position);
int32_t SX_ReadStagePos(int32_t handle, int16_t axis, double* position);
/* label: the first four characters of the scaler's label. */
int32_t SX_SetPHA(int32_t handle, int16_t scaler, const char* label, int16_t code, int16_t value);

#ifdef __cplusplus
}
#endif
