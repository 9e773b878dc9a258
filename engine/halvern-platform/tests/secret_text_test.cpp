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
      {"other short options are not read", "tool -P hunter2 -k x9Y -e KEYBOARD", "tool -P hunter2 -k x9Y -e KEYBOARD"},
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

// The options whose value is a secret only when it looks like one, headers and
// assignments: each form masked, program, flag and header names kept, ordinary values
// untouched.
TEST(SecretText, ShortFlagsHeadersAndAssignments) {
  const std::vector<LineCase> cases = {
      {"-p space form", "mysql -p hunter2 -u root", "mysql -p ‹redacted› -u root"},
      {"-p = form", "mysql -p=hunter2 db", "mysql -p=‹redacted› db"},
      {"-p port", "ssh -p 8080 host", "ssh -p 8080 host"},
      {"-p five digits", "nc -p 65535 h", "nc -p 65535 h"},
      {"-p process id", "lsof -p 4194304 && renice 5 -p 123456", "lsof -p 4194304 && renice 5 -p 123456"},
      {"-p longer number", "unlock -p 4194305 -p 98765432", "unlock -p ‹redacted› -p ‹redacted›"},
      {"-p port mapping", "docker run -p 8080:80 -p 127.0.0.1:9000:9000/udp -p 7000-7010 img",
       "docker run -p 8080:80 -p 127.0.0.1:9000:9000/udp -p 7000-7010 img"},
      {"-p path or word", "mkdir -p /tmp/a/b && mkdir -p build && pytest -p xdist",
       "mkdir -p /tmp/a/b && mkdir -p build && pytest -p xdist"},
      {"-p flag then option", "cp -p -r a b", "cp -p -r a b"},
      {"-u user:pass", "curl -u alice:s3cret https://h/", "curl -u alice:‹redacted› https://h/"},
      {"-u user name", "sudo -u postgres psql", "sudo -u postgres psql"},
      {"--user space form", "curl --user alice:s3cret h", "curl --user alice:‹redacted› h"},
      {"--user = form", "curl --user=alice:s3cret h", "curl --user=alice:‹redacted› h"},
      {"--user name", "app --user alice --user=bob", "app --user alice --user=bob"},
      {"--pass and --passwd", "app --pass hunter --passwd=Hunter2", "app --pass ‹redacted› --passwd=‹redacted›"},
      {"--pwd", "app --pwd Hunter2 --pwd=/srv/x", "app --pwd ‹redacted› --pwd=/srv/x"},
      {"--user-data-dir is not --user", "chrome --user-data-dir=/x --username bob", "chrome --user-data-dir=/x --username bob"},
      {"URL user:pass", "psql postgres://admin:Sup3r@db:5432/x", "psql postgres://admin:‹redacted›@db:5432/x"},
      {"Authorization header", "curl -H Authorization: Basic dXNlcjpwYXNz h", "curl -H Authorization: Basic ‹redacted› h"},
      {"Authorization without scheme", "curl -H Authorization: abc123 h", "curl -H Authorization: ‹redacted› h"},
      {"Authorization attached", "curl -HAuthorization:abc123 --header=Proxy-Authorization:Bearer t0k h",
       "curl -HAuthorization:‹redacted› --header=Proxy-Authorization:Bearer ‹redacted› h"},
      {"quoted header", "sh -c curl -H 'Authorization: Bearer t0k' h", "sh -c curl -H 'Authorization: Bearer ‹redacted› h"},
      {"assignments", "env GITHUB_TOKEN=t1 AWS_SECRET=t2 db_password=t3 api_key=t4 PATH=/bin",
       "env GITHUB_TOKEN=‹redacted› AWS_SECRET=‹redacted› db_password=‹redacted› api_key=‹redacted› PATH=/bin"},
      {"assignment as an option value", "docker build --build-arg=NPM_TOKEN=t1 --env=LANG=C",
       "docker build --build-arg=NPM_TOKEN=‹redacted› --env=LANG=C"},
      {"token options", "app --token t1 --api-key=t2 --secret t3", "app --token ‹redacted› --api-key=‹redacted› --secret ‹redacted›"},
      {"quoted option", "sh -c \"app --password='hunter2' -p 'Hunter2'\"", "sh -c \"app --password=‹redacted› -p '‹redacted›"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(masked_command_line(c.line), c.shown) << c.name;
    std::string again = c.shown;
    EXPECT_FALSE(mask_command_line(again)) << c.name;
  }
}

// The words of an argv list, masked one by one, read as one command line.
TEST(SecretText, ArgvIsOneCommandLine) {
  std::vector<std::string> argv = {"app", "--password", "PLANTED2", "next", "--token=t", "-u", "me:pw", "-p", "8080"};
  CommandLineState state;
  for (auto& word : argv) mask_command_line(word, state);
  EXPECT_EQ(argv, (std::vector<std::string>{"app", "--password", "‹redacted›", "next", "--token=‹redacted›", "-u",
                                            "me:‹redacted›", "-p", "8080"}));
}

}  // namespace
}  // namespace halvern_platform::secrets
