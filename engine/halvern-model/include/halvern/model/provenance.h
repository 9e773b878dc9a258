// halvern/model/provenance.h
//
// How an entity or one of its components came to run: the launch path the attribution
// found, the rule that decided it and how certain that is.
#pragma once

#include <cstdint>
#include <string>

#include "halvern/model/record.h"

namespace halvern_model {

enum class ProvenanceKind : std::uint32_t {
  UserLaunch,
  AppBundle,
  HelperTree,
  ShellSession,
  LoginItem,
  ServiceManager,
  XpcService,
  BrowserContext,
  ContainerWorkload,
  ParentProcess,
  Unknown,
};
HALVERN_ENUM(ProvenanceKind,
             HALVERN_VARIANT(UserLaunch, "user-launch"),
             HALVERN_VARIANT(AppBundle, "app-bundle"),
             HALVERN_VARIANT(HelperTree, "helper-tree"),
             HALVERN_VARIANT(ShellSession, "shell-session"),
             HALVERN_VARIANT(LoginItem, "login-item"),
             HALVERN_VARIANT(ServiceManager, "service-manager"),
             HALVERN_VARIANT(XpcService, "xpc-service"),
             HALVERN_VARIANT(BrowserContext, "browser-context"),
             HALVERN_VARIANT(ContainerWorkload, "container-workload"),
             HALVERN_VARIANT(ParentProcess, "parent-process"),
             HALVERN_VARIANT(Unknown, "unknown"));

// How certain an attribution is. Low is the fallback: it is what an attribution
// without better evidence gets, in memory and when legacy JSON leaves it out.
enum class AttributionConfidence : std::uint32_t { High, Medium, Low };
HALVERN_ENUM(AttributionConfidence,
             HALVERN_VARIANT(High, "high"),
             HALVERN_VARIANT(Medium, "medium"),
             HALVERN_VARIANT(Low, "low"));

struct ProvenanceSnapshot {
  ProvenanceKind kind = ProvenanceKind::UserLaunch;
  std::string label;  // shown as is, e.g. "Application"
  std::string rule;   // the attribution rule that decided, e.g. "shell lineage"
  AttributionConfidence confidence = AttributionConfidence::Low;
  friend bool operator==(const ProvenanceSnapshot&, const ProvenanceSnapshot&) = default;
};
HALVERN_RECORD(ProvenanceSnapshot,
               required("kind", &Self::kind),
               required("label", &Self::label),
               defaulted("rule", &Self::rule),
               defaulted("confidence", &Self::confidence, AttributionConfidence::Low));

}  // namespace halvern_model
