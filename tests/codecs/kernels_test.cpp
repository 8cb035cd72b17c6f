// The choice of the kernel family: the processor's families, a request by
// name and the warning when it cannot be met. The codec tests run once per
// family, named to this program in SCRIVANE_CODEC_KERNEL (see
// CMakeLists.txt); a family this processor lacks skips them.

#include "codecs/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kernel_choice.h"

namespace scrivane {
namespace {

// What SCRIVANE_CODEC_KERNEL asks this test program for; null when unset.
const char* requested_name() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
  return std::getenv("SCRIVANE_CODEC_KERNEL");
}

// The family that SCRIVANE_CODEC_KERNEL asks for, if it names one.
std::optional<KernelFamily> requested_family() {
  const char* const name = requested_name();
  for (const KernelFamily family :
       {KernelFamily::portable, KernelFamily::avx2, KernelFamily::avx512}) {
    if (name != nullptr && kernel_family_name(family) == name) {
      return family;
    }
  }
  return std::nullopt;
}

bool available(KernelFamily family) {
  const std::span<const KernelFamily> families = available_kernel_families();
  return std::find(families.begin(), families.end(), family) != families.end();
}

// Runs every test with the family that SCRIVANE_CODEC_KERNEL names, on the
// one thread that runs the tests. A family this processor lacks skips the
// whole run: the widest family would run instead, which its own run tests.
// A name that is no family is reported, and the widest family runs.
class RequestedFamily : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::optional<KernelFamily> family = requested_family();
    if (family && !available(*family)) {
      // A skip here runs no test and reports none as skipped: the marker in
      // the message is what tells CTest that the run was skipped.
      GTEST_SKIP() << "[  SKIPPED ] this processor cannot run the " << kernel_family_name(*family)
                   << " kernels";
    }
    const testing::KernelChoice choice =
        testing::choose_kernel_family(requested_name(), available_kernel_families());
    if (!choice.warning.empty()) {
      std::fprintf(stderr, "%s\n", choice.warning.c_str());
    }
    override_.emplace(choice.family);
  }
  void TearDown() override { override_.reset(); }

 private:
  std::optional<KernelOverride> override_;
};

[[maybe_unused]] ::testing::Environment* const kRequestedFamily =
    ::testing::AddGlobalTestEnvironment(new RequestedFamily);

TEST(Kernels, TheRequestedFamilyOrElseTheWidestRuns) {
  const std::optional<KernelFamily> family = requested_family();
  EXPECT_EQ(codec_kernels().family, family.value_or(available_kernel_families().back()));
}

TEST(Kernels, EachTableIsItsFamilysAndPortableComesFirst) {
  const std::span<const KernelFamily> families = available_kernel_families();
  ASSERT_FALSE(families.empty());
  EXPECT_EQ(families.front(), KernelFamily::portable);
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  for (const KernelFamily family : families) {
    EXPECT_EQ(codec_kernels(family).family, family);
  }
}

