// zav-adi-header: writes the public IZavAdi header (public_header.h) to
// standard output, or to the file named by its one argument.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "automation/public_header.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
    std::puts(
        "usage: zav-adi-header [FILE]\n\nWrites the C++ header of IZavAdi and "
        "_IZavAdiEvents (dispatch IDs,\nclass and interface IDs) that host programs "
        "compile against.");
    return argc == 2 ? 0 : 1;
  }
  const std::string text = vonaril::PublicInterfaceHeader();
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
