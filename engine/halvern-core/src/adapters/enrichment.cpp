#include "halvern/core/adapters/enrichment.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/core/adapters/manager.h"
#include "halvern/platform/saturating.h"

namespace halvern_core::adapters {

namespace hm = halvern_model;

bool capability_granted(const EnrichmentCapabilities& capabilities, hm::CapabilityKind kind) {
  const auto found = capabilities.find(kind);
  return found != capabilities.end() && found->second.state == hm::CapabilityState::Granted;
}

EnrichmentCopy take_enrichment_copy(const AdapterState& state,
                                    const EnrichmentCapabilities& capabilities) {
  EnrichmentCopy copy;
  if (capability_granted(capabilities, hm::CapabilityKind::ChromiumDebug)) {
    copy.browser_tabs = state.chromium_targets;
  }
  if (capability_granted(capabilities, hm::CapabilityKind::DockerSocket)) {
    copy.containers = state.docker_containers;
  }
  if (capability_granted(capabilities, hm::CapabilityKind::PrivilegedHelper)) {
    copy.helper_processes = state.helper_processes;
  }
  if (capability_granted(capabilities, hm::CapabilityKind::EndpointSecurity)) {
    copy.endpoint_security = state.endpoint_security_sample;
  }
  if (capability_granted(capabilities, hm::CapabilityKind::Tarnel)) {
    copy.tarnel = state.tarnel_snapshot;
  }
  return copy;
}

// ---- Shared pieces ----------------------------------------------------------------

hm::ComponentSnapshot adapter_context_component(hm::AdapterContextKind kind) {
  hm::ComponentSnapshot component;
  component.kind = hm::ComponentKind::AdapterContext;
  hm::AdapterContextSnapshot context;
  context.kind = kind;
  component.adapter_context = std::move(context);
  return component;
}

std::string byte_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto value = static_cast<double>(bytes);
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  if (bytes < kMiB) return fmt::format("{:.1f} KiB", value / static_cast<double>(kKiB));
  if (bytes < kGiB) return fmt::format("{:.1f} MiB", value / static_cast<double>(kMiB));
  return fmt::format("{:.1f} GiB", value / static_cast<double>(kGiB));
}

std::string human_duration_millis(std::uint64_t millis) {
  constexpr std::uint64_t kHour = 3'600'000;
  constexpr std::uint64_t kMinute = 60'000;
  if (millis >= kHour) return fmt::format("{}h {}m", millis / kHour, (millis % kHour) / kMinute);
  if (millis >= kMinute) return fmt::format("{}m {}s", millis / kMinute, (millis % kMinute) / 1000);
  return fmt::format("{}s", millis / 1000);
}

void push_unique_badge(hm::EntitySnapshot& entity, std::string_view badge) {
  if (std::find(entity.badges.begin(), entity.badges.end(), badge) == entity.badges.end()) {
    entity.badges.emplace_back(badge);
  }
}

void cut_recommendations(hm::EntitySnapshot& entity) {
  if (entity.recommendations.size() > kMaxRecommendations) {
    entity.recommendations.resize(kMaxRecommendations);
  }
}

void add_saturating(std::uint64_t& into, std::uint64_t amount) {
  into = halvern_platform::saturating_add(into, amount);
}

std::vector<std::string> path_candidates(const hm::EntitySnapshot& entity) {
  std::vector<std::string> paths;
  for (const auto& component : entity.components) {
    if (component.executable_path) paths.push_back(*component.executable_path);
  }
  if (entity.executable_path) paths.push_back(*entity.executable_path);
  return paths;
}

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::to_string(fmt::join(parts, separator));
}

std::uint32_t capped_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

constexpr std::size_t kMaxContextComponents = 5;

}  // namespace

// ---- Steps ------------------------------------------------------------------------

void attribute_terminal_command(hm::EntitySnapshot& entity) {
  if (entity.entity_kind == hm::EntityKind::TerminalSession) {
    push_unique_badge(entity, "command-attributed");
  }
}

void add_browser_tabs(hm::EntitySnapshot& entity, const EnrichmentCopy& copy) {
  if (entity.entity_kind != hm::EntityKind::Browser || !copy.browser_tabs) return;
  const auto& pages = *copy.browser_tabs;
  std::uint64_t traffic = 0;
  for (const auto& page : pages) add_saturating(traffic, page.transfer_bytes_per_sec);
  add_saturating(entity.metrics.network_receive_bps, traffic);

  const std::size_t shown = std::min(pages.size(), kMaxContextComponents);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& page = pages[i];
    auto component = adapter_context_component(hm::AdapterContextKind::ChromiumTab);
    component.title = fmt::format("Tab {}{}{}", page.id, kDetailSeparator, page.title);
    std::vector<std::string> parts{page.url};
    if (page.js_heap_used_bytes != 0 || page.js_heap_total_bytes != 0) {
      parts.push_back(fmt::format("heap {} / {}", byte_text(page.js_heap_used_bytes),
                                  byte_text(page.js_heap_total_bytes)));
    }
    if (page.transfer_bytes_per_sec != 0) {
      parts.push_back(fmt::format("net {}/s", byte_text(page.transfer_bytes_per_sec)));
    }
    if (page.dom_nodes != 0 || page.documents != 0 || page.frames != 0) {
      parts.push_back(fmt::format("{} nodes · {} docs · {} frames", page.dom_nodes, page.documents,
                                  page.frames));
    }
    if (page.web_socket_debugger_url) parts.push_back(*page.web_socket_debugger_url);
    component.detail = join(parts, kDetailSeparator);
    component.memory_bytes = page.js_heap_used_bytes;
    component.cpu_percent = page.cpu_percent;
    component.provenance = hm::ProvenanceSnapshot{
        hm::ProvenanceKind::BrowserContext, "Browser tab context",
        "chromium remote debugging target", hm::AttributionConfidence::Medium};
    auto& context = *component.adapter_context;
    context.url = page.url;
    context.network_receive_bps = page.transfer_bytes_per_sec;
    context.js_heap_total_bytes = page.js_heap_total_bytes;
    context.dom_nodes = page.dom_nodes;
    context.documents = page.documents;
    context.frames = page.frames;
    entity.components.push_back(std::move(component));
  }
  if (!pages.empty()) push_unique_badge(entity, "chromium-live");
}

