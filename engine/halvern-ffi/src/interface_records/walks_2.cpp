// The interface walks of records that cross the engine interface, compiled once and
// spread over a few units so that none of them compiles slowly.
#include "halvern/ffi/records.h"

HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::AggregateMetrics);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::MetricTrend);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::FrictionBreakdown);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::FrictionContributor);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::ProvenanceSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::ComponentSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::AdapterContextSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::AgentCostSummary);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::SessionMarker);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::Recommendation);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::NetworkConnection);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::BinaryReputation);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::CapabilitySnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::TimelineEvent);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::AiRepoSummary);
