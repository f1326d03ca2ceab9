// Growable array of fixed-size elements.
#pragma once

struct list {
    unsigned char* data;  // element storage, null until the first allocation
    int count;            // elements in use
    int element_size;     // bytes per element; 0 while the list is not set up
    int capacity;         // bytes allocated
};

// Sets the list up empty for elements of the given size.
void list_init(list* l, int element_size);
// 1 once the list has been set up.
int list_is_ready(const list* l);
// Appends a copy of the element (zero-filled when null); returns the new element.
// Note: element addresses change when the list grows, shrinks or is cleared.
void* list_add(list* l, const void* element);
// Removes the element at index, keeping the order of the rest.
void list_remove(list* l, int index);
// Removes every element, keeping room for 64.
void list_clear(list* l);
// Address of the element at index (no range check).
void* list_element(const list* l, int index);
int list_length(const list* l);
