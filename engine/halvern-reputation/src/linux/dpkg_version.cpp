#include <string>

#include "halvern/platform/utf8.h"
#include "halvern/identity/text.h"
#include "halvern/reputation/dpkg_signing.h"

namespace halvern_reputation {

PackageVersionAnswer query_package_version(halvern_platform::CommandRunner& runner, std::string_view package,
                                           std::chrono::milliseconds timeout) {
  auto output = runner.run({.argv = {"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--",
                                     std::string(package)},
                            .timeout = timeout,
                            .output_limit = 4096});
  if (!output) {
    // Past the deadline the question is still open; any other failure is an answer.
    return {output.error().kind != halvern_platform::CommandErrorKind::TimedOut, std::nullopt};
  }
  if (!output->status.success()) return {true, std::nullopt};
  const std::string text = halvern_platform::repair_utf8(output->stdout_text);
  const std::string_view version = halvern_identity::trim_unicode_whitespace(text);
  if (version.empty()) return {true, std::nullopt};
  return {true, std::string(version)};
}

}  // namespace halvern_reputation
