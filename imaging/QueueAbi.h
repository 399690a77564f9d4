#ifndef MURALO_IMAGING_QUEUEABI_H
#define MURALO_IMAGING_QUEUEABI_H

/* The image command queue as a plug-in module sees it: a bound callback (function pointer plus
   the object it runs on). Add runs host code; the view is valid only during the call it was
   lent for. Plain C, fixed-width types, so any module can use it. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
