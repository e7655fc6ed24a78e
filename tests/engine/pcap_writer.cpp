// The pcap writer for wire checks: Ethernet, IPv4 and TCP headers written
// byte by byte (network order), the file in the classic pcap format.
#include "pcap_writer.h"

#include <cstdlib>
#include <fstream>

#include "testsupport.h"

namespace enginetest {

namespace {

// Payloads passed to client() or host() become complete Ethernet frames in segment(), which keeps
// them in frames_ until write() puts them all into one pcap file. Record calls add the Telnet
// framing first, and negotiate() sends its option bytes through the same path. The two sequence
// counters are shared by all calls, so calls must come in the order of the conversation. Packet
// headers are built big-endian, the pcap headers little-endian.
void be16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void be32(std::vector<uint8_t>& o, uint32_t v) {
  be16(o, v >> 16);
  be16(o, v & 0xFFFF);
}
void le16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>& o, uint32_t v) {
  le16(o, v & 0xFFFF);
  le16(o, v >> 16);
}

// The Internet checksum: big-endian 16-bit words are added, an odd last byte counts as a high
// byte, carries are folded back in and the result is inverted. For example 0x4500 + 0xC000 =
// 0x10500 folds to 0x0501 and gives 0xFAFE.
uint16_t checksum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// kEor is the command that ends a record; kOptEor is the option that both sides agree on before
// using it.
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kEor = 239;
constexpr uint8_t kTtype = 24, kOptEor = 25, kBinary = 0;

}  // namespace

// A data byte 255 would otherwise be read as the start of a command. The record 04 FF 01 becomes
// 04 FF FF 01 FF EF.
std::vector<uint8_t> telnet_frame(const std::vector<uint8_t>& record) {
  std::vector<uint8_t> out;
  for (uint8_t b : record) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kEor);
  return out;
}

// IPv4 holds the total length in 16 bits, so with 40 bytes of headers a payload may have at most
// 65495 bytes.
void PcapWriter::segment(bool from_client, const std::vector<uint8_t>& payload) {
  const uint8_t client_ip[4] = {127, 0, 0, 1}, host_ip[4] = {127, 0, 0, 2};
  const uint8_t* src = from_client ? client_ip : host_ip;
  const uint8_t* dst = from_client ? host_ip : client_ip;
  const uint16_t sport = from_client ? 40023 : 23, dport = from_client ? 23 : 40023;
  // seq is a reference, so the sender's counter itself advances below, while ack is the other
  // side's next expected byte.
  uint32_t& seq = from_client ? client_seq_ : host_seq_;
  const uint32_t ack = from_client ? host_seq_ : client_seq_;

  std::vector<uint8_t> tcp;
  be16(tcp, sport);
  be16(tcp, dport);
  be32(tcp, seq);
  be32(tcp, ack);
  tcp.push_back(0x50);  // header length 20
  tcp.push_back(0x18);  // PSH ACK
  be16(tcp, 65535);
  be16(tcp, 0);         // checksum, below
  be16(tcp, 0);
  tcp.insert(tcp.end(), payload.begin(), payload.end());
  // The TCP checksum also covers a pseudo header of both addresses, a zero, protocol 6 and the TCP
  // length. It is computed while its own field, bytes 16 and 17, is still zero.
  std::vector<uint8_t> pseudo(src, src + 4);
  pseudo.insert(pseudo.end(), dst, dst + 4);
  pseudo.push_back(0);
  pseudo.push_back(6);
  be16(pseudo, static_cast<uint32_t>(tcp.size()));
  pseudo.insert(pseudo.end(), tcp.begin(), tcp.end());
  const uint16_t tsum = checksum(pseudo.data(), pseudo.size());
  tcp[16] = static_cast<uint8_t>(tsum >> 8);
  tcp[17] = static_cast<uint8_t>(tsum);
  // This comes after the header is built: a first client segment of 3 bytes carries 1000, the next
  // one 1003.
  seq += static_cast<uint32_t>(payload.size());

  std::vector<uint8_t> ip = {0x45, 0x00};
  be16(ip, static_cast<uint32_t>(20 + tcp.size()));
  be16(ip, static_cast<uint32_t>(frames_.size() + 1));
  be16(ip, 0x4000);  // don't fragment
  ip.push_back(64);
  ip.push_back(6);
  be16(ip, 0);
  ip.insert(ip.end(), src, src + 4);
  ip.insert(ip.end(), dst, dst + 4);
  // The IPv4 checksum covers these 20 header bytes only and goes into bytes 10 and 11.
  const uint16_t isum = checksum(ip.data(), ip.size());
  ip[10] = static_cast<uint8_t>(isum >> 8);
  ip[11] = static_cast<uint8_t>(isum);

  // The destination address comes first, then the source: the client ends in 1, the host in 2.
  // 0x0800 marks IPv4.
  std::vector<uint8_t> frame = {0, 0, 0, 0, 0, from_client ? uint8_t(2) : uint8_t(1),
                                0, 0, 0, 0, 0, from_client ? uint8_t(1) : uint8_t(2), 0x08, 0x00};
  frame.insert(frame.end(), ip.begin(), ip.end());
  frame.insert(frame.end(), tcp.begin(), tcp.end());
  frames_.push_back(std::move(frame));
}

void PcapWriter::client(const std::vector<uint8_t>& payload) { segment(true, payload); }
void PcapWriter::host(const std::vector<uint8_t>& payload) { segment(false, payload); }
void PcapWriter::client_record(const std::vector<uint8_t>& r) { client(telnet_frame(r)); }
void PcapWriter::host_record(const std::vector<uint8_t>& r) { host(telnet_frame(r)); }

void PcapWriter::negotiate(const std::string& terminal) {
  host({kIac, kDo, kTtype});
  client({kIac, kWill, kTtype});
  // After the terminal type option, 1 asks for the type (SEND) and 0 introduces the answer (IS).
  host({kIac, kSb, kTtype, 1, kIac, kSe});
  std::vector<uint8_t> is = {kIac, kSb, kTtype, 0};
  is.insert(is.end(), terminal.begin(), terminal.end());
  is.push_back(kIac);
  is.push_back(kSe);
  client(is);
  host({kIac, kDo, kOptEor, kIac, kWill, kOptEor, kIac, kDo, kBinary, kIac, kWill, kBinary});
  client({kIac, kWill, kOptEor, kIac, kDo, kOptEor, kIac, kWill, kBinary, kIac, kDo, kBinary});
}

bool PcapWriter::write(const std::string& path) const {
  std::vector<uint8_t> out;
  // A pcap reader learns the byte order of the file from this number, so it must be written the
  // same way as the fields after it.
  le32(out, 0xA1B2C3D4);
  le16(out, 2);
  le16(out, 4);
  le32(out, 0);
  le32(out, 0);
  le32(out, 65535);
  le32(out, 1);  // Ethernet
  // Fixed times one second apart make the same exchange give the same file on each run.
  uint32_t t = 1700000000;
  for (const auto& f : frames_) {
    le32(out, t++);
    le32(out, 0);
    // Captured and original length are equal because frames are stored whole.
    le32(out, static_cast<uint32_t>(f.size()));
    le32(out, static_cast<uint32_t>(f.size()));
    out.insert(out.end(), f.begin(), f.end());
  }
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(o);
}

bool have_tshark() { return std::system("tshark -v >/dev/null 2>&1") == 0; }

// The arguments go into the command line as they are, so a caller has to quote a filter containing
// spaces itself.
std::string tshark(const std::string& args) {
  return nbtest::run_command("tshark " + args + " 2>/dev/null").out;
}

}  // namespace enginetest
