// halvern/mcp/reports/metric_value.h
//
// The text of one trend value of an entity, in the unit its metric is measured in.
//
//   reports::process::format_metric_value("memory_bytes", -1536.0);  // "-1.50 KB"
//   reports::process::format_metric_value("disk_activity_bps", 2048); // "2.00 KB/s"
//   reports::process::format_metric_value("cpu_percent", 12.34);      // "12.3"
#pragma once

#include <string>
#include <string_view>

namespace halvern_mcp::reports::process {

// "memory_bytes" as a signed byte text, "disk_activity_bps" and "network_activity_bps"
// as a signed byte text per second (NaN reads 0), any other metric with one decimal.
[[nodiscard]] std::string format_metric_value(std::string_view metric, double value);

}  // namespace halvern_mcp::reports::process
