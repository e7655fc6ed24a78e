// hostsim's transfer program: request records to the transfer function.
#include "ftappc.h"

#include "fthost.h"
#include "tfwire.h"

// Answers one encoded transfer request by calling EHNTF_STF in-process and encoding its results.
// The request data sits at the start of a full-size buffer, which the call also uses for its
// output. An undecodable record is answered without a call.
std::vector<uint8_t> hsft_appc_answer(std::span<const uint8_t> record) {
  tfwire::Answer a;
  const auto q = tfwire::decode_request(record);
  if (!q) {
    a.primary = 0x2001;   // request length not valid
    return tfwire::encode(a);
  }
  std::vector<uint8_t> buffer(tfwire::kBufferSize, 0);
  std::copy(q->data.begin(), q->data.end(), buffer.begin());
  uint32_t handle = q->handle;
  const char* message = nullptr;
  uint16_t length = 0, secondary = 0;
  a.primary = EHNTF_STF(nullptr, nullptr, &handle, q->function, buffer.data(),
                        static_cast<uint16_t>(buffer.size()), static_cast<uint16_t>(q->data.size()),
                        q->function == kFtStart ? q->system.c_str() : nullptr, q->conversion,
                        &message, &length, &secondary);
  a.secondary = secondary;
  a.handle = handle;
  // The length must be read before another call resets it; bytes beyond it are request data or
  // padding.
  a.output.assign(buffer.begin(), buffer.begin() + static_cast<long>(hsft_last_output_length()));
  if (message) a.message.assign(message, std::min<size_t>(length, tfwire::kMaxMessage));
  return tfwire::encode(a);
}

void hsft_appc_serve(HsAppcOptions& options) {
  options.services[tfwire::kTpName] = hsft_appc_answer;
}
