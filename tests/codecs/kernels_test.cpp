// The choice of the kernel family: the processor's families, a request by
// name and the warning when it cannot be met. The codec tests run once per
// family, named to this program in SCRIVANE_CODEC_KERNEL (see
// CMakeLists.txt); a family this processor lacks skips them.

#include "codecs/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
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
