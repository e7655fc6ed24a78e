// scsdump: prints what a text printer would make of a file of raw SCS bytes,
// run through the printer core for a chosen model and page grid.
//
//   scsdump [--model 3812|5219|5224] [--ccsid N] [--cpi N --lpi N
//            --width N --length N] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "textrender.h"

namespace {

// Returns the exit status, so a caller can print the help and leave in one statement; an
// unreadable file and a missing table end with 2 as well.
int usage() {
  std::fprintf(stderr,
               "usage: scsdump [--model 3812|5219|5224] [--ccsid N] [--cpi N --lpi N "
               "--width N --length N] FILE\n");
  return 2;
}

// Writes out only on success. An empty string parses as 0, so only lo turns it away; an
// overflowing one is clamped by strtol and fails the range test.
bool number(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  scstext::Options o;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value so the loop doesn't take it for FILE: with "--cpi 10 FILE", i goes
    // from 1 to 2 and the next pass starts at 3.
    auto value = [&](int lo, int hi, int& out) {
      return i + 1 < argc && number(argv[++i], lo, hi, out);
    };
    int v = 0;
    if (a == "--model") {
      if (!value(0, 9999, v)) return usage();
      if (v != 3812 && v != 5219 && v != 5224) return usage();
      o.model = static_cast<scs::Model>(v);
    } else if (a == "--ccsid") {
      if (!value(1, 65535, o.ccsid)) return usage();
    } else if (a == "--cpi") {
      if (!value(1, 30, o.cpi)) return usage();
    } else if (a == "--lpi") {
      if (!value(1, 12, o.lpi)) return usage();
    } else if (a == "--width") {
      if (!value(1, 255, o.width)) return usage();
    } else if (a == "--length") {
      if (!value(1, 255, o.length)) return usage();
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" ends here too, so standard input can't be named this way.
      return usage();
    } else if (!file) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (!file) return usage();
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "scsdump: cannot read %s\n", file);
    return 2;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  scs::XlateTable t;
  // Only the result matters here: run() builds its own table and ignores a failure, so an unknown
  // CCSID has to stop before it.
  if (!scstext::xlate_for(o.ccsid, t)) {
    std::fprintf(stderr, "scsdump: no translation table for CCSID %d\n", o.ccsid);
    return 2;
  }
  std::string out = scstext::format(scstext::run(bytes, o));
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
