/* The Elionix spectrometer library (eliwds.dll, on Linux libeliwds.so), as
 * the program calls it. Loaded at run time; these declarations give the
 * resolved functions their types. Every function returns a status: 0 or
 * above is success, a negative value an error. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the spectrometer drive: -1 gate valve error, -2 limit error,
 * -3 stopped by the user. */
int32_t Winip(void);
/* Initialises the amplifier. */
int32_t Winix(void);
/* Initialises the crystal changer. */
int32_t Winic(void);
/* Initialises the slit: -1, -2, -3 as Winip. */
int32_t Wislit(void);
/* Sets the Rowland circle: the radius in thousandths of a millimetre. */
int32_t Wrowl(int32_t radius);
/* Checks the vacuum: negative when it is bad. */
int32_t Wvacuum(void);
/* Moves the spectrometer to a position in thousandths of its unit and
 * returns once it is there: -1 gate valve, -2 limit, -3 stopped by the user,
 * -4 out of range. */
int32_t Wssp(int32_t position);
/* Reads the beam current in thousandths of a nanoampere. */
int32_t Wmma(float* value);
/* PHA baseline and window, each in volts times 102.3. */
int32_t Wsph(int32_t baseline, int32_t window);
/* Detector bias (V). */
int32_t Wshv(int32_t bias);
/* Amplifier gain. */
int32_t Wsag(int32_t gain);
/* Slit size (index from 1). */
int32_t Wslit(int16_t size);
/* Detector mode (index from 0). */
int32_t Whvof(int16_t mode);

#ifdef __cplusplus
}
#endif
