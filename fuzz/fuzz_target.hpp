// One fuzz target per file: VARNHOLT_FUZZ_TARGET(name) { ...body using data, size... }
// Under libFuzzer (VARNHOLT_LIBFUZZER) the file becomes a fuzzer of its own;
// in the ordinary test run every target is registered and its committed
// corpus in fuzz/corpus/<name>/ is replayed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vh::fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  TargetFn fn;
  const Target* next;
};

// The registered targets, as a linked list (built before main runs).
const Target*& registered_targets();

struct Registrar {
  Target target;
  Registrar(const char* name, TargetFn fn) : target{name, fn, registered_targets()} {
    registered_targets() = &target;
  }
};

}  // namespace vh::fuzz

#ifdef VARNHOLT_LIBFUZZER
#define VARNHOLT_FUZZ_TARGET(name)                                                   \
  static int fuzz_##name(const uint8_t* data, size_t size);                           \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {          \
    return fuzz_##name(data, size);                                                   \
  }                                                                                   \
  static int fuzz_##name(const uint8_t* data, size_t size)
#else
#define VARNHOLT_FUZZ_TARGET(name)                                                   \
  static int fuzz_##name(const uint8_t* data, size_t size);                           \
  static ::vh::fuzz::Registrar fuzz_registrar_##name(#name, &fuzz_##name);            \
  static int fuzz_##name(const uint8_t* data, size_t size)
#endif
