// halvern/model/components.h
//
// The members of an entity: its processes, the commands of a terminal session and the
// contexts that adapters attach (browser tabs, containers, sockets, terminal sessions,
// editor workspaces and runtimes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/provenance.h"
#include "halvern/model/record.h"

namespace halvern_model {

enum class ComponentKind : std::uint32_t { Process, Command, AdapterContext };
HALVERN_ENUM(ComponentKind,
             HALVERN_VARIANT(Process, "process"),
             HALVERN_VARIANT(Command, "command"),
             HALVERN_VARIANT(AdapterContext, "adapter-context"));

// "Process", "Command", "AdapterContext": the form the process inspection report shows.
constexpr std::string_view name_text(ComponentKind kind) { return variant_name(kind); }

enum class AdapterContextKind : std::uint32_t {
  ChromiumTab,
  DockerContainer,
  PrivilegedSocket,
  TarnelSession,
  VsCodeWorkspace,
  VsCodeRuntime,
  Unknown,
};
HALVERN_ENUM(AdapterContextKind,
             HALVERN_VARIANT(ChromiumTab, "chromium-tab"),
             HALVERN_VARIANT(DockerContainer, "docker-container"),
             HALVERN_VARIANT(PrivilegedSocket, "privileged-socket"),
             HALVERN_VARIANT(TarnelSession, "tarnel-session"),
             HALVERN_VARIANT(VsCodeWorkspace, "vs-code-workspace"),
             HALVERN_VARIANT(VsCodeRuntime, "vs-code-runtime"),
             HALVERN_VARIANT(Unknown, "unknown"));

// What one adapter knows about the thing behind a component. Fields that do not apply
// to the kind stay none, 0 or empty.
struct AdapterContextSnapshot {
  AdapterContextKind kind = AdapterContextKind::ChromiumTab;
  std::optional<std::string> status;  // the adapter's own state label
  std::optional<std::string> url;
  std::optional<std::string> workspace_path;
  std::optional<std::string> repo_root;
  std::optional<std::string> image_name;
  std::optional<std::string> session_id;
  std::optional<std::string> app_version;
  std::optional<std::string> build_sha;
  std::optional<std::string> build_timestamp;  // as the application reports it
  std::optional<std::string> build_channel;
  std::uint64_t network_receive_bps = 0;
  std::uint64_t network_send_bps = 0;
  std::uint64_t disk_read_bps = 0;
  std::uint64_t disk_write_bps = 0;
  std::uint64_t memory_limit_bytes = 0;  // 0: no limit
  std::uint64_t js_heap_total_bytes = 0;
  std::uint64_t dom_nodes = 0;
  std::uint64_t documents = 0;
  std::uint64_t frames = 0;
  std::optional<std::uint32_t> process_count;     // none: not counted
  std::optional<std::uint32_t> connection_count;  // none: not counted
  std::vector<std::string> ports;                 // one display text per port or connection
  friend bool operator==(const AdapterContextSnapshot&, const AdapterContextSnapshot&) = default;
};
HALVERN_RECORD(AdapterContextSnapshot,
               required("kind", &Self::kind),
               defaulted("status", &Self::status),
               defaulted("url", &Self::url),
               defaulted("workspace_path", &Self::workspace_path),
               defaulted("repo_root", &Self::repo_root),
               defaulted("image_name", &Self::image_name),
               defaulted("session_id", &Self::session_id),
               defaulted("app_version", &Self::app_version),
               defaulted("build_sha", &Self::build_sha),
               defaulted("build_timestamp", &Self::build_timestamp),
               defaulted("build_channel", &Self::build_channel),
               defaulted("network_receive_bps", &Self::network_receive_bps),
               defaulted("network_send_bps", &Self::network_send_bps),
               defaulted("disk_read_bps", &Self::disk_read_bps),
               defaulted("disk_write_bps", &Self::disk_write_bps),
               defaulted("memory_limit_bytes", &Self::memory_limit_bytes),
               defaulted("js_heap_total_bytes", &Self::js_heap_total_bytes),
               defaulted("dom_nodes", &Self::dom_nodes),
               defaulted("documents", &Self::documents),
               defaulted("frames", &Self::frames),
               defaulted("process_count", &Self::process_count),
               defaulted("connection_count", &Self::connection_count),
               defaulted("ports", &Self::ports));

// One member of an entity. The context is not tied to the kind: any component may
// carry one, or none.
struct ComponentSnapshot {
  ComponentKind kind = ComponentKind::Process;
  std::string title;   // for a process, its display name
  std::string detail;  // for a process, its command line, or its pid without arguments
  std::optional<AdapterContextSnapshot> adapter_context;
  std::optional<ProvenanceSnapshot> provenance;
  std::optional<std::uint32_t> process_id;  // none: no single process behind it
  std::uint64_t start_time_millis = 0;      // 0 without a process
  std::optional<std::string> executable_path;
  std::optional<std::string> command_line;
  std::optional<std::string> parent_summary;  // parent's name and pid
  std::optional<std::string> launched_by;     // launcher, shell session or service manager
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;  // resident memory for a process
  std::uint64_t memory_physical_footprint_bytes = 0;
  std::optional<std::string> cwd;
  std::optional<std::string> user;
  std::uint32_t thread_count = 0;
  friend bool operator==(const ComponentSnapshot&, const ComponentSnapshot&) = default;
};
HALVERN_RECORD(ComponentSnapshot,
               required("kind", &Self::kind),
               required("title", &Self::title),
               required("detail", &Self::detail),
               defaulted("adapter_context", &Self::adapter_context),
               none_if_absent("provenance", &Self::provenance),
               none_if_absent("process_id", &Self::process_id),
               defaulted("start_time_millis", &Self::start_time_millis),
               none_if_absent("executable_path", &Self::executable_path),
               none_if_absent("command_line", &Self::command_line),
               none_if_absent("parent_summary", &Self::parent_summary),
               none_if_absent("launched_by", &Self::launched_by),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_bytes", &Self::memory_bytes),
               defaulted("memory_physical_footprint_bytes",
                         &Self::memory_physical_footprint_bytes),
               defaulted("cwd", &Self::cwd),
               defaulted("user", &Self::user),
               defaulted("thread_count", &Self::thread_count));

}  // namespace halvern_model
