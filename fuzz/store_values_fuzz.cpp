// libFuzzer target: any bytes as a run of store operations on a store in memory: values of
// every kind written to a few keys, then checked adds. An add must never wrap, never overwrite
// a value of another kind, and say Stored exactly when it changed the value by its delta.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/services/log.h"
#include "engine/services/store.h"

namespace {

// Reads `n` bytes of the input as a little-endian integer (missing bytes read as 0).
int64_t take(const uint8_t*& p, const uint8_t* end, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && p < end; ++i, ++p) v |= static_cast<uint64_t>(*p) << (8 * i);
  return static_cast<int64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static eng::Log* log = [] {
    auto* l = new eng::Log();
    l->setConsole(false);
    l->setCapture(false);
    return l;
  }();
  auto store = eng::openSqliteStore(":memory:", *log);
  const char* const keys[] = {"Coin", "TiLi", "WEEK", "beforeTime"};
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  while (p < end) {
    const uint8_t op = *p++;
    const char* key = keys[(op >> 4) & 3];
    switch (op & 7) {
      case 0: (void)store->setInt(key, take(p, end, 8)); break;
      case 1: {
        double d;
        const int64_t bits = take(p, end, 8);
        std::memcpy(&d, &bits, sizeof d);
        (void)store->setFloat(key, d);
        break;
      }
      case 2: {
        const size_t n = static_cast<size_t>(take(p, end, 1)) % 24;
        const size_t have = std::min(n, static_cast<size_t>(end - p));
        (void)store->setString(key, std::string(reinterpret_cast<const char*>(p), have));
        p += have;
        break;
      }
      case 3: (void)store->remove(key); break;
      default: {
        // Small deltas near zero and large ones near the ends of the range.
        const int64_t delta = (op & 8) ? take(p, end, 8) : take(p, end, 1) - 128;
        const eng::StoreKind kind = store->kindOf(key);
        const int64_t before = store->getInt(key);
        const std::string text = store->getString(key);
        const eng::StoreResult r = store->addInt(key, delta);
        int64_t sum = 0;
        const bool overflows = __builtin_add_overflow(before, delta, &sum);
        const bool addable = kind == eng::StoreKind::Integer || kind == eng::StoreKind::Absent;
        if (r.has_value() != (addable && !overflows)) __builtin_trap();
        if (r.has_value() && (*r != sum || store->getInt(key) != sum)) __builtin_trap();
        // A refused add leaves the key as it was, kind and value.
        if (!r.has_value() && (store->kindOf(key) != kind || store->getInt(key) != before || store->getString(key) != text))
          __builtin_trap();
        break;
      }
    }
  }
  return 0;
}
