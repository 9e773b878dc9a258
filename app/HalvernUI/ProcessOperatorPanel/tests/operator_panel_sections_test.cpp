// The read-only sections as tables: connection rows and their cap, the reputation's
// verdicts with a flagged count that cannot wrap and a link only to the service's own
// page, the inspection's cells, blocks and Linux labels, the open-resource filter with
// its Unicode trimming, port texts, local ports of socket names, pivots, and the holder
// and sample headers.
#include <gtest/gtest.h>

#include "halvern/ui/operatorpanel/operator_panel_sections.h"

namespace halvern_ui {
namespace {

using halvern_bindings::BinaryReputation;
using halvern_bindings::NetworkConnection;
using halvern_bindings::ReputationVerdict;

std::vector<NetworkConnection> sectionConnections(std::size_t count) {
  std::vector<NetworkConnection> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({"TCP", "127.0.0.1:" + std::to_string(5000 + i), "10.0.0.2:443", "established"});
  }
  return out;
}

// Checks both sides of the cap. At 12 rows everything fits and the extra line stays unset; at 13
// the rows stop at 12 while the detail still counts them all, and the extra line holds the
// difference, 13 - 12 = 1.
TEST(InspectionSectionsConnections, FirstTwelveThenMoreLine) {
  const auto twelve = connectionRows(sectionConnections(12));
  EXPECT_EQ(twelve.rows.size(), 12U);
  EXPECT_EQ(twelve.detail, "12");
  EXPECT_FALSE(twelve.more.has_value());
  const auto thirteen = connectionRows(sectionConnections(13));
  EXPECT_EQ(thirteen.rows.size(), 12U);
  EXPECT_EQ(thirteen.detail, "13");
  EXPECT_EQ(thirteen.more, "+1 more");

  // The two rows cover the fallbacks: an empty protocol turns into a dash, and the endpoint is the
  // remote address when there is one, the local address otherwise. The second row has both, and
  // its remote one wins.
  const auto odd = connectionRows({{"", "*:5353", std::nullopt, "listen"}, {"UDP", "0.0.0.0:68", "1.2.3.4:67", ""}});
  EXPECT_EQ(odd.rows[0].protocol, "\u2014");
  EXPECT_EQ(odd.rows[0].endpoint, "*:5353") << "no remote: the local endpoint";
  EXPECT_EQ(odd.rows[1].endpoint, "1.2.3.4:67");
}

// Makes a reputation whose harmless count and engine total are fixed at 60 and 70, so each
// expected detections text ends in "/70" whatever counts a case passes. The default permalink is
// one that passes the link check, so a case that leaves it alone gets a link.
BinaryReputation sectionReputation(ReputationVerdict verdict, std::uint32_t malicious, std::uint32_t suspicious,
                                   std::string permalink = "https://www.virustotal.com/gui/file/ab") {
  BinaryReputation reputation;
  reputation.verdict = verdict;
  reputation.malicious = malicious;
  reputation.suspicious = suspicious;
  reputation.harmless = 60;
  reputation.total_engines = 70;
  reputation.permalink = std::move(permalink);
  return reputation;
}

// The detections cell and the status sentence share one number, malicious plus suspicious: 3 and 2
// give "5/70" and "by 5 engine(s)", even though the sentence says malicious. The verdict, not the
// counts, picks the word, symbol and tone; a clean verdict has no status line.
TEST(InspectionSectionsReputation, VerdictsCountsAndStatusLines) {
  struct Case {
    ReputationVerdict verdict;
    std::uint32_t malicious;
    std::uint32_t suspicious;
    const char* word;
    const char* detections;
    std::optional<SectionStatusLine> status;
  };
  // In the last row the sum is 4294967295 + 4294967295 = 8589934590, which needs 64 bits; added in
  // 32 bits it would come out as 4294967294. Both the cell and the sentence must carry the wide
  // sum.
  const Case cases[] = {
      {ReputationVerdict::Clean, 0, 0, "clean", "0/70", std::nullopt},
      {ReputationVerdict::Suspicious, 0, 4, "suspicious", "4/70",
       SectionStatusLine{"exclamationmark.triangle.fill", SectionTone::warning,
                         "Flagged as suspicious by 4 engine(s)."}},
      {ReputationVerdict::Malicious, 3, 2, "malicious", "5/70",
       SectionStatusLine{"exclamationmark.octagon.fill", SectionTone::error, "Flagged as malicious by 5 engine(s)."}},
      {ReputationVerdict::Unknown, 0, 0, "unknown", "0/70",
       SectionStatusLine{"questionmark.circle", SectionTone::secondary, "Not present in VirusTotal's corpus."}},
      // Two counts at the 32-bit maximum: the sum must not wrap to a small number.
      {ReputationVerdict::Malicious, 4294967295U, 4294967295U, "malicious", "8589934590/70",
       SectionStatusLine{"exclamationmark.octagon.fill", SectionTone::error,
                         "Flagged as malicious by 8589934590 engine(s)."}},
  };
  for (const auto& c : cases) {
    const auto section = reputationSection(sectionReputation(c.verdict, c.malicious, c.suspicious));
    EXPECT_EQ(section.verdict, c.word);
    // The cells are compared by position, so their order is part of what is checked: detections,
    // malicious, suspicious, harmless. Using at() makes a missing cell an exception that fails the
    // test instead of a read past the end.
    EXPECT_EQ(section.cells.at(0), (SectionMetric{"Detections", c.detections})) << c.word;
    EXPECT_EQ(section.cells.at(1).value, std::to_string(c.malicious));
    EXPECT_EQ(section.cells.at(2).value, std::to_string(c.suspicious));
    EXPECT_EQ(section.cells.at(3), (SectionMetric{"Harmless", "60"}));
    EXPECT_EQ(section.status, c.status) << c.word;
    EXPECT_TRUE(section.link.has_value()) << "a clean verdict keeps its link";
  }
}

TEST(InspectionSectionsReputation, LinkOnlyToTheServicesOwnHttpsPage) {
  const struct {
    const char* url;
    bool linked;
  } cases[] = {
      {"https://www.virustotal.com/gui/file/0123abcd", true},
      {"https://virustotal.com/gui/file/0123abcd", true},
      {"", false},
      {"not a url", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://www.virustotal.com/share", false},
      {"http://www.virustotal.com/gui/file/0123abcd", false},
      {"https://evil.example/gui/file/0123abcd", false},
      {"https://www.virustotal.com.evil.example/x", false},
      {"https://www.virustotal.com@evil.example/x", false},
      {"https://user@www.virustotal.com/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isReputationLink(c.url), c.linked) << c.url;
    // The same address goes through the whole section as well, so a change that stops
    // reputationSection from applying the link rule fails here even when isReputationLink itself
    // still gives the right answer.
    const auto section = reputationSection(sectionReputation(ReputationVerdict::Clean, 0, 0, c.url));
    EXPECT_EQ(section.link.has_value(), c.linked) << c.url;
  }
}

// A default-constructed report stands for a process about which nothing is known: each of the six
// cells must still appear with a fallback text, and each optional block must stay unset. The
// second half fills the same six cells with real values.
TEST(InspectionSectionsContent, CellsAndTheirFallbacks) {
  ProcessInspectionReportModel empty;
  const auto bare = inspectionContent(empty);
  EXPECT_EQ(bare.detail, "not visible");
  const std::vector<SectionMetric> fallbacks{{"Owner", "Unattributed"}, {"Parent", "Unknown"}, {"CPU", "Unknown"},
                                             {"Memory", "Unknown"},     {"Children", "None"},   {"User", "Unknown"}};
  // Comparing whole vectors pins the order and number of the cells as well as their texts; a cell
  // added to the inspection has to be added to both expected lists.
  EXPECT_EQ(bare.cells, fallbacks);
  EXPECT_FALSE(bare.commandLine || bare.bundle || bare.signature || bare.capabilities || bare.startup ||
               bare.libraries);
  EXPECT_EQ(bare.environment.mode, EnvironmentSection::Mode::nothing);

  ProcessInspectionReportModel full;
  full.alive = true;
  full.displayName = "Editor";
  full.parentPid = 1;
  full.cpuPercent = 12.34f;
  // This is 3670016 bytes, which reads "3.5 MB" when a megabyte is 1024 * 1024 bytes; dividing by
  // 1000000 would give 3.7. The CPU value above is likewise cut to one decimal, 12.34 to "12.3%".
  full.memoryBytes = 3 * 1024 * 1024 + 512 * 1024;
  full.childPids = {7, 9};
  full.user = "dev";
  full.commandLine = "/usr/bin/editor --x";
  full.safetyNotes = {"<b>note</b>"};
  const auto content = inspectionContent(full);
  EXPECT_EQ(content.detail, "alive");
  const std::vector<SectionMetric> cells{{"Owner", "Editor"}, {"Parent", "1"},        {"CPU", "12.3%"},
                                         {"Memory", "3.5 MB"}, {"Children", "7, 9"}, {"User", "dev"}};
  EXPECT_EQ(content.cells, cells);
  EXPECT_EQ(content.commandLine, "/usr/bin/editor --x");
  ASSERT_EQ(content.safetyNotes.size(), 1U);
  // The markup in the note must come back character for character: the section neither strips nor
  // escapes it, so whatever displays the text has to treat it as plain text.
  EXPECT_EQ(content.safetyNotes[0], (SectionStatusLine{"shield.lefthalf.filled", SectionTone::orange, "<b>note</b>"}));
}

TEST(InspectionSectionsContent, AppPackageBlock) {
  // Wraps a bundle in an otherwise empty report and returns the optional block, so each case below
  // depends on the bundle's own fields and on nothing else in the report.
  const auto blockOf = [](ProcessBundleInfoModel bundle) {
    ProcessInspectionReportModel report;
    report.bundle = std::move(bundle);
    return bundleBlock(report);
  };
  ProcessBundleInfoModel namePath;
  namePath.name = "Editor";
  namePath.bundlePath = "/app/editor";
  EXPECT_FALSE(blockOf(namePath)) << "a name and a path alone make no block";

  // Version fields alone are enough to make a block. With no name the detail falls back to "app",
  // with no id the cell says "Unknown", and with no path the monospace line stays unset. Two
  // different versions are shown as the short one with the other in brackets.
  ProcessBundleInfoModel versions;
  versions.shortVersion = "2.1";
  versions.version = "2100";
  const auto block = blockOf(versions).value();
  EXPECT_EQ(block.title, "App package");
  EXPECT_EQ(block.detail, "app");
  EXPECT_EQ(block.cells, (std::vector<SectionMetric>{{"App ID", "Unknown"}, {"Version", "2.1 (2100)"}}));
  EXPECT_FALSE(block.monospace);

  // When both version fields hold the same text it is shown once, "2.1" and not "2.1 (2.1)". The
  // name, which could not make a block by itself, now supplies the detail, and the path becomes
  // the monospace line.
  ProcessBundleInfoModel same;
  same.bundleId = "org.example.Editor";
  same.name = "Editor";
  same.bundlePath = "/var/lib/flatpak/app/org.example.Editor";
  same.shortVersion = "2.1";
  same.version = "2.1";
  const auto flatpak = blockOf(same).value();
  EXPECT_EQ(flatpak.detail, "Editor");
  EXPECT_EQ(flatpak.cells, (std::vector<SectionMetric>{{"App ID", "org.example.Editor"}, {"Version", "2.1"}}));
  EXPECT_EQ(flatpak.monospace, "/var/lib/flatpak/app/org.example.Editor");
}

// The signature fields are shown in terms of Linux packages: classification becomes the type,
// signingId the package, teamId the origin and notarized the verified mark. The report is changed
// step by step, and the block has to be built again after each change because it is a separate
// value.
TEST(InspectionSectionsContent, PackageVerificationBlock) {
  ProcessInspectionReportModel report;
  report.signature = ProcessSignatureInfoModel{};
  report.signature->isSigned = true;
  report.signature->classification = "apple";
  report.signature->signingId = "coreutils";
  // Two authorities go in and one metric comes out: the first entry is shown and the second is
  // left out.
  report.signature->authority = {"Debian archive", "second"};
  auto block = signatureBlock(report).value();
  EXPECT_EQ(block.title, "Package verification");
  EXPECT_EQ(block.detail, "Debian package");
  EXPECT_EQ(block.cells, (std::vector<SectionMetric>{{"Type", "Debian package"}, {"Package", "coreutils"}}))
      << "no team and no notarization on Linux: no cells for them";
  EXPECT_EQ(block.extraMetrics, (std::vector<SectionMetric>{{"Authority", "Debian archive"}}));
  EXPECT_TRUE(block.lines.empty());

  // Now the optional fields are reversed. A missing package id keeps its cell and shows a dash,
  // whereas team and notarization add a cell once they are set. An empty authority list drops the
  // metric altogether.
  report.signature->classification = "unsigned";
  report.signature->signingId.reset();
  report.signature->authority.clear();
  report.signature->notarized = false;
  report.signature->teamId = "T";
  report.signature->isAdhoc = true;
  report.signature->note = "No package owns this file.";
  block = signatureBlock(report).value();
  EXPECT_EQ(block.cells, (std::vector<SectionMetric>{
                             {"Type", "Not from a package"}, {"Origin", "T"}, {"Package", "\u2014"}, {"Verified package", "No"}}));
  EXPECT_TRUE(block.extraMetrics.empty());
  ASSERT_EQ(block.lines.size(), 2U);
  EXPECT_EQ(block.lines[0].symbol, "exclamationmark.triangle.fill");
  EXPECT_EQ(block.lines[0].text, "Ad hoc: no package vouches for it \u2014 unusual for distributed software.");
  EXPECT_EQ(block.lines[1], (SectionStatusLine{"info.circle", SectionTone::secondary, "No package owns this file."}));
  // The notarized mark has three states: unset gives no cell, as in the first block, false gives
  // "No" and true gives "Yes". The one line left after this change is the note, which does not
  // depend on the ad-hoc mark.
  report.signature->notarized = true;
  report.signature->isAdhoc = false;
  block = signatureBlock(report).value();
  EXPECT_EQ(block.cells.back(), (SectionMetric{"Verified package", "Yes"}));
  EXPECT_EQ(block.lines.size(), 1U) << "an unset ad-hoc mark shows no line";
}

TEST(InspectionSectionsContent, CapabilitiesStartupAndEnvironment) {
  ProcessInspectionReportModel report;
  report.entitlements = std::vector<std::string>{};
  EXPECT_FALSE(inspectionContent(report).capabilities) << "an empty list shows no group";
  report.entitlements = std::vector<std::string>{"cap_net_bind_service", "setuid"};
  EXPECT_EQ(inspectionContent(report).capabilities->size(), 2U);

  // Known kinds get a systemd label; a kind without a label of its own, here "login-item" and the
  // empty text, is passed through unchanged instead of being hidden or replaced.
  const std::pair<const char*, const char*> kinds[] = {{"launch-daemon", "systemd service"},
                                                       {"launch-agent", "systemd user unit"},
                                                       {"user-launch-agent", "systemd user unit (user)"},
                                                       {"login-item", "login-item"},
                                                       {"", ""}};
  for (const auto& [kind, label] : kinds) EXPECT_EQ(startupKindLabel(kind), label) << kind;
  // The entry's three values are spread over the block: the kind becomes the detail by way of the
  // label above, the second value the "Label" metric, and the path the monospace line.
  report.startupEntry = ProcessStartupEntryModel{"launch-daemon", "ssh.service", "/lib/systemd/system/ssh.service"};
  const auto startup = startupBlock(report).value();
  EXPECT_EQ(startup.title, "Startup entry");
  EXPECT_EQ(startup.detail, "systemd service");
  EXPECT_EQ(startup.extraMetrics, (std::vector<SectionMetric>{{"Label", "ssh.service"}}));
  EXPECT_EQ(startup.monospace, "/lib/systemd/system/ssh.service");

  // The three modes: the group with its count or the note, the note line, nothing.
  report.environment = std::vector<ProcessEnvVarModel>{{"HOME", "/home/dev"}};
  auto environment = environmentSection(report);
  EXPECT_EQ(environment.mode, EnvironmentSection::Mode::group);
  EXPECT_EQ(environment.detail, "1 variables");
  // With variables present a note takes the place of the count in the detail, but the variables
  // are still listed. Once the list is empty the same note moves to a line of its own, and without
  // a note nothing is left to show.
  report.environmentNote = "2 values redacted";
  environment = environmentSection(report);
  EXPECT_EQ(environment.mode, EnvironmentSection::Mode::group);
  EXPECT_EQ(environment.detail, "2 values redacted");
  EXPECT_EQ(environment.variables.at(0).value, "/home/dev");
  report.environment = std::vector<ProcessEnvVarModel>{};
  environment = environmentSection(report);
  EXPECT_EQ(environment.mode, EnvironmentSection::Mode::note);
  EXPECT_EQ(environment.note, (SectionStatusLine{"lock.shield", SectionTone::secondary, "2 values redacted"}));
  report.environmentNote.reset();
  EXPECT_EQ(environmentSection(report).mode, EnvironmentSection::Mode::nothing);
}

// The header's numbers come from the summary, not from the listed rows: it says 120 while three
// libraries are listed. The injected part appears once its count is above zero, and with no
// summary at all the header falls back to the number of rows, 3.
TEST(InspectionSectionsContent, LibraryHeaderAndRowStates) {
  ProcessInspectionReportModel report;
  report.dylibSummary = DylibSummaryModel{120, 7, 0};
  EXPECT_FALSE(libraryGroup(report)) << "a summary without libraries shows nothing";
  // Each row pairs a category with an injected flag. The third is both "system" and injected, so
  // it shows which of the two decides the symbol; the flag has to win, or an injected library
  // would look like an ordinary system one.
  report.loadedDylibs = std::vector<ProcessDylibModel>{{"/usr/lib/libc.so.6", "libc.so.6", "system", false},
                                                       {"/opt/x/libx.so", "libx.so", "third-party", false},
                                                       {"/usr/lib/libhook.so", "libhook.so", "system", true}};
  EXPECT_EQ(libraryGroup(report)->detail, "120 total \u00B7 7 3rd-party");
  // The count in the summary and the flags on the rows are independent inputs: the header reports
  // 2 injected from here, although one row carries the flag.
  report.dylibSummary->injected = 2;
  const auto group = libraryGroup(report).value();
  EXPECT_EQ(group.detail, "120 total \u00B7 7 3rd-party \u00B7 2 injected");
  ASSERT_EQ(group.rows.size(), 3U);
  EXPECT_EQ(group.rows[0].symbol, "lock.shield");
  EXPECT_EQ(group.rows[1].symbol, "shippingbox");
  EXPECT_EQ(group.rows[1].tone, SectionTone::ready);
  EXPECT_EQ(group.rows[2].symbol, "exclamationmark.triangle.fill") << "injected beats system";
  EXPECT_EQ(group.rows[2].tone, SectionTone::warning);
  EXPECT_TRUE(group.rows[2].injected);
  report.dylibSummary.reset();
  EXPECT_EQ(libraryGroup(report)->detail, "3");
}

ProcessOpenResourceModel sectionResource(std::string fd, std::string type, std::string name, bool socket) {
  ProcessOpenResourceModel resource;
  resource.fd = std::move(fd);
  resource.resourceType = std::move(type);
  resource.name = std::move(name);
  resource.isSocket = socket;
  return resource;
}

// Keeps the order of the input, so comparing its result also checks that filtering leaves the
// resources in report order.
std::vector<std::string> sectionNames(const std::vector<ProcessOpenResourceModel>& resources) {
  std::vector<std::string> out;
  for (const auto& resource : resources) out.push_back(resource.name);
  return out;
}

// The text is matched without regard to case against the type as well as the name: "tcp" finds the
// "*:*" row through its type and the notes file through its name. The type filter applies on top,
// which is why the same text gives different rows under sockets, files and all.
TEST(InspectionSectionsOpenResources, FilterByTypeAndTrimmedText) {
  ProcessOpenResourcesReportModel report;
  report.resources = {sectionResource("3u", "IPv4", "TCP 127.0.0.1:8080 (LISTEN)", true),
                      sectionResource("4u", "TCP", "*:*", true),
                      sectionResource("5r", "REG", "/tmp/tcp-notes.txt", false),
                      sectionResource("6r", "REG", "/tmp/plain\n", false),
                      sectionResource("7u", "unix", "/run/bus", true)};
  // Blanks, tabs and Unicode spaces are trimmed from the ends, but a newline is not: "plain\n"
  // finds the one name that really contains it, and "tcp\n" finds nothing. Text that trims to
  // nothing leaves the type filter alone in charge, and "[a-z]" is taken literally, not as a
  // pattern.
  const struct {
    const char* filter;
    OpenResourceTypeFilter type;
    std::vector<std::string> names;
  } cases[] = {
      {"tcp", OpenResourceTypeFilter::sockets, {"TCP 127.0.0.1:8080 (LISTEN)", "*:*"}},
      {"tcp", OpenResourceTypeFilter::all, {"TCP 127.0.0.1:8080 (LISTEN)", "*:*", "/tmp/tcp-notes.txt"}},
      {"TCP", OpenResourceTypeFilter::files, {"/tmp/tcp-notes.txt"}},
      {" \t ", OpenResourceTypeFilter::files, {"/tmp/tcp-notes.txt", "/tmp/plain\n"}},
      {"plain\n", OpenResourceTypeFilter::all, {"/tmp/plain\n"}},
      {"tcp\n", OpenResourceTypeFilter::all, {}},
      {"\u00A0run/bus\u3000", OpenResourceTypeFilter::all, {"/run/bus"}},
      {"[a-z]", OpenResourceTypeFilter::all, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sectionNames(filteredOpenResources(report, c.filter, c.type)), c.names) << c.filter;
  }
  EXPECT_EQ(openResourceNeedle("\u00A0\tMIXED Case\u3000"), "mixed case");
}

// All 100 rows built here are files, yet the header must say 150 files and 30 sockets. Counting
// the returned rows would be wrong whenever the report holds fewer than exist, here 100 of 180.
TEST(InspectionSectionsOpenResources, HeaderFromTheReportsOwnCounts) {
  ProcessOpenResourcesReportModel report;
  report.resourceCount = 180;
  report.returned = 100;
  report.fileCount = 150;
  report.socketCount = 30;
  for (int i = 0; i < 100; ++i) report.resources.push_back(sectionResource(std::to_string(i), "REG", "/f", false));
  EXPECT_EQ(filteredOpenResources(report, "/f", OpenResourceTypeFilter::all).size(), 100U)
      << "the view shows the first " << kOpenResourceRowLimit;
  EXPECT_EQ(openResourcesHeader(report), "150 files \u00B7 30 sockets \u00B7 100/180 shown");
  EXPECT_EQ(pivotHelp(report.resources[0]), "Find every process holding this file");
  EXPECT_EQ(pivotHelp(sectionResource("1", "IPv4", "*:1", true)), "Find every process holding this port");
}

TEST(InspectionSectionsHolders, PortTextsAndLookups) {
  // One leading colon and one sign are accepted, so ":443" and "+80" parse while "::443" and "+-1"
  // do not. The limit here is what 32 bits hold, not 65535: 70000 still starts a lookup, and
  // refusing it is left to the engine. Digits outside ASCII are refused.
  const struct {
    const char* text;
    std::optional<std::uint32_t> port;
  } cases[] = {
      {":443", 443},        {"443 ", 443},         {"\u00A0443\t", 443}, {"443/tcp", std::nullopt},
      {"+", std::nullopt},  {"-", std::nullopt},   {"-1", std::nullopt}, {"+80", 80},
      {"-0", 0},            {"70000", 70000},      {"4294967295", 4294967295U},
      {"4294967296", std::nullopt},                {"\u0664\u0664\u0663", std::nullopt},
      {"", std::nullopt},   {":", std::nullopt},   {"::443", std::nullopt}, {"443\n", std::nullopt},
      {"+-1", std::nullopt}, {"0x1bb", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto lookup = holderLookupRequest(c.text, true);
    // An unset port stands for no lookup, which keeps a refused text apart from "-0", a text that
    // does start a lookup, for port 0.
    EXPECT_EQ(lookup ? std::optional(lookup->port) : std::nullopt, c.port) << c.text;
    if (lookup) {
      EXPECT_TRUE(lookup->isPort);
    }
  }
  const auto file = holderLookupRequest("\u3000 /tmp/a b\t", false).value();
  EXPECT_FALSE(file.isPort);
  EXPECT_EQ(file.path, "/tmp/a b") << "trimmed, nothing else changed";
  EXPECT_EQ(holderLookupRequest("~/x", false)->path, "~/x");
  EXPECT_FALSE(holderLookupRequest(" \t", false));
}

// What a port text that starts no lookup says, and the column it names in the text as
// typed; texts that look up, paths and texts that start nothing say nothing.
TEST(InspectionSectionsHolders, PortTextErrors) {
  // Columns start at 1 and count characters of the untrimmed text, not bytes. In "  :8o80" the two
  // blanks and the colon take columns 1 to 3 and the 8 takes 4, so the "o" is at 5. A missing
  // number is reported one past the sign, which puts ":-" at column 3.
  const struct {
    const char* text;
    bool isPort;
    std::optional<HolderQueryError> error;
  } cases[] = {
      {"443/tcp", true, HolderQueryError{"Not a port number: \u201c/\u201d at column 4", 4}},
      {"  :8o80", true, HolderQueryError{"Not a port number: \u201co\u201d at column 5", 5}},
      {"\u00e9", true, HolderQueryError{"Not a port number: \u201c\u00e9\u201d at column 1", 1}},
      {"\u0664\u0664", true, HolderQueryError{"Not a port number: \u201c\u0664\u201d at column 1", 1}},
      {"::443", true, HolderQueryError{"Not a port number: \u201c:\u201d at column 2", 2}},
      {"443\n", true, HolderQueryError{"Not a port number: \u201c\n\u201d at column 4", 4}},
      {"+", true, HolderQueryError{"A number is missing after \u201c+\u201d at column 2", 2}},
      {":-", true, HolderQueryError{"A number is missing after \u201c-\u201d at column 3", 3}},
      {"-1", true, HolderQueryError{"A port number is never negative at column 1", 1}},
      {"4294967296", true, HolderQueryError{"Too large for a port number (at most 4294967295) at column 1", 1}},
      {"443", true, std::nullopt},
      {" +80 ", true, std::nullopt},
      {"-0", true, std::nullopt},
      {"", true, std::nullopt},
      {" \t", true, std::nullopt},
      {":", true, std::nullopt},
      {"443/tcp", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto error = holderQueryError(c.text, c.isPort);
    // The messages are compared on their own first, so a mismatch prints both texts; the
    // comparison after it also covers the column and whether there is an error at all.
    EXPECT_EQ(error ? error->message : "", c.error ? c.error->message : "") << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(InspectionSectionsHolders, LocalPortOfSocketNames) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> port;
  } cases[] = {
      {"192.168.1.5:8080", 8080},
      {"[fe80::1%en0]:5353", 5353},
      {"127.0.0.1:8080->127.0.0.1:54321", 8080},
      {"TCP 127.0.0.1:8080->10.0.0.2:443 (ESTABLISHED)", 8080},
      {"TCP *:631 (LISTEN)", 631},
      {"*:5353", 5353},
      {"no colon here", std::nullopt},
      {":abc", std::nullopt},
      {":99999999999", std::nullopt},
      {"8080\u00B2", std::nullopt},
      {"host:8080\u00B2", std::nullopt},
      {"host:\u0664\u0664\u0663", std::nullopt},
      {"*:*", std::nullopt},
      {">>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(localPort(c.name), c.port) << c.name;
}

// A pivot fills the query field and may start a lookup. For a socket with a local port the query
// is just that port, 52344 here and not the remote 5223; without one the query is the socket's
// whole name. The port mode follows from the row being a socket, so a unix socket also switches to
// it.
TEST(InspectionSectionsHolders, PivotsFromRows) {
  auto pivot = pivotDecision(sectionResource("9u", "IPv4", "10.0.0.2:52344->192.0.2.20:5223", true));
  EXPECT_TRUE(pivot.isPort);
  EXPECT_EQ(pivot.query, "52344");
  ASSERT_TRUE(pivot.lookup);
  EXPECT_EQ(pivot.lookup->port, 52344U);

  pivot = pivotDecision(sectionResource("9u", "IPv4", "*:*", true));
  EXPECT_TRUE(pivot.isPort);
  EXPECT_EQ(pivot.query, "*:*");
  EXPECT_FALSE(pivot.lookup) << "no usable port: the field is filled, nothing runs";

  pivot = pivotDecision(sectionResource("7u", "unix", "/run/user/1000/bus type=STREAM", true));
  EXPECT_TRUE(pivot.isPort);
  EXPECT_FALSE(pivot.lookup);

  // Here the blanks around the name must survive, unlike in a path typed into the field, which is
  // trimmed. They can be part of a real file name, and trimming them would look up a different
  // file.
  pivot = pivotDecision(sectionResource("5r", "REG", " /tmp/<img src=x> ", false));
  EXPECT_FALSE(pivot.isPort);
  EXPECT_EQ(pivot.query, " /tmp/<img src=x> ");
  ASSERT_TRUE(pivot.lookup);
  EXPECT_FALSE(pivot.lookup->isPort);
  EXPECT_EQ(pivot.lookup->path, " /tmp/<img src=x> ") << "a file name goes as it is";
}

// Only a count of exactly 1 takes the singular; 0 uses the plural like 20. The query is repeated
// as the report holds it, whether it is a port or a path.
TEST(InspectionSectionsHolders, SummaryAndSampleHeader) {
  ResourceHoldersReportModel holders;
  holders.query = "443";
  holders.holderCount = 1;
  EXPECT_EQ(holderSummary(holders), "1 holder of 443");
  holders.query = "/tmp/x";
  holders.holderCount = 20;
  EXPECT_EQ(holderSummary(holders), "20 holders of /tmp/x");
  holders.holderCount = 0;
  EXPECT_EQ(holderSummary(holders), "0 holders of /tmp/x");

  ProcessSampleReportModel sample;
  sample.durationSeconds = 3;
  sample.threadCount = 6;
  EXPECT_EQ(sampleHeader(sample), "3s \u00B7 6 sampled stacks");
}

}  // namespace
}  // namespace halvern_ui