bool is_container_runtime(std::string_view display_name) {
  return display_name.find("Docker") != std::string_view::npos ||
         display_name == "com.docker.backend";
}

void add_containers(hm::EntitySnapshot& entity, const EnrichmentCopy& copy) {
  if (!copy.containers || !is_container_runtime(entity.display_name)) return;
  const auto& containers = *copy.containers;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  for (const auto& container : containers) {
    add_saturating(received, container.network_rx_bytes);
    add_saturating(sent, container.network_tx_bytes);
  }
  add_saturating(entity.metrics.network_receive_bps, received);
  add_saturating(entity.metrics.network_send_bps, sent);

  const std::size_t shown = std::min(containers.size(), kMaxContextComponents);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& container = containers[i];
    auto component = adapter_context_component(hm::AdapterContextKind::DockerContainer);
    component.title = container.name;
    std::vector<std::string> parts{container.image, container.status,
                                   fmt::format("cpu {:.1f}% · mem {}", container.cpu_percent,
                                               byte_text(container.memory_usage_bytes))};
    if (container.memory_limit_bytes != 0) {
      parts.push_back(fmt::format("limit {}", byte_text(container.memory_limit_bytes)));
    }
    if (container.network_rx_bytes != 0 || container.network_tx_bytes != 0) {
      parts.push_back(fmt::format("net {}↓ {}↑", byte_text(container.network_rx_bytes),
                                  byte_text(container.network_tx_bytes)));
    }
    if (container.block_read_bytes != 0 || container.block_write_bytes != 0) {
      parts.push_back(fmt::format("io {} read {} write", byte_text(container.block_read_bytes),
                                  byte_text(container.block_write_bytes)));
    }
    if (container.pids != 0) parts.push_back(fmt::format("{} pids", container.pids));
    if (!container.ports.empty()) parts.push_back(join(container.ports, ", "));
    component.detail = join(parts, kDetailSeparator);
    component.memory_bytes = container.memory_usage_bytes;
    component.cpu_percent = container.cpu_percent;
    component.provenance = hm::ProvenanceSnapshot{
        hm::ProvenanceKind::ContainerWorkload, "Container workload", "docker stats container mapping",
        hm::AttributionConfidence::Medium};
    auto& context = *component.adapter_context;
    context.ports = container.ports;
    context.status = container.status;
    context.image_name = container.image;
    context.process_count = capped_u32(container.pids);
    context.network_receive_bps = container.network_rx_bytes;
    context.network_send_bps = container.network_tx_bytes;
    context.disk_read_bps = container.block_read_bytes;
    context.disk_write_bps = container.block_write_bytes;
    context.memory_limit_bytes = container.memory_limit_bytes;
    entity.components.push_back(std::move(component));
  }
  if (!containers.empty()) push_unique_badge(entity, "docker-live");
}

void enrich_entity(hm::EntitySnapshot& entity, const EnrichmentCopy& copy, EnrichmentPass& pass,
                   const SigningReputationServices& services, EnrichmentTimes* times) {
  // Order matters: the socket step replaces the connections the signing budget and
  // reputation steps look at, signing sets the class reputation tests, the Tarnel step
  // may turn the entity into an AI agent after the tab and version steps looked at it,
  // and the Tarnel and endpoint-security steps both write the change summary.
  attribute_terminal_command(entity);
  add_browser_tabs(entity, copy);
  add_containers(entity, copy);
  add_editor_context(entity);
  add_privileged_sockets(entity, copy);
  const auto package_started = std::chrono::steady_clock::now();
  apply_signing_class(pass, entity, services);
  apply_app_version(pass, entity, services);
  apply_binary_reputation(pass, entity, services);
  if (times) {
    times->package_millis += std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - package_started)
                                 .count();
  }
  add_tarnel_session(entity, copy);
  add_endpoint_security_lineage(entity, copy);
}

EnrichmentTimes AdapterManager::enrich_entities(std::vector<hm::EntitySnapshot>& entities,
                                                const EnrichmentCapabilities& capabilities) const {
  return enrich_entities(entities, capabilities, tools_->services());
}

EnrichmentTimes AdapterManager::enrich_entities(std::vector<hm::EntitySnapshot>& entities,
                                                const EnrichmentCapabilities& capabilities,
                                                const SigningReputationServices& services) const {
  EnrichmentTimes times;
  if (entities.empty()) return times;
  auto [copy, pass] = with_state([&](const AdapterState& state) {
    return std::pair{take_enrichment_copy(state, capabilities), copy_signing_reputation(state)};
  });
  for (auto& entity : entities) enrich_entity(entity, copy, pass, services, &times);
  write_back_signing_reputation(*state_, pass);
  start_reputation_lookup(state_, pass, services);
  return times;
}

}  // namespace halvern_core::adapters
