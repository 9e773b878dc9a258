// Two probes over a real avahi-daemon, inside a network namespace the test makes: a veth
// pair with a link-local address, a private dbus-daemon on a socket path as the system
// bus and a private tmpfs over /run/avahi-daemon. The namespace is a PID namespace too,
// whose processes all end with its first one, the script's shell, whichever way the test
// ends. Needs root; with CI set it fails where it would skip.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <chrono>
#include <functional>
#include <optional>
#include <fstream>
#include <thread>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNamespaceScript = R"SH(
set -eu
T=$1
PROBE=$2
waitfor() { n=0; while [ ! -e "$T/$1" ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done; }
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true' EXIT
trap 'exit 143' TERM INT
ip link set lo up
ip link add d0 type veth peer name d0p
ip link set d0p up
ip link set d0 multicast on
ip addr add 169.254.10.1/16 dev d0
ip link set d0 up
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
dbus-daemon --session --address="unix:path=$T/bus" --nofork --nopidfile 2>"$T/bus.err" &
n=0; while [ ! -S "$T/bus" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/bus"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$T/avahi.conf" >"$T/avahi.log" 2>&1 &
"$PROBE" --snapshot "$T/a.json" >"$T/a.out" 2>"$T/a.err" &
A=$!
"$PROBE" --snapshot "$T/b.json" >"$T/b.out" 2>"$T/b.err" &
python3 -c '
import socket, sys
body = b"{\"entities\":[{\"is_adhoc\":1},{},{},{},{},{},{}],\"host\":{\"cpu_percent\":77}}"
reply = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("169.254.10.1", 47001)); s.listen(8); s.settimeout(600)
while True:
    c, _ = s.accept(); c.settimeout(5)
    try: c.recv(1024); c.sendall(reply)
    except OSError: pass
    c.close()
' 2>"$T/crafted.err" &
# Waits for the daemon to come onto the bus, however long that takes, then publishes.
avahi-publish --no-fail -s fake-peer _halvern._tcp 47001 >"$T/publish.out" 2>&1 &
waitfor browse
avahi-browse -rpt _halvern._tcp >"$T/browse.out" 2>&1 || true
touch "$T/browsed"
waitfor stop-a
kill -TERM $A
waitfor end
)SH";

