#pragma once
// Has the compiler check printf-style calls: fmt is the number of the format argument,
// args that of the first variadic one (0 when the function takes a va_list). Member
// functions count the object as argument 1.
#define TWEM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
