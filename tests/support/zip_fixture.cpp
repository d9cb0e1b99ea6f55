/*
 * Builds a zip archive entirely in memory with libzip, then hands back its bytes or writes them to
 * a file. The archive is written into a growable buffer source, which is read out once the archive
 * is closed.
 */
#include "zip_fixture.h"

#include <zip.h>

#include <fstream>
#include <stdexcept>

namespace brimtock::testing {

namespace {

// The message is the archive's latest error, so call this before anything else uses the archive.
void Check(bool ok, const char* what, zip_t* archive) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

}  // namespace

std::vector<uint8_t> ZipBytes(const std::vector<ZipEntry>& entries, bool stored) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("no zip buffer");
  zip_source_keep(buffer);  // it outlives the archive, which writes into it as it closes
  zip_t* archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    throw std::runtime_error("no zip archive");
  }
  for (const ZipEntry& entry : entries) {
    // The final 0 leaves ownership with the caller, and libzip keeps only the pointer, so entries
    // must stay unchanged until zip_close.
    zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    Check(data != nullptr, "zip_source_buffer", archive);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    // The archive owns data only once the add succeeds; a refused one, such as a repeated name, is
    // freed before Check throws.
    if (index < 0) zip_source_free(data);
    Check(index >= 0, "zip_file_add", archive);
    Check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                   stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) == 0,
          "zip_set_file_compression", archive);
  }
  // Entries are read, compressed and written here, so the buffer holds no archive before this.
  Check(zip_close(archive) == 0, "zip_close", archive);

  std::vector<uint8_t> bytes;
  if (zip_source_open(buffer) == 0) {
    uint8_t chunk[4096];
    zip_int64_t got;
    // An archive of 5000 bytes comes as 4096, then 904, and then 0 ends the loop.
    while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    zip_source_close(buffer);
  }
  // Drops the reference kept above; the archive's own went with zip_close.
  zip_source_free(buffer);
  return bytes;
}

std::filesystem::path WriteZip(const std::filesystem::path& path,
                               const std::vector<ZipEntry>& entries, bool stored) {
  // Built before the file is opened, so a failure here leaves an existing file at path untouched.
  const std::vector<uint8_t> bytes = ZipBytes(entries, stored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
  return path;
}

}  // namespace brimtock::testing
