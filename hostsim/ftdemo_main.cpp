// hostsimftdb: makes the transfer function's database file with the demo
// library, for trying transfers by hand ("hostsimftdb host.db").
#include <cstdio>
#include <string>

#include "fthost.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostsimftdb <database file>\n");
    return 2;
  }
  HsFtConfig cfg;
  cfg.db_path = argv[1];
  std::string error;
  if (!hsft_open(cfg, &error)) {
    std::fprintf(stderr, "hostsimftdb: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  bool have = hsft_fields("NB400DEMO", "CUSTOMER").has_value();
  bool ok = have || hsft_create_demo();
  hsft_close();
  if (!ok) {
    std::fprintf(stderr, "hostsimftdb: the demo library could not be made\n");
    return 1;
  }
  std::printf("%s: library NB400DEMO %s\n", argv[1], have ? "already there" : "made");
  return 0;
}