// CPUID leaves 1, 7 and 80000001H and XCR0 of real processors, and the
// family each runs. The Zen 3 leaves were read on an EPYC 7003 under a
// hypervisor (leaf 1 has the hypervisor bit); the others are those that the
// processors report, their feature bits as the vendors' manuals list them
// for each model.
struct Processor {
  const char* name = nullptr;
  ProcessorFeatures features;
  KernelFamily family = KernelFamily::portable;
};
constexpr std::uint64_t kSavesZmm = 0x2E7;  // x87, SSE, AVX, opmask, ZMM, PKRU
const Processor kProcessors[] = {
    {"Haswell (Core i7-4770)",
     {0x7FFAFBFF, 0x000027AB, 0x00000000, 0x00000021, 0x7},
     KernelFamily::avx2},
    // AVX-512 F, CD, BW, VL, but neither VBMI nor VBMI2; EBX bit 1 and bit 6
    // are set, where a read of ECX's bits from EBX would find them.
    {"Skylake-X (Xeon Gold 6148)",
     {0x7FFEFBFF, 0xD39FFFFB, 0x00000018, 0x00000121, 0x2FF},
     KernelFamily::avx2},
    {"Ice Lake (Xeon Platinum 8380)",
     {0x7FFEFBFF, 0xF3BFB7EF, 0x40417F5E, 0x00000121, kSavesZmm},
     KernelFamily::avx512},
    {"Zen 3 (EPYC 7003)",
     {0xFFFA3203, 0x219C07AB, 0x0040069C, 0x004003F3, 0x207},
     KernelFamily::avx2},
    {"Zen 4 (EPYC 9004)",
     {0x7ED8320B, 0xF1BF97A9, 0x00415FDE, 0x75C237FF, kSavesZmm},
     KernelFamily::avx512},
    // SSE4.2 and POPCNT, no AVX, no BMI.
    {"Atom without AVX2 (Goldmont, Atom C3958)",
     {0x4FF8E3BF, 0x22944287, 0, 0x00000101, 0x1B},
     KernelFamily::portable},
    // The processor has AVX2, the operating system saves only x87 and SSE.
    {"Haswell, the OS not saving YMM",
     {0x7FFAFBFF, 0x000027AB, 0, 0x00000021, 0x3},
     KernelFamily::portable},
    // Nor has it enabled XSAVE: XCR0 is not read, whatever it holds.
    {"Haswell, the OS without XSAVE",
     {0x77FAFBFF, 0x000027AB, 0, 0x00000021, 0x7},
     KernelFamily::portable},
    // AVX-512 instructions but no saving of the ZMM registers.
    {"Ice Lake, the OS saving only YMM",
     {0x7FFEFBFF, 0xF3BFB7EF, 0x40417F5E, 0x00000121, 0x7},
     KernelFamily::avx2},
};

TEST(Kernels, EachRecordedProcessorRunsItsFamily) {
  for (const Processor& processor : kProcessors) {
    EXPECT_EQ(widest_kernel_family(processor.features), processor.family) << processor.name;
  }
}

// Each bit that a family needs, taken away alone from a processor that has
// all of them, leaves the family before it: a bit read from the wrong place
// or not read at all fails here.
TEST(Kernels, EachNeededBitTakenAwayLeavesTheFamilyBefore) {
  const ProcessorFeatures ice_lake = kProcessors[2].features;
  ASSERT_EQ(widest_kernel_family(ice_lake), KernelFamily::avx512);
  const struct {
    const char* name;
    std::uint32_t ProcessorFeatures::*reg;
    unsigned bit;
    KernelFamily family;
  } bits[] = {
      {"OSXSAVE", &ProcessorFeatures::leaf1_ecx, 27, KernelFamily::portable},
      {"AVX", &ProcessorFeatures::leaf1_ecx, 28, KernelFamily::portable},
      {"POPCNT", &ProcessorFeatures::leaf1_ecx, 23, KernelFamily::portable},
      {"BMI1", &ProcessorFeatures::leaf7_ebx, 3, KernelFamily::portable},
      {"AVX2", &ProcessorFeatures::leaf7_ebx, 5, KernelFamily::portable},
      {"BMI2", &ProcessorFeatures::leaf7_ebx, 8, KernelFamily::portable},
      {"LZCNT", &ProcessorFeatures::extended_ecx, 5, KernelFamily::portable},
      {"AVX512F", &ProcessorFeatures::leaf7_ebx, 16, KernelFamily::avx2},
      {"AVX512CD", &ProcessorFeatures::leaf7_ebx, 28, KernelFamily::avx2},
      {"AVX512BW", &ProcessorFeatures::leaf7_ebx, 30, KernelFamily::avx2},
      {"AVX512VL", &ProcessorFeatures::leaf7_ebx, 31, KernelFamily::avx2},
      {"AVX512_VBMI", &ProcessorFeatures::leaf7_ecx, 1, KernelFamily::avx2},
      {"AVX512_VBMI2", &ProcessorFeatures::leaf7_ecx, 6, KernelFamily::avx2},
  };
  for (const auto& b : bits) {
    ProcessorFeatures features = ice_lake;
    features.*b.reg &= ~(std::uint32_t{1} << b.bit);
    EXPECT_EQ(widest_kernel_family(features), b.family) << "without " << b.name;
  }
  // And each register state: SSE, AVX, opmask, upper halves of ZMM0-15, ZMM16-31.
  const struct {
    unsigned bit;
    KernelFamily family;
  } states[] = {{1, KernelFamily::portable},
                {2, KernelFamily::portable},
                {5, KernelFamily::avx2},
                {6, KernelFamily::avx2},
                {7, KernelFamily::avx2}};
  for (const auto& state : states) {
    ProcessorFeatures features = ice_lake;
    features.xcr0 &= ~(std::uint64_t{1} << state.bit);
    EXPECT_EQ(widest_kernel_family(features), state.family) << "without XCR0 bit " << state.bit;
  }
}

