// zav-adi-header: writes the public IZavAdi header (public_header.h) to
// standard output, or to the file named by its one argument; with --sink, the
// typed event sink header instead.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "automation/public_header.h"

int main(int argc, char** argv) {
  bool sink = false;
  if (argc >= 2 && std::strcmp(argv[1], "--sink") == 0) {
    sink = true;
    --argc;
    ++argv;
  }
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
    std::puts(
        "usage: zav-adi-header [--sink] [FILE]\n\nWrites the C++ header of IZavAdi and "
        "_IZavAdiEvents (dispatch IDs,\nclass and interface IDs) that host programs "
        "compile against; with --sink,\nthe typed sink base of _IZavAdiEvents and its RAII "
        "connection.");
    return argc == 2 ? 0 : 1;
  }
  const std::string text = sink ? vonaril::PublicSinkHeader() : vonaril::PublicInterfaceHeader();
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
