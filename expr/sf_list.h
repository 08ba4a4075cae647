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
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sflist_bindings(int* count);