constexpr const char* kAvahiConf = R"(
[server]
host-name=fleet-host
use-ipv4=yes
use-ipv6=yes
allow-interfaces=d0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// a.sh runs in fleet-a's namespace and starts b.sh in a namespace of its own beside it;
// the veth pair joins them. Each has its own bus, daemon and probe.
constexpr const char* kPairScript = R"SH(
set -eu
T=$1
PROBE=$2
SIDE=$3
waitfor() { n=0; while [ ! -e "$T/$1" ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done; }
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true' EXIT
trap 'exit 143' TERM INT
ip link set lo up
if [ "$SIDE" = a ]; then
  ip link add v0 type veth peer name v1
  unshare --net --mount --propagation private bash "$0" "$T" "$PROBE" b &
  B=$!
  # Moved only once b is in its own namespace.
  waitfor b-ready
  ip link set v1 netns $B
  IF=v0; ADDRESS=169.254.20.1/16
else
  touch "$T/b-ready"
  n=0; while ! ip link show v1 >/dev/null 2>&1 && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done
  IF=v1; ADDRESS=169.254.20.2/16
fi
ip link set $IF multicast on
ip addr add $ADDRESS dev $IF
ip link set $IF up
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
sed -e "s/@HOST@/fleet-$SIDE/" -e "s/@IF@/$IF/" "$T/pair.conf" >"$T/avahi-$SIDE.conf"
dbus-daemon --session --address="unix:path=$T/bus-$SIDE" --nofork --nopidfile 2>"$T/bus-$SIDE.err" &
n=0; while [ ! -S "$T/bus-$SIDE" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/bus-$SIDE"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$T/avahi-$SIDE.conf" >"$T/avahi-$SIDE.log" 2>&1 &
# Over its fixture when there is one, else over the real engine.
if [ -e "$T/$SIDE.json" ]; then set -- --snapshot "$T/$SIDE.json"; else set --; fi
"$PROBE" "$@" >"$T/$SIDE.out" 2>"$T/$SIDE.err" &
waitfor end
)SH";

void write(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

QJsonArray lastPeers(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const auto lines = file.readAll().trimmed().split('\n');
  return QJsonDocument::fromJson(lines.last()).object().value("peers").toArray();
}

QJsonObject peerNamed(const QJsonArray& peers, const QString& name) {
  for (const auto& peer : peers) {
    if (peer.toObject().value("name").toString() == name) return peer.toObject();
  }
  return {};
}

// The namespace's first process, with what the script and its programs write in the
// test's folder. In a PID namespace of its own: its end kills every process in it. Its
// own /proc, so that a probe's engine finds itself under its own pid.
halvern_platform::testing::ChildSpawn namespaceScript(const std::filesystem::path& root, std::string_view script,
                                                      std::vector<std::string> arguments) {
  std::vector<std::string> argv{"unshare", "--pid",         "--fork",  "--kill-child", "--mount-proc", "--net",
                                "--mount", "--propagation", "private", "bash",         (root / script).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return {.argv = std::move(argv), .log = (root / "space.log").string()};
}

// Asks the script to end however the test ends (its group is ended after, if need be);
// on a failure prints what the namespace's programs wrote.
struct EndScript {
  std::filesystem::path root;
  halvern_platform::testing::ChildGroup& script;
  ~EndScript() {
    std::ofstream(root / "end") << "";
    script.wait_for(std::chrono::seconds(60));
    script.end();
    if (!::testing::Test::HasFailure()) return;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      const auto extension = entry.path().extension();
      if (extension != ".log" && extension != ".err") continue;
      std::ifstream file(entry.path());
      std::printf("--- %s\n%s", entry.path().filename().c_str(),
                  std::string{std::istreambuf_iterator<char>(file), {}}.c_str());
    }
  }
};

// The bound only guards against a hang: sanitized probes (and their real engines) on a
// loaded machine take minutes to start and to answer. The suites' time bound is above it.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 240s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The probe's view is right: its own fixture local, the other's remote, the fake peer's
// crafted figures.
bool seesTheFleet(const QJsonArray& peers, int ownCount, int otherCount) {
  int local = 0;
  int remote = 0;
  for (const auto& value : peers) {
    const auto peer = value.toObject();
    const auto name = peer.value("name").toString();
    if (!name.startsWith("fleet-host")) continue;
    const auto count = peer.value("entity_count").toInteger();
    if (peer.value("local").toBool() && count == ownCount) ++local;
    if (!peer.value("local").toBool() && count == otherCount) ++remote;
  }
  const auto fake = peerNamed(peers, "fake-peer");
  return local == 1 && remote == 1 && fake.value("entity_count").toInteger() == 7 &&
         fake.value("unsigned_count").toInteger() == 1 && fake.value("cpu_percent").toDouble() == 77;
}

TEST(FleetAvahi, TwoProbesFindEachOtherThroughARealDaemon) {
  const bool ci = !qEnvironmentVariableIsEmpty("CI");
  for (const auto* tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish", "python3"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty() &&
        QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty()) {
      if (ci) FAIL() << tool << " is missing";
      GTEST_SKIP() << tool << " is missing";
    }
  }
  if (::geteuid() != 0) {
    if (ci) FAIL() << "needs root for its network namespace";
    GTEST_SKIP() << "needs root for its network namespace";
  }
  halvern_platform::testing::TempTree folder;
  const std::filesystem::path root(folder.path());
  const auto at = [&](std::string_view name) { return root / name; };
  write(at("run.sh"), kNamespaceScript);
  write(at("avahi.conf"), kAvahiConf);
  write(at("a.json"), R"({"entities":[{"friction":{"total_score":3}},{"is_adhoc":true}],"host":{"cpu_percent":11}})");
  write(at("b.json"), R"({"entities":[{"friction":{"total_score":5}},{},{}],"host":{"cpu_percent":22}})");
  const auto probe = halvern_platform::testing::beside_this_binary(HALVERN_FLEET_PROBE_PATH);

  halvern_platform::testing::ChildGroup space(namespaceScript(root, "run.sh", {root.string(), probe}));
  EndScript ender{root, space};
  const auto started = std::chrono::steady_clock::now();
  const bool found = waitUntil([&] {
    return seesTheFleet(lastPeers(at("a.out")), 2, 3) && seesTheFleet(lastPeers(at("b.out")), 3, 2);
  });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("both probes saw the fleet after %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(found) << "a: " << QJsonDocument(lastPeers(at("a.out"))).toJson().toStdString()
                     << "\nb: " << QJsonDocument(lastPeers(at("b.out"))).toJson().toStdString();

  write(at("browse"), "");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(at("browsed")); }));
  std::ifstream browsed(at("browse.out"));
  const std::string listing{std::istreambuf_iterator<char>(browsed), {}};
  // avahi-browse -p escapes the space and "#" of the renamed instance.
  EXPECT_NE(listing.find(";fleet-host;_halvern._tcp;local;"), std::string::npos) << listing;
  EXPECT_NE(listing.find(";fleet-host\\032\\0352;_halvern._tcp;local;"), std::string::npos) << listing;

  // SIGTERM on a: gone from b's list.
  const auto aName = [&] {
    for (const auto& peer : lastPeers(at("a.out"))) {
      if (peer.toObject().value("local").toBool()) return peer.toObject().value("name").toString();
    }
    return QString();
  }();
  write(at("stop-a"), "");
  EXPECT_TRUE(waitUntil([&] { return !aName.isEmpty() && peerNamed(lastPeers(at("b.out")), aName).isEmpty(); }));
  write(at("end"), "");
  const auto status = space.wait_for(60s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// fleet-a and fleet-b, each in a namespace of its own with its bus, daemon and probe,
// joined by a veth pair. A side's probe shares its fixture side.json when the test wrote
// one, else what its real engine sees.
class FleetAvahiPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool ci = !qEnvironmentVariableIsEmpty("CI");
    if (::geteuid() != 0) {
      if (ci) FAIL() << "needs root for its network namespaces";
      GTEST_SKIP() << "needs root for its network namespaces";
    }
    write(at("pair.sh"), kPairScript);
    std::string conf = kAvahiConf;
    conf.replace(conf.find("fleet-host"), 10, "@HOST@");
    conf.replace(conf.find("allow-interfaces=d0"), 19, "allow-interfaces=@IF@");
    write(at("pair.conf"), conf);
  }
  void TearDown() override {
    if (!pair_) return;
    write(at("end"), "");
    EXPECT_TRUE(pair_->wait_for(60s));
    ender_.reset();
  }

  void start() {
    const auto probe = halvern_platform::testing::beside_this_binary(HALVERN_FLEET_PROBE_PATH);
    pair_.emplace(namespaceScript(root_, "pair.sh", {root_.string(), probe, "a"}));
    ender_.emplace(root_, *pair_);
  }

  std::filesystem::path at(std::string_view name) const { return root_ / name; }
  QJsonArray peersOf(std::string_view side) const { return lastPeers(at(std::string(side) + ".out")); }
  std::string views() const {
    return "a: " + QJsonDocument(peersOf("a")).toJson().toStdString() +
           "\nb: " + QJsonDocument(peersOf("b")).toJson().toStdString();
  }

 private:
  halvern_platform::testing::TempTree folder_;
  std::filesystem::path root_{folder_.path()};
  std::optional<halvern_platform::testing::ChildGroup> pair_;
  std::optional<EndScript> ender_;
};

