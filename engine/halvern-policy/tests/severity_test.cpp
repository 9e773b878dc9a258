/*
 * Checks that severity bands sort from least to most serious and that their JSON texts are written
 * and read back as declared.
 */
#include "halvern/policy/severity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"

namespace halvern_policy {
namespace {

using enum SeverityBand;

TEST(SeverityBand, SortsBySeverityAndWritesItsTexts) {
  std::vector<SeverityBand> bands{Critical, Info, Warning};
  std::sort(bands.begin(), bands.end());
  EXPECT_EQ(bands, (std::vector<SeverityBand>{Info, Warning, Critical}));
  EXPECT_EQ(halvern_model::to_json_text(bands, halvern_model::JsonLayout::Compact),
            R"(["info","warning","critical"])");
  EXPECT_EQ(halvern_model::from_json_text<SeverityBand>(R"("warning")").value(), Warning);
  // A mere prefix of a known text must be refused, not matched to the nearest band.
  EXPECT_FALSE(halvern_model::from_json_text<SeverityBand>(R"("warn")"));
}

}  // namespace
}  // namespace halvern_policy
