// kiv-vault-writer: writes a vault from a JSON description (see ingest/src/vault_description.h).
//
//   kiv-vault-writer VAULT_DIR [DESCRIPTION_FILE]
//
// The description is read from the file, or from standard input when no file (or "-") is given.
// On success the hashes of what was written are printed as one JSON line; on failure a message
// goes to standard error and the exit status is 1.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "base/src/io.h"
#include "ingest/src/vault_description.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kiv-vault-writer VAULT_DIR [DESCRIPTION_FILE|-]\n";
    return 2;
  }
  std::string description;
  if (argc == 3 && std::string(argv[2]) != "-") {
    auto text = base::read_file(argv[2]);
    if (!text) {
      std::cerr << "kiv-vault-writer: " << argv[2] << ": " << text.error().text << "\n";
      return 1;
    }
    description = std::move(*text);
  } else {
    description.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  try {
    auto result = ingest::write_vault_description(argv[1], description);
    if (!result) {
      std::cerr << "kiv-vault-writer: " << result.error().display() << "\n";
      return 1;
    }
    std::cout << *result << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kiv-vault-writer: internal error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
