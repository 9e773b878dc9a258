// Where Tarnel shows in a snapshot: the entity by the identity table (macOS and Linux
// forms), the capability, the linked entities and the build identity with its label.
#include <gtest/gtest.h>

#include <tuple>

#include "halvern/ui/tarnel/tarnel_identity.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders

// A miss becomes "(none)", so a failed expectation prints readable text and a null pointer is not
// dereferenced. The id is copied out, so the result outlives a temporary snapshot passed in.
std::string tarnelFoundId(const SystemSnapshot& snapshot) {
  const auto* found = findTarnelEntity(snapshot);
  return found == nullptr ? "(none)" : found->entity_id;
}

TEST(TarnelViewIdentity, EachFormOfTheTableIsFoundExactly) {
  const auto byId = [](std::string id) { return Entity(std::move(id), EntityKind::App); };
  // The neutral id "e" matches no form in the table, so a hit in these rows can come only from the
  // bundle id, or in the next builder only from the executable.
  const auto byBundle = [](std::string bundle) { return Entity("e", EntityKind::App).bundle(std::move(bundle)); };
  const auto byExe = [](std::string exe) { return Entity("e", EntityKind::App).executable(std::move(exe)); };
  // The last value is the expected answer. The false rows each sit one step away from a true one,
  // by letter case, by a suffix such as tarnel2, or by carrying only a name or a badge, so a
  // prefix or case-blind comparison would fail here.
  const std::vector<std::tuple<std::string, EntitySnapshot, bool>> cases{
      {"the macOS bundle id", byBundle("local.tarnel"), true},
      {"the macOS entity id", byId("bundle-path:/applications/tarnel.app"), true},
      {"the macOS executable", byExe("/Applications/Tarnel.app/Contents/MacOS/Tarnel"), true},
      {"/opt", byId("bundle-path:/opt/tarnel"), true},
      {"/usr/lib", byId("bundle-path:/usr/lib/tarnel"), true},
      {"a snap", byId("bundle-path:/snap/tarnel"), true},
      {"an AppImage's mount", byId("bundle-path:/tmp/.mount_tarnel"), true},
      {"an AppImage's bundle id", Entity("bundle-path:/tmp/.mount_tarnel", EntityKind::App).bundle("local.tarnel"), true},
      {"a desktop entry's bundle id", byBundle("tarnel"), true},
      {"the /opt executable", byExe("/opt/tarnel/tarnel"), true},
      {"the macOS entity id in another case", byId("bundle-path:/Applications/Tarnel.app"), false},
      {"the /opt entity id in another case", byId("bundle-path:/OPT/tarnel"), false},
      {"the bundle id in another case", byBundle("Tarnel"), false},
      {"a longer directory", byId("bundle-path:/opt/tarnel2"), false},
      {"the AppImage's mount with its random part", byId("bundle-path:/tmp/.mount_tarnelAbC123"), false},
      {"the executable in another case", byExe("/opt/tarnel/Tarnel"), false},
      {"the name alone", Entity("e", EntityKind::App, "Tarnel"), false},
      {"a session badge alone", Entity("e", EntityKind::App).badge("tarnel-live"), false},
  };
  for (const auto& [name, entity, found] : cases) {
    EXPECT_EQ(isTarnelIdentity(entity), found) << name;
    // The same entity is looked for behind an unrelated one, so the search must agree with the
    // single-entity test and go past a first entry that does not match. The pointer is only
    // compared with null while the temporary snapshot still exists.
    EXPECT_EQ(findTarnelEntity(snapshotOf({Entity("other"), entity})) != nullptr, found) << name;
  }
}

TEST(TarnelViewIdentity, TheFirstMatchInSnapshotOrderWins) {
  // The later entity matches by the first test, the earlier one by the last.
  const auto snapshot = snapshotOf({Entity("a"), Entity("by-exe").executable("/opt/tarnel/tarnel"),
                                    Entity("by-bundle").bundle("local.tarnel")});
  // A search that ran one form of match over the whole list before trying the next could return
  // by-bundle. Testing every form on one entity before moving on gives by-exe, which stands
  // earlier.
  EXPECT_EQ(tarnelFoundId(snapshot), "by-exe");
  // A wrong-case id is still found by its bundle id or executable.
  EXPECT_EQ(tarnelFoundId(snapshotOf({Entity("bundle-path:/Applications/Tarnel.app").bundle("local.tarnel")})),
            "bundle-path:/Applications/Tarnel.app");
  EXPECT_EQ(tarnelFoundId(snapshotOf({})), "(none)");
}

