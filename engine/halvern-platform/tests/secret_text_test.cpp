#include "halvern/platform/secret_text.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One command line given as argv words (masked one by one, the state carried) and as
// the joined line: both must come out the same.
struct ArgvCase {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> shown;
};

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

void expect_masked_both_ways(const ArgvCase& c) {
  std::vector<std::string> argv = c.argv;
  CommandLineState state;
  for (auto& word : argv) mask_command_line(word, state);
  EXPECT_EQ(argv, c.shown) << c.name << " (argv)";
  EXPECT_EQ(masked_command_line(joined(c.argv)), joined(c.shown)) << c.name << " (line)";
  // Masking what is already masked changes nothing.
  std::string again = joined(c.shown);
  EXPECT_FALSE(mask_command_line(again)) << c.name;
}

// The forms people write secrets in: attached short-option values, credential headers,
// long options named for what they hold, redis-cli's -a and the providers' credential
// shapes. The secret goes; program, option and header names stay.
TEST(SecretText, CommonSecretForms) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::vector<ArgvCase> cases = {
      {"-p attached", {"mysql", "-uroot", "-pS3cret", "db"}, {"mysql", "-uroot", "-p‹redacted›", "db"}},
      {"-p attached, lower-case word and digit", {"mariadb", "-phunter2"}, {"mariadb", "-p‹redacted›"}},
      {"-u attached user:password", {"tool", "-ualice:s3cret"}, {"tool", "-ualice:‹redacted›"}},
      {"-H header, one argv word", {"curl", "-H", "X-Api-Key: abc", "https://h/"},
       {"curl", "-H", "X-Api-Key: ‹redacted›", "https://h/"}},
      {"--header header", {"wget", "--header", "X-Auth-Token: t0k", "https://h/"},
       {"wget", "--header", "X-Auth-Token: ‹redacted›", "https://h/"}},
      {"--header=Name:value", {"curl", "--header=X-Auth-Token:abc", "h"}, {"curl", "--header=X-Auth-Token:‹redacted›", "h"}},
      {"--header=Name: value", {"curl", "--header=X-Api-Key: abc", "h"}, {"curl", "--header=X-Api-Key: ‹redacted›", "h"}},
      {"-H attached", {"curl", "-HX-Session-Id:abc", "h"}, {"curl", "-HX-Session-Id:‹redacted›", "h"}},
      {"cookie header", {"curl", "-H", "Cookie: session=abc", "h"}, {"curl", "-H", "Cookie: ‹redacted›", "h"}},
      {"cookies past a ';'", {"curl", "-H", "Cookie: a=1; b=2", "h"}, {"curl", "-H", "Cookie: ‹redacted› ‹redacted›", "h"}},
      {"set-cookie header, names compared without case", {"t", "-H", "set-cookie: sid=x", "-H", "X-PASSWORD: y"},
       {"t", "-H", "set-cookie: ‹redacted›", "-H", "X-PASSWORD: ‹redacted›"}},
      {"header scheme word stays", {"curl", "-H", "X-Auth: Bearer abc", "h"}, {"curl", "-H", "X-Auth: Bearer ‹redacted›", "h"}},
      {"--db-pass", {"app", "--db-pass", "abc", "--db-pass=abc"}, {"app", "--db-pass", "‹redacted›", "--db-pass=‹redacted›"}},
      {"--db-password, --oauth2-bearer", {"app", "--db-password", "x", "--oauth2-bearer", "y"},
       {"app", "--db-password", "‹redacted›", "--oauth2-bearer", "‹redacted›"}},
      {"named words", {"app", "--admin-pwd=a", "--cred", "b", "--proxy-auth", "u:p", "--master_key", "k", "--auth-header", "z"},
       {"app", "--admin-pwd=‹redacted›", "--cred", "‹redacted›", "--proxy-auth", "‹redacted›", "--master_key", "‹redacted›",
        "--auth-header", "‹redacted›"}},
      {"redis-cli -a", {"redis-cli", "-h", "db", "-a", "abc", "ping"}, {"redis-cli", "-h", "db", "-a", "‹redacted›", "ping"}},
      {"redis-cli by path, under another program", {"sudo", "/usr/bin/redis-cli", "-a", "abc"},
       {"sudo", "/usr/bin/redis-cli", "-a", "‹redacted›"}},
      {"redis-cli -a after an argument holding a ';'", {"redis-cli", "-c", "import time; time.sleep(9)", "-a", "abc"},
       {"redis-cli", "-c", "import time; time.sleep(9)", "-a", "‹redacted›"}},
      {"GitHub tokens", {"gh", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", "--foo=gho_16C7e42F292c6912E7710c8383"},
       {"gh", "‹redacted›", "--foo=‹redacted›"}},
      {"more token shapes", {"t", "ghs_abcdefghij12", "github_pat_11ABCDEFG0abc", "glpat-abcdefghij12345"},
       {"t", "‹redacted›", "‹redacted›", "‹redacted›"}},
      {"Slack tokens", {"t", "xoxa-1234-abcdefgh", "xoxb-1234-abcdefgh", "xoxp-1234-abcdefgh", "xoxr-1234-abcdefgh",
                        "xoxs-1234-abcdefgh"},
       {"t", "‹redacted›", "‹redacted›", "‹redacted›", "‹redacted›", "‹redacted›"}},
      {"sk- and AKIA", {"t", "sk-proj-abcdefghijklmnopqrstuvwx", "key=AKIAIOSFODNN7EXAMPLE"},
       {"t", "‹redacted›", "key=‹redacted›"}},
      {"JWT as a word and a value", {"t", jwt, "--id=" + jwt, "'" + jwt + "'"},
       {"t", "‹redacted›", "--id=‹redacted›", "'‹redacted›'"}},
      {"unsigned JWT, a dot after a JWT", {"t", "eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.", jwt + "."},
       {"t", "‹redacted›", "‹redacted›."}},
  };
  for (const auto& c : cases) expect_masked_both_ways(c);
}

