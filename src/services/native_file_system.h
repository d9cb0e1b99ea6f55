#pragma once
// The file system of the system the program is built for, as NativeFileSystem.

#if defined(_WIN32)
#include "services/windows_file_system.h"
namespace brimtock {
using NativeFileSystem = WindowsFileSystem;
}
#else
#include "services/posix_file_system.h"
namespace brimtock {
using NativeFileSystem = PosixFileSystem;
}
#endif
