/*
 * The C interface between App and the native core, shared by both sides.
 *
 * Message objects carry every synchronous result and every message that the
 * core posts to a reply port. Ownership:
 *   - A message the core posts stays the core's: the post function copies what
 *     it needs before it returns, so the core frees its tree afterwards.
 *   - External typed data is the exception. Once a post returns true, or a
 *     synchronous result is handed back, its buffer belongs to App, which calls
 *     `release(length, peer)` exactly once when it drops the data. A post that
 *     returns false took nothing; the core releases the buffer itself.
 *   - A synchronous result is released by App with `free_WireSyncReturn`,
 *     exactly once, after reading it.
 *
 * Wire lists (arguments) are allocated by the core through its allocators,
 * filled by App and handed back to the core with the call; App never frees them.
 */
#ifndef KESTROVA_WIRE_ABI_H
#define KESTROVA_WIRE_ABI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KwMessageKind {
    KW_NULL = 0,
    KW_BOOL = 1,
    KW_INT32 = 2,
    KW_INT64 = 3,
    KW_DOUBLE = 4,
    KW_TEXT = 5,                /* NUL-terminated UTF-8 */
    KW_ARRAY = 6,               /* list of message objects */
    KW_TYPED_DATA = 7,          /* values copied by App */
    KW_EXTERNAL_TYPED_DATA = 8  /* values kept in place, released by callback */
} KwMessageKind;

/* Element type of typed data; the length of typed data counts elements. */
typedef enum KwTypedDataKind {
    KW_TYPED_INT8 = 0,
    KW_TYPED_UINT8 = 1,
    KW_TYPED_INT16 = 2,
    KW_TYPED_UINT16 = 3,
    KW_TYPED_INT32 = 4,
    KW_TYPED_UINT32 = 5,
    KW_TYPED_INT64 = 6,
    KW_TYPED_UINT64 = 7,
    KW_TYPED_FLOAT32 = 8,
    KW_TYPED_FLOAT64 = 9
} KwTypedDataKind;

/* Bytes per element of a typed-data kind; 0 for a kind this interface does not know. */
static inline size_t kw_typed_element_size(int32_t type) {
    switch (type) {
        case KW_TYPED_INT8:
        case KW_TYPED_UINT8: return 1;
        case KW_TYPED_INT16:
        case KW_TYPED_UINT16: return 2;
        case KW_TYPED_INT32:
        case KW_TYPED_UINT32:
        case KW_TYPED_FLOAT32: return 4;
        case KW_TYPED_INT64:
        case KW_TYPED_UINT64:
        case KW_TYPED_FLOAT64: return 8;
        default: return 0;
    }
}

typedef void (*KwReleaseFn)(intptr_t length, void* peer);

typedef struct KwMessage KwMessage;

struct KwMessage {
    int32_t kind; /* a KwMessageKind; kept as int32 so that a stray value is refused, not undefined */
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        const char* as_text;
        struct {
            intptr_t length;
            KwMessage** items;
        } as_array;
        struct {
            int32_t type; /* a KwTypedDataKind */
            intptr_t length;
            const uint8_t* values;
        } as_typed_data;
        struct {
            int32_t type; /* a KwTypedDataKind */
            intptr_t length;
            uint8_t* data;
            void* peer;
            KwReleaseFn release;
        } as_external_typed_data;
    } value;
};

/* The result of a synchronous call: a message holding the list [value, ok]. */
typedef KwMessage* WireSyncReturn;

/* The engine's post-message function, registered with the core once per engine.
 * May be called from any thread. Returns false when no engine owns the port. */
typedef bool (*KwPostMessageFn)(int64_t port, KwMessage* message);

/* Argument lists. Only the first member is read by App; the count is the one
 * given to the allocator. */
typedef struct wire_uint_8_list {
    uint8_t* ptr;
    int32_t len;
} wire_uint_8_list;

typedef struct wire_int_32_list {
    int32_t* ptr;
    int32_t len;
} wire_int_32_list;

typedef struct wire_StringList {
    wire_uint_8_list** ptr;
    int32_t len;
} wire_StringList;

/* Auxiliary entry points of the core. */
typedef void (*KwRegisterPostMessageFn)(KwPostMessageFn post);
typedef wire_uint_8_list* (*KwNewUint8ListFn)(int32_t len);
typedef wire_int_32_list* (*KwNewInt32ListFn)(int32_t len);
typedef wire_StringList* (*KwNewStringListFn)(int32_t len);
typedef void (*KwFreeWireSyncReturnFn)(WireSyncReturn result);

/* The direct frame reader: session id as canonical UUID text, display index.
 * Returns the display's current frame (BGRA), valid until session_next_rgba. */
typedef const uint8_t* (*KwSessionGetRgbaFn)(const char* session_id, int32_t display);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_WIRE_ABI_H */