TEST(Kernels, TheFamiliesAreThoseUpToTheWidest) {
  using enum KernelFamily;
  EXPECT_EQ(kernel_families_up_to(portable), std::vector<KernelFamily>{portable});
  EXPECT_EQ(kernel_families_up_to(avx2), (std::vector<KernelFamily>{portable, avx2}));
  EXPECT_EQ(kernel_families_up_to(avx512), (std::vector<KernelFamily>{portable, avx2, avx512}));
}

// Whether this processor and its operating system run `family`, as the
// compiler's own run-time check sees it, independently of the library's.
bool compiler_says_runs(KernelFamily family) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
#if defined(__clang__)
  // clang 14 has no name for LZCNT here; every processor with AVX2 and BMI2
  // has it.
  constexpr bool lzcnt = true;
#else
  const bool lzcnt = __builtin_cpu_supports("lzcnt");
#endif
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && lzcnt && __builtin_cpu_supports("popcnt");
  switch (family) {
    case KernelFamily::portable:
      return true;
    case KernelFamily::avx2:
      return avx2;
    case KernelFamily::avx512:
      return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
  }
  return false;
#else
  return family == KernelFamily::portable;
#endif
}

// The library offers every family that the processor runs, and only those;
// the line printed says which ran and which this processor lacks.
TEST(Kernels, TheLibraryOffersEachFamilyThisProcessorRuns) {
  std::string runs;
  std::string lacks;
  for (const KernelFamily family :
       {KernelFamily::portable, KernelFamily::avx2, KernelFamily::avx512}) {
    EXPECT_EQ(available(family), compiler_says_runs(family)) << kernel_family_name(family);
    (available(family) ? runs : lacks) += " " + std::string(kernel_family_name(family));
  }
  std::printf("scrivane: kernel families this processor runs:%s; lacks:%s\n", runs.c_str(),
              lacks.empty() ? " none" : lacks.c_str());
}

TEST(Kernels, ChoiceOfTheRequestedFamily) {
  using enum KernelFamily;
  const std::vector<KernelFamily> x86{portable, avx2, avx512};
  const std::vector<KernelFamily> older{portable, avx2};
  const std::vector<KernelFamily> other{portable};
  const struct {
    const char* requested;
    const std::vector<KernelFamily>& available;
    KernelFamily chosen;
    std::string_view warning;
  } cases[] = {
      {nullptr, x86, avx512, ""},
      {"", older, avx2, ""},  // set but empty: as if not set
      {"portable", x86, portable, ""},
      {"avx2", x86, avx2, ""},
      {"avx512", x86, avx512, ""},
      {"portable", other, portable, ""},
      {"avx512", older, avx2,
       "scrivane: SCRIVANE_CODEC_KERNEL=avx512 needs instructions this processor lacks; "
       "using avx2"},
      {"avx2", other, portable,
       "scrivane: SCRIVANE_CODEC_KERNEL=avx2 needs instructions this processor lacks; "
       "using portable"},
      // Names are exact: no other case, no spaces, no other families.
      {"AVX2", x86, avx512,
       "scrivane: SCRIVANE_CODEC_KERNEL=AVX2 is none of portable, avx2, avx512; using avx512"},
      {"avx2 ", older, avx2,
       "scrivane: SCRIVANE_CODEC_KERNEL=avx2  is none of portable, avx2, avx512; using avx2"},
      {"neon", other, portable,
       "scrivane: SCRIVANE_CODEC_KERNEL=neon is none of portable, avx2, avx512; using portable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested == nullptr ? "(not set)" : c.requested);
    const testing::KernelChoice choice = testing::choose_kernel_family(c.requested, c.available);
    EXPECT_EQ(choice.family, c.chosen);
    EXPECT_EQ(choice.warning, c.warning);
  }
}

}  // namespace
}  // namespace scrivane
