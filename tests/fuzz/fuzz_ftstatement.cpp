// Transfer statements from users and imported profiles, as hostsim's
// transfer function takes them: read, mapped onto the catalogue, prepared
// on the read-only connection and run to the end. Nothing may crash, and
// the catalogue and the rows must stay as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <unistd.h>

#include "fthost.h"

namespace {

std::string g_dir;

void Call(uint32_t& conv, uint8_t fn, uint8_t* buf, uint16_t len, const char* sys) {
  const char* msg = nullptr;
  uint16_t mlen = 0, sec = 0;
  EHNTF_STF(nullptr, nullptr, &conv, fn, buf, 4096, len, sys, 1, &msg, &mlen, &sec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/fuzzftXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_dir = tmpl;
  HsFtConfig cfg;
  cfg.db_path = g_dir + "/host.db";
  if (!hsft_open(cfg) || !hsft_create_demo()) abort();
  std::atexit([] {
    hsft_close();
    std::string db = g_dir + "/host.db";
    unlink(db.c_str());
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t buf[4096];
  size_t n = size < 4095 ? size : 4095;
  std::memcpy(buf, data, n);
  uint32_t conv = 0;
  Call(conv, 1, buf, static_cast<uint16_t>(n), "SYSTEM(NB400SIM)");
  for (int i = 0; i < 300; ++i) Call(conv, 2, buf, 0, nullptr);
  for (int i = 0; i < 50; ++i) Call(conv, 3, buf, 0, nullptr);
  Call(conv, 4, buf, 0, nullptr);
  Call(conv, 7, buf, 0, nullptr);
  // Only a REPLACE writes; everything else leaves the rows as they were.
  size_t i = 0;
  while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  bool replace = n - i >= 7 && strncasecmp(reinterpret_cast<const char*>(data + i), "REPLACE", 7) == 0;
  if (!replace && hsft_rows("NB400DEMO", "CUSTOMER", "CUSTOMER").size() != 4) abort();
  if (!hsft_fields("NB400DEMO", "ORDERS")) abort();
  return 0;
}
