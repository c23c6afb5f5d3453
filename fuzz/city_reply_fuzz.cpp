// libFuzzer target: any bytes as the city lookup's reply body. Reading it must say yes with a
// city or no, never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gate/area_ad_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  AddressResponseBody reply;
  if (AddressResponseBody::parse(body, reply) && !reply.data) __builtin_trap();  // yes means a city
  return 0;
}
