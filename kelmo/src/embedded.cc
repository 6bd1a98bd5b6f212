/*
 * Exposes the data linked into the program as views over its bytes, and parses the tailoring
 * directory once into name and contents pairs. The directory is a run of records, each a four-byte
 * name length, the name, a four-byte size and that many content bytes, ended by a zero name
 * length. Each name and contents view points into the embedded bytes, so no bytes are copied.
 */
#include "kelmo/src/embedded.h"

#include <cstdint>
#include <cstring>

#include "base/src/fault.h"

extern "C" {
extern const unsigned char kelmo_base_bin_begin[], kelmo_base_bin_end[];
extern const unsigned char kelmo_fold_bin_begin[], kelmo_fold_bin_end[];
extern const unsigned char kelmo_case_bin_begin[], kelmo_case_bin_end[];
extern const unsigned char kelmo_registry_tsv_begin[], kelmo_registry_tsv_end[];
extern const unsigned char kelmo_files_begin[];
}

namespace kelmo {
namespace {

std::string_view view(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// memcpy reads the four bytes at any alignment, which a cast and dereference would not.
uint32_t read_u32(const unsigned char* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);  // written by the assembler in the target's byte order
  return v;
}

}  // namespace

std::string_view embedded_base_bin() { return view(kelmo_base_bin_begin, kelmo_base_bin_end); }
std::string_view embedded_fold_bin() { return view(kelmo_fold_bin_begin, kelmo_fold_bin_end); }
std::string_view embedded_case_bin() { return view(kelmo_case_bin_begin, kelmo_case_bin_end); }
std::string_view embedded_registry_tsv() {
  return view(kelmo_registry_tsv_begin, kelmo_registry_tsv_end);
}

const std::vector<EmbeddedFile>& embedded_files() {
  static const std::vector<EmbeddedFile> files = [] {
    std::vector<EmbeddedFile> out;
    const unsigned char* at = kelmo_files_begin;
    for (;;) {
      uint32_t name_len = read_u32(at);
      at += 4;
      // A zero length ends the directory; a name longer than 4096 bytes is taken as corruption.
      if (name_len == 0) break;
      if (name_len > 4096) base::fault("embedded tailoring directory is corrupt");
      std::string_view name(reinterpret_cast<const char*>(at), name_len);
      at += name_len;
      uint32_t size = read_u32(at);
      at += 4;
      out.push_back({name, std::string_view(reinterpret_cast<const char*>(at), size)});
      at += size;
    }
    return out;
  }();
  return files;
}

}  // namespace kelmo
