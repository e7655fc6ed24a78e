// A CUPS scheduler of a test's own: configuration, spool and socket in a
// scratch folder, listening on a free loopback port, stopped and removed
// with the object. Point CUPS_SERVER at `sock` to use it.
#pragma once

#include <string>
#include <sys/types.h>

#include "testsupport.h"

namespace nbtest {

struct PrivateCups {
  PrivateCups();
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  // A queue that accepts jobs and keeps them (stopped); model_args as
  // lpadmin takes them ("-m raw", "-P file.ppd").
  bool add_queue(const std::string& name, const std::string& model_args);

  ScratchDir dir;
  pid_t pid = -1;
  std::string sock;
  bool ok = false;
  std::string why;  // why it did not start
};

}  // namespace nbtest