TEST_F(FleetAvahiPair, TwoHostsOnAVethPairSeeOneMergedPeerEachWay) {
  write(at("a.json"), R"({"entities":[{},{}],"host":{"cpu_percent":11}})");
  write(at("b.json"), R"({"entities":[{},{},{},{}],"host":{"cpu_percent":22}})");
  start();
  // One entry per name, the other's figures from across the link.
  auto seen = [&](std::string_view side, const QString& own, const QString& other, int otherCount) {
    const auto peers = peersOf(side);
    return peers.size() == 2 && peerNamed(peers, own).value("local").toBool() &&
           !peerNamed(peers, other).value("local").toBool() &&
           peerNamed(peers, other).value("entity_count").toInteger() == otherCount;
  };
  EXPECT_TRUE(waitUntil([&] { return seen("a", "fleet-a", "fleet-b", 4) && seen("b", "fleet-b", "fleet-a", 2); }))
      << views();
}

TEST_F(FleetAvahiPair, ARealEngineProbeShowsTheOthersRealEntityCount) {
  start();
  // What side sees of other's host is what other's engine reports of itself: the entity
  // count of its latest snapshot, as its own local peer shows it. Each engine refreshes
  // its own figures and answers polls on its own schedule, so each way holds once the two
  // readings agree, at any point within the wait.
  auto agrees = [&](std::string_view side, std::string_view other) {
    const auto remote = peerNamed(peersOf(side), QStringLiteral("fleet-%1").arg(other.front()));
    const auto own = peerNamed(peersOf(other), QStringLiteral("fleet-%1").arg(other.front()));
    const auto count = own.value("entity_count").toInteger();
    const bool agreed = !remote.isEmpty() && !remote.value("local").toBool() && own.value("local").toBool() &&
                        count > 0 && remote.value("entity_count").toInteger() == count;
    if (agreed) {
      std::printf("%s sees %lld entities on fleet-%c\n", std::string(side).c_str(), static_cast<long long>(count),
                  other.front());
    }
    return agreed;
  };
  bool aSeesB = false;
  bool bSeesA = false;
  EXPECT_TRUE(waitUntil(
      [&] {
        aSeesB = aSeesB || agrees("a", "b");
        bSeesA = bSeesA || agrees("b", "a");
        return aSeesB && bSeesA;
      }))
      << "a sees b: " << aSeesB << ", b sees a: " << bSeesA << "\n"
      << views();
}

}  // namespace
}  // namespace halvern_ui::testing
