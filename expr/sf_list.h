// The list functions of the expression language: handlers of the
// system-function table that make, read, change and sort list values (linear
// lists, property lists, events, rects, points), compute on the elements of
// a list, and convert a value to another type.
//
// A list argument is any list value; a function that needs another kind, or
// gets a value that is no live list, answers -1 (integer results) or the
// empty value. Positions count from 1. The values of a property list or an
// event are its second part: the functions on values use that part, those
// on properties the first.
//
// Sorting several lists sorts the first and moves every list given (each
// once) by the same order; only the sorted list records its order. CopyList
// walks with its own stack and stores each copy in its holder once it is
// filled, so deep nesting costs neither call depth nor a walk up the
// holders; an element that leads back to a list on the copy's path becomes a
// reference to nothing. Array refuses (the empty value) a level longer than
// a list may hold or levels that together would hold more than 1,048,576
// elements. A failed allocation anywhere gives the empty value with the
// partial result released.
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sflist_bindings(int* count);
