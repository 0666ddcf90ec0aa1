#pragma once
// One decimal digit in a GoogleTest regular expression. On Linux GoogleTest uses POSIX
// extended expressions, which have no \d; on Windows only its own simple expressions, which
// have \d but no brackets.

#ifdef _WIN32
#define MV_RE_DIGIT "\\d"
#else
#define MV_RE_DIGIT "[0-9]"
#endif
