#include "list.h"

#include <cstdlib>
#include <cstring>

#include "log.h"

void list_init(list* l, int element_size) {
    l->data = nullptr;
    l->count = 0;
    l->element_size = element_size;
    l->capacity = 0;
}

int list_is_ready(const list* l) {
    return l->element_size > 0;
}

static void list_reallocate(list* l, int capacity, const char* function, int line) {
    void* data = realloc(l->data, capacity);
    if (!data) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
        exit(1);
    }
    l->data = static_cast<unsigned char*>(data);
    l->capacity = capacity;
}

void* list_add(list* l, const void* element) {
    if ((l->count + 1) * l->element_size > l->capacity)
        list_reallocate(l, l->capacity + 64 * l->element_size, "list_add", __LINE__);
    unsigned char* slot = l->data + l->count * l->element_size;
    if (element)
        memcpy(slot, element, l->element_size);
    else
        memset(slot, 0, l->element_size);
    l->count++;
    return slot;
}

void list_remove(list* l, int index) {
    int before = l->count;
    memmove(l->data + index * l->element_size, l->data + (index + 1) * l->element_size,
            (l->count - index - 1) * l->element_size);
    l->count--;
    // Shrink by one step only with more than 96 elements of room to spare, so that
    // adding and removing around a step boundary does not reallocate every time.
    int shrunk = l->capacity - 64 * l->element_size;
    if (shrunk > 0 && before * l->element_size < shrunk - 32 * l->element_size)
        list_reallocate(l, shrunk, "list_remove", __LINE__);
}

void list_clear(list* l) {
    list_reallocate(l, 64 * l->element_size, "list_clear", __LINE__);
    l->count = 0;
}

void* list_element(const list* l, int index) {
    return l->data + index * l->element_size;
}

int list_length(const list* l) {
    return l->count;
}
