#ifndef MURALO_IMAGING_QUEUEABI_H
#define MURALO_IMAGING_QUEUEABI_H

/* The image command queue as a plug-in module sees it: a bound callback (function pointer plus
   the object it runs on). Add runs host code; the view is valid only during the call it was
   lent for. Plain C, fixed-width types, so any module can use it. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a command asks for. The numbers are part of the contract; the host ignores (and its sort
   reports) any other kind. */
typedef enum MuraloCommandKind {
    MURALO_COMMAND_FILTER = 0,   /* apply the filter whose name is data */
    MURALO_COMMAND_COLOR = 2,    /* background colour: data names its source as decimal text */
    MURALO_COMMAND_PLACEMENT = 3 /* lay the picture out: the low byte of value is the style
                                    (0 Center, 1 Tile, 2 Stretch, 3 Auto) */
} MuraloCommandKind;

/* Where a colour command takes its colour from (the low byte of data's number). */
typedef enum MuraloColorSource {
    MURALO_COLOR_DOMINANT = 0, /* the picture's dominant colour */
    MURALO_COLOR_VALUE = 1,    /* the command's value */
    MURALO_COLOR_STOP = 2,     /* no colour: the remaining commands do not run */
    MURALO_COLOR_RANDOM = 3    /* a random colour */
} MuraloColorSource;

typedef struct MuraloCommandQueue {
    void* self;
    /* Appends a command unless the queue already holds one of that kind (kinds other than 0).
       data is a NUL-terminated UTF-8 text copied by the host; NULL counts as "". */
    void (*Add)(void* self, uint8_t kind, const char* data, int32_t value);
} MuraloCommandQueue;

#ifdef __cplusplus
}
#endif

#endif
