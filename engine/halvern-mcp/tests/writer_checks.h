// What the two writers make of one record, and the check that the streamed value text
// is the printed document, byte for byte, for records filled every way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/json_value_text.h"
#include "record_fill.h"

namespace halvern_mcp::testing {

struct Written {
  std::string direct;    // empty for a value-only record
  std::string streamed;  // empty for a direct-only record
  std::string tree;
};

template <class R>
Written written(const R& record) {
  Written e;
  if constexpr (DirectWriterRecord<R>) e.direct = report_json_text(record);
  if constexpr (ValueBuilderRecord<R>) {
    e.streamed = report_value_text(record);
    e.tree = halvern_model::print_json(report_value(record));
  }
  return e;
}

// The streamed value text equals the printed document in both layouts.
template <class R>
void expect_streamed_equals_tree(std::uint64_t seeds) {
  using halvern_model::JsonLayout;
  auto check = [](const R& record, const std::string& what) {
    const auto document = report_value(record);
    for (const auto layout : {JsonLayout::Compact, JsonLayout::Indented}) {
      ASSERT_EQ(report_value_text(record, layout), halvern_model::print_json(document, layout))
          << halvern_model::record_name<R>() << " " << what;
    }
  };
  check(filled<R>(1, Fill::AllSet), "all set");
  check(filled<R>(1, Fill::NoneSet), "none set");
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    check(filled<R>(seed, Fill::Random), "seed " + std::to_string(seed));
  }
}

}  // namespace halvern_mcp::testing
