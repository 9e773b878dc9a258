// How a peer's row reads: the friction bands (inclusive, on the value, not on its rounded
// text), the C-locale numbers, the unsigned help, staleness at and past 30 s (never for
// this machine), the elapsed labels, and the peer list keeping its rows by peer id.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleetview/fleet_view_model.h"
#include "halvern/ui/fleetview/peer_row_presentation.h"
#include "halvern/ui/testing/scoped_locale.h"

namespace halvern_ui {
namespace {

// A fixed present, so that an age is simply what a test subtracts from it.
constexpr std::int64_t kNow = 1'700'000'000'000;

// A peer seen exactly at kNow with 12 entities. isLocal is not set here, so rows come out as
// remote unless a test changes it.
FleetPeer peerWith(float friction, float cpu = 10, qint64 unsignedCount = 0) {
  FleetPeer peer;
  peer.id = QStringLiteral("lab");
  peer.name = QStringLiteral("Lab");
  peer.friction = friction;
  peer.cpuPercent = cpu;
  peer.entityCount = 12;
  peer.unsignedCount = unsignedCount;
  peer.lastSeen = kNow;
  return peer;
}

TEST(PeerRowPresentation, FrictionBandsAndNumbers) {
  // German writes a decimal comma and groups thousands with a dot, so any locale-aware formatting
  // would show up in the texts below.
  const testing::ScopedLocale german("de_DE");
  struct Case {
    float friction;
    const char* text;
    ColourToken tone;
  };
  // The pairs sit on either side of each limit: 14.9 and 15 both read "15", yet one is green and
  // the other yellow. A colour taken from the rounded text would fail here.
  for (const Case& c : {Case{14.9f, "15", ColourToken::green}, Case{15, "15", ColourToken::yellow},
                        Case{39.9f, "40", ColourToken::yellow}, Case{40, "40", ColourToken::orange},
                        Case{74.9f, "75", ColourToken::orange}, Case{75, "75", ColourToken::red},
                        Case{74.6f, "75", ColourToken::orange}, Case{0.4f, "0", ColourToken::green}}) {
    const auto row = peerRowPresentation(peerWith(c.friction), kNow);
    EXPECT_EQ(row.frictionText, QString::fromLatin1(c.text)) << c.friction;
    EXPECT_EQ(row.frictionTone, c.tone) << c.friction;
  }
  EXPECT_EQ(peerRowPresentation(peerWith(20, 7.4f), kNow).cpuText, "7%");
  EXPECT_EQ(peerRowPresentation(peerWith(20, 0), kNow).cpuText, "0%");
  // 1234.5 is exact in a float, so this is a true tie and expects the even neighbour, 1234. A
  // German group separator would give "1.234%".
  EXPECT_EQ(peerRowPresentation(peerWith(20, 1234.5f), kNow).cpuText, "1234%") << "no group separator";
  EXPECT_EQ(peerRowPresentation(peerWith(20), kNow).entitiesText, "12");
}

TEST(PeerRowPresentation, UnsignedCountsAndHelp) {
  struct Case {
    qint64 count;
    bool shield;
    ColourToken tone;
    const char* help;
  };
  // Zero has a sentence of its own, one takes the singular, and the shield with its warning colour
  // starts at one.
  for (const Case& c :
       {Case{0, false, ColourToken::secondary, "No running binaries found outside a verified package"},
        Case{1, true, statusColour(Status::warning), "1 running binary is not from a verified package"},
        Case{3, true, statusColour(Status::warning), "3 running binaries are not from a verified package"}}) {
    const auto row = peerRowPresentation(peerWith(10, 10, c.count), kNow);
    EXPECT_EQ(row.unsignedText, QString::number(c.count));
    EXPECT_EQ(row.showsShield, c.shield) << c.count;
    EXPECT_EQ(row.unsignedTone, c.tone) << c.count;
    EXPECT_EQ(row.unsignedHelp, QString::fromLatin1(c.help));
  }
}

TEST(PeerRowPresentation, StalenessOfLocalAndRemotePeers) {
  FleetPeer local = peerWith(10);
  local.isLocal = true;
  // Well past the 30 s limit, so only the local flag can keep this row fresh. The label still
  // counts the 45 s.
  local.lastSeen = kNow - 45'000;
  const auto you = peerRowPresentation(local, kNow);
  EXPECT_FALSE(you.stale);
  EXPECT_EQ(you.opacity, 1.0);
  EXPECT_EQ(you.icon, "laptopcomputer");
  EXPECT_EQ(you.iconTone, statusColour(Status::success));
  // The outer parentheses keep the macro from splitting the braced value at its comma.
  EXPECT_EQ(you.background, (SurfaceFill{statusColour(Status::success), 0.04}));
  EXPECT_EQ(you.lastSeenTone, ColourToken::secondary);
  EXPECT_EQ(you.lastSeenText, "45 sec");
  EXPECT_TRUE(you.staleHelp.isEmpty());

  FleetPeer remote = peerWith(10);
  // Exactly at the limit, which still counts as fresh; the 31 s case below is the first whole
  // second past it.
  remote.lastSeen = kNow - 30'000;
  const auto fresh = peerRowPresentation(remote, kNow);
  EXPECT_FALSE(fresh.stale) << "30 s is not yet stale";
  EXPECT_EQ(fresh.opacity, 1.0);
  EXPECT_EQ(fresh.icon, "desktopcomputer");
  EXPECT_EQ(fresh.iconTone, toneColour(Tone::cpu));
  EXPECT_EQ(fresh.background, surfaceFill(Surface::rowIdle));
  remote.lastSeen = kNow - 31'000;
  const auto stale = peerRowPresentation(remote, kNow);
  EXPECT_TRUE(stale.stale);
  EXPECT_EQ(stale.opacity, 0.6);
  EXPECT_EQ(stale.lastSeenTone, statusColour(Status::warning));
  EXPECT_EQ(stale.staleHelp, "Peer has not responded in over 30 seconds");
}

TEST(PeerRowPresentation, ElapsedLabels) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  // 59'999 checks that part seconds are dropped and not rounded up to a minute, and 60'000 and
  // 3'600'000 are the first values of the next form. The negative span stands for a peer seen
  // later than the given time.
  for (const Case& c : {Case{59'000, "59 sec"}, Case{59'999, "59 sec"}, Case{60'000, "1 min, 0 sec"},
                        Case{3'599'000, "59 min, 59 sec"}, Case{3'600'000, "1 hr, 0 min"},
                        Case{-5'000, "0 sec"}}) {
    EXPECT_EQ(elapsedLabel(c.millis), QString::fromLatin1(c.text)) << c.millis;
  }
}

TEST(PeerListModel, KeepsRowsByPeerIdWithoutReset) {
  const auto peer = [](const char* id, float cpu) {
    FleetPeer p = peerWith(10, cpu);
    p.id = QString::fromLatin1(id);
    p.name = p.id;
    return p;
  };
  PeerListModel model;
  // A reset would also end with the right rows, but it makes views rebuild everything and
  // invalidates persistent indexes, so its absence is checked separately.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.setPeers({peer("a", 1), peer("b", 2), peer("c", 3)}, kNow);
  const QPersistentModelIndex b(model.index(1));
  // Exercises every kind of edit at once: a is removed, c moves from row 1 to row 0, b is updated
  // where it then stands, and d is inserted at row 2. The tracked b goes from row 1 to 0 and back
  // to 1, so its index holds only if both the removal and the move are reported correctly.
  model.setPeers({peer("c", 30), peer("b", 20), peer("d", 40)}, kNow);
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(model.rowCount(), 3);
  QStringList ids;
  QStringList cpus;
  for (int i = 0; i < 3; ++i) {
    ids << model.index(i).data(PeerListModel::IdRole).toString();
    cpus << model.index(i).data(PeerListModel::CpuTextRole).toString();
  }
  EXPECT_EQ(ids, (QStringList{"c", "b", "d"}));
  EXPECT_EQ(cpus, (QStringList{"30%", "20%", "40%"})) << "each row's texts moved and came in with its peer";
  ASSERT_TRUE(b.isValid());
  EXPECT_EQ(b.data(PeerListModel::IdRole).toString(), "b") << "the row moved with its peer";
  EXPECT_EQ(b.data(PeerListModel::CpuTextRole).toString(), "20%");
  // The same peers again: no row tells its view anything.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Same peers at the same time, so both the figures and the presentations compare equal.
  model.setPeers({peer("c", 30), peer("b", 20), peer("d", 40)}, kNow);
  EXPECT_EQ(changed.count(), 0);
  model.setPeers({peer("c", 30), peer("b", 25), peer("d", 40)}, kNow);
  ASSERT_EQ(changed.count(), 1);
  // The first argument of the first signal is the top-left index; row 1 is b, the one peer whose
  // CPU value changed.
  EXPECT_EQ(changed.front().front().value<QModelIndex>().row(), 1);
  // All peers were last seen at kNow and are remote, so 31 s later they are stale without a new
  // list having arrived.
  model.setNow(kNow + 31'000);
  EXPECT_TRUE(b.data(PeerListModel::StaleRole).toBool());
  // An empty list takes out every row through the removal loop, again without a reset.
  model.setPeers({}, kNow);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(resets.count(), 0);
}

}  // namespace
}  // namespace halvern_ui
