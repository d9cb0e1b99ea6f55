#pragma once
// A label file read through the file system.

#include <filesystem>

#include "debug/labels.h"
#include "services/file_system.h"

namespace brimtock {

// Reads a label file; a file that cannot be read, or is larger than kLabelFileMaxBytes,
// gives one problem naming it.
LabelFile LoadLabels(FileSystem& files, const std::filesystem::path& path);

}  // namespace brimtock
