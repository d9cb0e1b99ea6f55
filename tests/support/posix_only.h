#pragma once
// What only POSIX systems give every user: named pipes, symbolic links, user ids and
// permission bits that hold a file back. A test that needs them says so at its start and
// is skipped on Windows, with the reason; table rows that need them are left out there.

#include <gtest/gtest.h>

#if defined(_WIN32)
#define BRIMTOCK_POSIX_ONLY(what) GTEST_SKIP() << "needs " << (what) << ", which Windows has not"
#else
#define BRIMTOCK_POSIX_ONLY(what) static_cast<void>(0)
#endif
