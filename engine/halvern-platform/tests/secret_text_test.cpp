#include "halvern/platform/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvern_platform::secrets {
namespace {

struct LineCase {
  const char* name;
  std::string line;
  std::string shown;
};

TEST(SecretText, CommandLines) {
  const std::vector<LineCase> cases = {
      {"option=value", "app --token=sk-ant-PLANTED1 --port=80", "app --token=‹redacted› --port=80"},
      {"option value, next argument kept", "app --password PLANTED2 --verbose run",
       "app --password ‹redacted› --verbose run"},
      {"URL password", "git clone https://user:PLANTED3@host/repo.git", "git clone https://user:‹redacted›@host/repo.git"},
      {"password=", "db --password=x", "db --password=‹redacted›"},
      {"single dash", "agent -token abc -api-key=k -Djavax.net.ssl.keyStorePassword=changeit",
       "agent -token ‹redacted› -api-key=‹redacted› -Djavax.net.ssl.keyStorePassword=‹redacted›"},
      {"secret names", "x --client-secret s --authToken t --access_key a --passphrase p --auth u:p --key k",
       "x --client-secret ‹redacted› --authToken ‹redacted› --access_key ‹redacted› --passphrase ‹redacted› "
       "--auth ‹redacted› --key ‹redacted›"},
      {"short options are not read", "mysql -p hunter2 -u root", "mysql -p hunter2 -u root"},
      {"a secret option before another option", "login --password --verbose x", "login --password --verbose x"},
      {"a secret option last", "login --password", "login --password"},
      {"empty value", "login --password= next", "login --password= next"},
      {"token prefixes", "t sk-ant-api03-abcdefgh ghp_abcdefghijkl xoxb-1234-5678-abcd AKIAIOSFODNN7EXAMPLE",
       "t ‹redacted› ‹redacted› ‹redacted› ‹redacted›"},
      {"tokens after = and :", "t --header=x-goog-api-key:AIzaSyA1234567890 --x=glpat-abcdefghij,github_pat_11ABCDEFGH",
       "t --header=x-goog-api-key:‹redacted› --x=‹redacted›,‹redacted›"},
      {"bearer", "curl -H Authorization: Bearer abc.def.ghi https://h/", "curl -H Authorization: Bearer ‹redacted› https://h/"},
      {"environment assignments", "docker run -e OPENAI_API_KEY=sk-x -e LANG=C.UTF-8 -e DB_PASSWORD=pw img",
       "docker run -e OPENAI_API_KEY=‹redacted› -e LANG=C.UTF-8 -e DB_PASSWORD=‹redacted› img"},
      {"URL query", "fetch https://api.h/v1?api_key=abc&page=2&access_token=t#top",
       "fetch https://api.h/v1?api_key=‹redacted›&page=2&access_token=‹redacted›#top"},
      {"token as URL user", "git push https://ghp_abcdefghijkl@github.com/o/r ssh://git@host/r",
       "git push https://‹redacted›@github.com/o/r ssh://git@host/r"},
      {"PEM block", "tool --cert -----BEGIN PRIVATE KEY-----\nMIIEv\nQ==\n-----END PRIVATE KEY----- --next",
       "tool --cert ‹redacted› --next"},
      {"blanks kept", "a\t--token=x  b\n", "a\t--token=‹redacted›  b\n"},
      {"harmless", "python3 -m http.server 8000 --max-tokens 100 --tokenizer gpt2 --lang=sk-SK --sort-keys "
                   "--password-file /run/pw --token-env TOKEN_VAR --keyboard-layout us git@host:r",
       "python3 -m http.server 8000 --max-tokens 100 --tokenizer gpt2 --lang=sk-SK --sort-keys "
       "--password-file /run/pw --token-env TOKEN_VAR --keyboard-layout us git@host:r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(masked_command_line(c.line), c.shown) << c.name;
    // Masking what is already masked changes nothing.
    std::string again = c.shown;
    EXPECT_FALSE(mask_command_line(again)) << c.name;
  }
  EXPECT_EQ(masked_command_line("run --token abc", "<redacted>"), "run --token <redacted>");
}

// The words of an argv list, masked one by one, read as one command line.
TEST(SecretText, ArgvIsOneCommandLine) {
  std::vector<std::string> argv = {"app", "--password", "PLANTED2", "next", "--token=t"};
  CommandLineState state;
  for (auto& word : argv) mask_command_line(word, state);
  EXPECT_EQ(argv, (std::vector<std::string>{"app", "--password", "‹redacted›", "next", "--token=‹redacted›"}));
}

}  // namespace
}  // namespace halvern_platform::secrets
