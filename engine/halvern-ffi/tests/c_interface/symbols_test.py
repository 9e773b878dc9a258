"""The dynamic symbols of libhalvern_ffi.so are exactly the interface's 115 functions
and its description items, and its SONAME carries the contract version.
Run as: python3 symbols_test.py <path of libhalvern_ffi.so>."""

import subprocess
import sys

METHODS = """clear_diagnostics clear_frontmost_app_state clear_history configure_tarnel_endpoint
configure_chromium_endpoint configure_docker_socket_path configure_privileged_helper
configure_runtime_collection configure_telemetry diagnostics_overview diff_snapshots_json
entity_process_tree_json explain_anomalies_json export_diagnostics_json export_diagnostics_query_json
export_snapshot_json filter_entities_json history_range_summary history_range_summary_result
latest_diagnostics latest_runtime_lag_metrics latest_sequence latest_snapshot latest_snapshot_if_newer
load_history_page load_history_page_result load_history_range maintain_history_store memory_breakdown_json
persistence_deep_scan_json persistence_scan_json process_action_history_json process_action_json
process_inspect_json process_open_resources_json process_sample_json profile_entity_json query_diagnostics
record_diagnostics_event reset_fan_auto resource_holders_by_file_json resource_holders_by_port_json
self_memory_attribution_json set_binary_reputation_config set_capability_state set_fan_min_rpm
start_local_mcp_server stop_agent_session stop_local_mcp_server update_frontmost_app_state
update_ui_lag_metrics verify_telemetry_export wakeup_attribution_json""".split()

# Records 44, enumerations 21, the object, its constructor, the methods and the interface.
META_ITEMS = 44 + 21 + 1 + 1 + 53 + 1


def main(path):
    assert len(METHODS) == 53
    expected = {"halvern_ffi_contract_version", "halvern_ffi_checksum_constructor_monitorengine_new",
                "halvern_ffi_fn_constructor_monitorengine_new", "halvern_ffi_fn_clone_monitorengine",
                "halvern_ffi_fn_free_monitorengine", "halvern_ffi_enginebuffer_from_bytes",
                "halvern_ffi_enginebuffer_free", "halvern_ffi_enginebuffer_alloc", "halvern_ffi_enginebuffer_reserve"}
    for name in METHODS:
        expected.add("halvern_ffi_checksum_method_monitorengine_" + name)
        expected.add("halvern_ffi_fn_method_monitorengine_" + name)
    assert len(expected) == 115

    listing = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    functions, data, other = set(), set(), []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) != 3:
            other.append(line)
            continue
        kind, name = parts[1], parts[2]
        if kind == "T":
            functions.add(name)
        elif kind in ("R", "D") and name.startswith("halvern_ffi_meta_"):
            data.add(name)
        else:
            other.append(line)
    failures = []
    if functions != expected:
        failures.append(f"missing {sorted(expected - functions)}, unexpected {sorted(functions - expected)}")
    if len(data) != META_ITEMS:
        failures.append(f"{len(data)} description items, expected {META_ITEMS}")
    for name in ["halvern_ffi_meta_interface", "halvern_ffi_meta_object_monitorengine",
                 "halvern_ffi_meta_constructor_monitorengine_new", "halvern_ffi_meta_record_systemsnapshot",
                 "halvern_ffi_meta_enum_capabilitykind"] + ["halvern_ffi_meta_method_monitorengine_" + m
                                                            for m in METHODS]:
        if name not in data:
            failures.append(f"no description item {name}")
    if other:
        failures.append("other defined symbols: " + "; ".join(other[:20]))

    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    if "Library soname: [libhalvern_ffi.so.29]" not in dynamic:
        failures.append("SONAME is not libhalvern_ffi.so.29")

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(functions)} functions, {len(data)} description items")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