// Ordinary command lines, among them the ones whose options look like the secret forms,
// stay byte for byte.
TEST(SecretText, OrdinaryCommandLinesStay) {
  const std::vector<std::string> lines = {
      "g++ -pthread -pipe -O2 -pedantic -pg -pie -print-file-name=libc.so -o a.out a.cpp",
      "mkdir -p /tmp/a/b && mkdir -p build && mkdir -pv out",
      "ssh -p 22 host && ssh -p2222 host && scp -P 22 a host:b",
      "strace -p 1234 -f && strace -p1234 && lsof -p 4194304",
      "docker run -p 8080:80 -p8080:80 -p 127.0.0.1:9000:9000/udp img",
      "find . -path ./x -prune -o -user bob -perm 644 -print0 -printf %p",
      "cp -pR src dst && rsync -pv a b && tar -pxzf a.tgz && tar -xzf b.tgz && sort -uk2 f && find -perm -u+x",
      "mysql -uroot -p db && sudo -uroot ls && patch -p1 -u",
      "git log --author=x --author bob && setxkbmap --keyboard us -option keypad:pointerkeys",
      "python3 -m http.server 8000",
      "grep -i key file && grep -H token notes.txt && grep -a token x",
      "llm --tokens 10 --max-tokens 100 --sort-keys --keys a --authors b --passes 2",
      "certbot --rsa-key-size 4096 --key-type ecdsa && cryptsetup --key-size 512 --key-slot 1 luksOpen d",
      "curl --auth-type basic --auth-url https://h/ --no-auth x && ansible-playbook --ask-pass --ask-vault-pass site.yml",
      "app --token-file /run/t --db-pass-file /run/p --key-env K --pwd /srv/x --cred-dir /etc/c",
      "curl -H Accept: application/json -H X-Request-Id: 42 -H Content-Type: text/plain https://h/",
      "ls -a abc && tar -a -cf x.tar.gz d && redis-server --port 6379 -a x",
      "redis-cli -h db ping ; ls -a abc && redis-cli ping | tar -a -cf x.tgz d",
      "echo eyJ.x.y sk-short ghp_short AKIA xoxb- eyJhbGciOiJIUzI1NiJ9",
  };
  for (const auto& line : lines) {
    EXPECT_EQ(masked_command_line(line), line);
    std::vector<std::string> argv;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t end = std::min(line.find(' ', i), line.size());
      argv.push_back(line.substr(i, end - i));
      i = end + 1;
    }
    const std::vector<std::string> words = argv;
    CommandLineState state;
    for (auto& word : argv) mask_command_line(word, state);
    EXPECT_EQ(argv, words) << line;
  }
}

// The forms inside a shell text, where quotes close on the secret's last word.
TEST(SecretText, CommonSecretFormsInAShellText) {
  const std::vector<LineCase> cases = {
      {"-H with double quotes", "sh -c \"curl -H \"X-Api-Key: abc\" -H 'Cookie: session=abc' https://h/\"",
       "sh -c \"curl -H \"X-Api-Key: ‹redacted› -H 'Cookie: ‹redacted› https://h/\""},
      {"-p attached in a quoted line", "bash -c 'mysql -uroot -pS3cret db'", "bash -c 'mysql -uroot -p‹redacted› db'"},
      {"redis-cli in a shell text", "sh -c \"redis-cli -a 'abc' ping\"", "sh -c \"redis-cli -a '‹redacted› ping\""},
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
