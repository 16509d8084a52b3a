#include "engine/checksums/KernelChoice.h"

namespace kernel_choice {
namespace {

uint32_t AskProcessor() {
  uint32_t f = 0;
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's probe also asks the system whether it saves the AVX and
  // AVX-512 registers, which the instructions alone do not say.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) f |= kSsse3;
  if (__builtin_cpu_supports("pclmul")) f |= kPclmul;
  if (__builtin_cpu_supports("avx2")) f |= kAvx2;
  if (__builtin_cpu_supports("avx512f")) f |= kAvx512F;
  if (__builtin_cpu_supports("avx512bw")) f |= kAvx512BW;
  if (__builtin_cpu_supports("vpclmulqdq")) f |= kVpclmul;
#endif
  return f;
}

}  // namespace

uint32_t CpuFeatures() {
  static const uint32_t features = AskProcessor();
  return features;
}

}  // namespace kernel_choice
