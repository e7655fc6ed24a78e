// A pcap writer for wire checks: a TN5250 session as TCP segments between
// two loopback addresses (client 127.0.0.1:40023, host 127.0.0.2:23) on
// Ethernet frames, with the Telnet framing a TN5250 connection uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

class PcapWriter {
 public:
  // Raw TCP payload in one direction.
  void client(const std::vector<uint8_t>& payload);
  void host(const std::vector<uint8_t>& payload);
  // The negotiation of a TN5250 session: TERMINAL-TYPE IS `terminal`, then
  // END-OF-RECORD and BINARY both ways.
  void negotiate(const std::string& terminal = "IBM-3179-2");
  // One 5250 record with IAC doubled and IAC EOR after it.
  void client_record(const std::vector<uint8_t>& record);
  void host_record(const std::vector<uint8_t>& record);
  bool write(const std::string& path) const;
  size_t packets() const { return frames_.size(); }

 private:
  void segment(bool from_client, const std::vector<uint8_t>& payload);
  std::vector<std::vector<uint8_t>> frames_;
  uint32_t client_seq_ = 1000, host_seq_ = 5000;
};

// IAC doubling and the IAC EOR end of record.
std::vector<uint8_t> telnet_frame(const std::vector<uint8_t>& record);

// Whether tshark can be run, and what it prints for `args` (its messages on
// standard error dropped).
bool have_tshark();
std::string tshark(const std::string& args);

}  // namespace enginetest