TEST(TarnelViewIdentity, CapabilityAndLinkedEntities) {
  // The second entity is given its session last, after a process and a context of another kind,
  // and must still be linked. The last two must not be: one has another context and no session,
  // the other a badge with a capital T.
  auto snapshot = snapshotOf({
      Entity("badge").badge("tarnel-live"),
      Entity("third-component").process("p", 1).context(AdapterContextKind::ChromiumTab).session("s"),
      Entity("other-context").context(AdapterContextKind::VsCodeWorkspace),
      Entity("near-badge").badge("Tarnel-live"),
  });
  snapshot.capabilities.resize(3);
  snapshot.capabilities[0].kind = CapabilityKind::DockerSocket;
  // Two entries of the Tarnel kind follow one of another kind. Only the earlier has a detail, so
  // the text "first" shows which of them was returned.
  snapshot.capabilities[1].kind = CapabilityKind::Tarnel;
  snapshot.capabilities[1].detail = "first";
  snapshot.capabilities[2].kind = CapabilityKind::Tarnel;
  ASSERT_NE(tarnelCapability(snapshot), nullptr);
  EXPECT_EQ(tarnelCapability(snapshot)->detail, "first");
  EXPECT_EQ(tarnelCapability(snapshotOf({})), nullptr);

  // The list holds pointers, so the snapshot it was made from must stay alive and unchanged while
  // the list is used.
  const auto linked = linkedEntities(snapshot);
  EXPECT_EQ(collect(linked, [](const auto* e) { return e->entity_id; }),
            (std::vector<std::string>{"badge", "third-component"}));
  EXPECT_EQ(linkedEntityIds(linked), (std::set<std::string>{"badge", "third-component"}));

  const auto none = snapshotOf({Entity("plain")});
  EXPECT_TRUE(linkedEntities(none).empty());
  EXPECT_TRUE(linkedEntityIds(linkedEntities(none)).empty());
  // With no linked entity there is no identity at all, which differs from the present but empty
  // identity expected in the next test.
  EXPECT_FALSE(buildIdentity(linkedEntities(none)));
}

TEST(TarnelViewIdentity, BuildIdentityAndLabel) {
  // The inner lambda captures by copy because it runs after this call has returned. The timestamp
  // is set in every case, so finding it in a result shows that a context filled here was the one
  // used.
  const auto with = [](std::optional<std::string> version, std::optional<std::string> sha,
                       std::optional<std::string> channel = std::nullopt) {
    return [=](AdapterContextSnapshot& c) {
      c.app_version = version;
      c.build_sha = sha;
      c.build_channel = channel;
      c.build_timestamp = "2026-01-02";
    };
  };
  // The linked pointers refer to the local snapshot, so the identity is built before that snapshot
  // goes out of scope.
  const auto identityOf = [](std::vector<EntitySnapshot> entities) {
    const auto snapshot = snapshotOf(std::move(entities));
    return buildIdentity(linkedEntities(snapshot));
  };

  // Neither version nor sha anywhere: the first context, all of whose fields may be absent.
  auto build = identityOf({Entity("a").badge("tarnel-live"), Entity("b").session("s1"), Entity("c").session("s2")});
  ASSERT_TRUE(build);
  EXPECT_EQ(*build, BuildIdentity{});
  EXPECT_EQ(buildLabel(*build), "Unknown build");

  // An empty version wins over a later real one and gives no "v" segment.
  build = identityOf({Entity("a").session("s1", with("", std::nullopt, "nightly")),
                      Entity("b").session("s2", with("2.0", "abcdef0123"))});
  ASSERT_TRUE(build);
  EXPECT_EQ(build->version, "");
  EXPECT_EQ(build->timestamp, "2026-01-02");
  // Nothing is mixed in from the second context, whose version and sha would have added "v2.0" and
  // "#abcdef0". The channel is shown with a capital although it is stored as "nightly".
  EXPECT_EQ(buildLabel(*build), "Nightly");

  // The fields are version, sha, timestamp and channel, but the label runs version, channel, sha.
  // Empty parts are skipped along with their separator, the sha is cut to seven characters, and a
  // timestamp alone still gives "Unknown build". In the accented row the e and its combining mark
  // count as one character, so the cut falls after g; counting code points would end at f.
  const std::vector<std::tuple<BuildIdentity, std::string>> labels{
      {{"1.4", "abcdef0123", "2026", "early ACCESS"}, "v1.4 · Early Access · #abcdef0"},
      {{std::nullopt, "abcde", std::nullopt, std::nullopt}, "#abcde"},
      {{"1.4", "", "1999", ""}, "v1.4"},
      {{std::nullopt, "e\u0301bcdefgh", std::nullopt, std::nullopt}, "#e\u0301bcdefg"},  // seven characters, not bytes
      {{std::nullopt, std::nullopt, "2026", std::nullopt}, "Unknown build"},
  };
  for (const auto& [identity, label] : labels) EXPECT_EQ(buildLabel(identity), label) << label;
}

}  // namespace
}  // namespace halvern_ui::tarnel
