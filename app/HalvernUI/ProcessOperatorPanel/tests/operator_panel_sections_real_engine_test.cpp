// The sections over libhalvern_ffi.so in a home of its own, with a forked child that
// holds a temporary file and a socket listening on a loopback port: its
// inspection names this test as parent and the user; its open resources list the file
// and the socket; the pivots find the child by port and by path; a port beyond 65535
// shows the engine's refusal; a 3 s sample reads its header.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/operatorpanel/operator_panel_sections.h"
#include "halvern/ui/operatorpanel/operator_panel_sections_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

class InspectionSectionsRealEngine : public ::testing::Test {
 protected:
  // The engine finds new processes only at its discovery scans, every thirtieth tick (a
  // minute or more at its own cadence): a child started after its first scan would be
  // missing for that long. Here every tick scans, so the child shows at the next one.
  InspectionSectionsRealEngine() { rig_.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000); }
  // busy: the child spins (for the sample); else it becomes `sleep 600`, whose few mapped
  // libraries leave the listing's room to the file and the socket.
  void startChild(bool busy) {
    file_ = std::filesystem::temp_directory_path() / ("halvern-held-" + std::to_string(getpid()) + ".txt");
    const int fd = ::open(file_.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      halvern_platform::testing::prepare_group_leader();
      // Holds both and nothing else of this process's, so the listing's first entries are
      // them, and stays busy for the sample; only calls safe after a fork.
      for (int other = 3; other < 65536; ++other) {
        if (other != fd && other != listener) ::close(other);
      }
      if (!busy) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1UL;
    }
    ::setpgid(child_, child_);
    halvern_platform::testing::watch_group(child_);
    ::close(fd);
    ::close(listener);
    ASSERT_TRUE(waitFor([&] {
      state_->refresh(true);
      return entityOfChild().has_value();
    })) << "no snapshot lists the child";
    entity_ = entityOfChild().value();
    panel_ = std::make_unique<ProcessOperatorPanelModel>(*state_);
    panel_->setInputs(entity_, {entity_}, std::nullopt);
    panel_->setShown(true);
    panel_->selectProcessForNavigation(child_);
  }
  void TearDown() override {
    panel_.reset();
    if (child_ > 0) {
      halvern_platform::testing::end_group(child_, std::chrono::milliseconds(0));
      ::waitpid(child_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }

  std::optional<halvern_bindings::EntitySnapshot> entityOfChild() const {
    for (const auto& entity : state_->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.process_id == static_cast<std::uint32_t>(child_)) return entity;
      }
    }
    return std::nullopt;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_); }
  bool running(EntityAnalysisKind kind) const {
    return state_->entityAnalysisIsLoading(processAnalysisSubject(pid()), kind);
  }
  std::string analysisError(EntityAnalysisKind kind) const {
    return state_->entityAnalysisError(processAnalysisSubject(pid()), kind).value_or("no error");
  }
  // The holders of the last lookup, once it has ended; whether the child is among them.
  bool childHolds() {
    EXPECT_TRUE(waitFor([&] { return !state_->resourceHoldersIsLoading(); }, 20000));
    const auto& report = state_->resourceHolders();
    if (!report) {
      ADD_FAILURE() << state_->resourceHoldersError().value_or("no report and no error");
      return false;
    }
    return std::ranges::any_of(report->holders, [&](const ResourceHolderModel& h) { return h.pid == pid(); });
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
  std::filesystem::path file_;
  std::uint16_t port_ = 0;
  pid_t child_ = -1;
  halvern_bindings::EntitySnapshot entity_;
  std::unique_ptr<ProcessOperatorPanelModel> panel_;
};

TEST_F(InspectionSectionsRealEngine, InspectionNamesTheParentAndTheUser) {
  ASSERT_NO_FATAL_FAILURE(startChild(true));
  panel_->inspect(child_);
  ASSERT_TRUE(waitFor([&] { return state_->processInspections().contains(pid()) && !running(EntityAnalysisKind::processInspect); }, 20000))
      << analysisError(EntityAnalysisKind::processInspect);
  const auto content = inspectionContent(state_->processInspections().at(pid()));
  EXPECT_EQ(content.detail, "alive");
  const auto cell = [&](const std::string& title) {
    for (const auto& metric : content.cells) {
      if (metric.title == title) return metric.value;
    }
    return std::string();
  };
  EXPECT_EQ(cell("Parent"), std::to_string(getpid()));
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(cell("User"), user->pw_name);
  EXPECT_EQ(panel_->sections().inspection().value("shown").toBool(), true);
}

TEST_F(InspectionSectionsRealEngine, OpenResourcesAndThePivotsFindTheChild) {
  ASSERT_NO_FATAL_FAILURE(startChild(false));
  panel_->openResources(child_);
  ASSERT_TRUE(waitFor([&] { return state_->processOpenResources().contains(pid()) && !running(EntityAnalysisKind::processResources); }, 20000))
      << analysisError(EntityAnalysisKind::processResources);
  const auto& report = state_->processOpenResources().at(pid());
  const auto file = filteredOpenResources(report, file_.filename().string(), OpenResourceTypeFilter::files);
  std::string listed;
  for (const auto& resource : report.resources) listed += resource.fd + " " + resource.name + "\n";
  ASSERT_EQ(file.size(), 1U) << "the temporary file is listed:\n" << listed;
  std::optional<ProcessOpenResourceModel> socket;
  for (const auto& resource : filteredOpenResources(report, "", OpenResourceTypeFilter::sockets)) {
    if (localPort(resource.name) == port_) socket = resource;
  }
  ASSERT_TRUE(socket) << "no socket on port " << port_;

  panel_->sections().pivotToHolders(QString::fromStdString(socket->name), QString::fromStdString(socket->resourceType),
                                    true);
  EXPECT_EQ(panel_->holderQuery(), QString::number(port_));
  EXPECT_TRUE(childHolds()) << "by port";

  panel_->sections().pivotToHolders(QString::fromStdString(file[0].name), QString::fromStdString(file[0].resourceType),
                                    false);
  EXPECT_FALSE(panel_->holderQueryIsPort());
  EXPECT_TRUE(childHolds()) << "by path";

  panel_->setHolderQueryIsPort(true);
  panel_->setHolderQuery(QStringLiteral("70000"));
  panel_->sections().runHolderLookup();
  ASSERT_TRUE(waitFor([&] { return !state_->resourceHoldersIsLoading(); }, 20000));
  EXPECT_NE(state_->resourceHoldersError().value_or("").find("port must be between 1 and 65535"), std::string::npos)
      << state_->resourceHoldersError().value_or("no error");
  EXPECT_EQ(panel_->sections().holders().value("shape").toString(), QStringLiteral("error"));
}

TEST_F(InspectionSectionsRealEngine, ASampleOfTheBusyChild) {
  ASSERT_NO_FATAL_FAILURE(startChild(true));
  panel_->sample(child_);
  ASSERT_TRUE(waitFor([&] { return state_->processSamples().contains(pid()) && !running(EntityAnalysisKind::processSample); }, 30000))
      << analysisError(EntityAnalysisKind::processSample);
  const auto header = sampleHeader(state_->processSamples().at(pid()));
  EXPECT_TRUE(header.starts_with("3s \u00B7 ")) << header;
  EXPECT_TRUE(header.ends_with(" sampled stacks")) << header;
}

}  // namespace
}  // namespace halvern_ui::testing
