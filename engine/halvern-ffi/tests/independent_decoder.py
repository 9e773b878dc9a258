#!/usr/bin/env python3
"""Reads engine interface bytes without the engine's codec and prints them as JSON.

Usage: independent_decoder.py <CoreLoad|RuntimeLagMetrics|DiagnosticsEvent> <file>

Floats are printed as their bit patterns so nothing is lost on the way.
"""
import json
import struct
import sys


class Cursor:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short buffer at %d (need %d)" % (self.pos, n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return struct.unpack(">B", self.take(1))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def f32(self):
        return "%08x" % struct.unpack(">I", self.take(4))[0]

    def f64(self):
        return "%016x" % struct.unpack(">Q", self.take(8))[0]

    def boolean(self):
        b = self.u8()
        if b not in (0, 1):
            raise ValueError("bad boolean %d" % b)
        return b == 1

    def text(self):
        n = self.i32()
        if n < 0:
            raise ValueError("negative length")
        return self.take(n).decode("utf-8")

    def optional(self, read):
        tag = self.u8()
        if tag == 0:
            return None
        if tag != 1:
            raise ValueError("bad tag %d" % tag)
        return read()

    def sequence(self, read):
        n = self.i32()
        if n < 0:
            raise ValueError("negative count")
        return [read() for _ in range(n)]

    def case(self, names):
        position = self.i32()
        if not 1 <= position <= len(names):
            raise ValueError("bad case %d" % position)
        return names[position - 1]


CORE_KINDS = ["Unknown", "Performance", "Efficiency"]
LEVELS = ["Trace", "Debug", "Info", "Warn", "Error"]
SUBSYSTEMS = ["Engine", "Collector", "Identity", "Attribution", "Friction", "History",
              "Persistence", "Telemetry", "Gpu", "Ffi", "Ui", "AdapterChromium",
              "AdapterDocker", "AdapterHelper", "AdapterTarnel", "AdapterVsCode"]

RUNTIME_LAG_FIELDS = [
    ("updated_at_millis", "u64"), ("engine_tick_millis", "f32"), ("collect_millis", "f32"),
    ("identity_millis", "f32"), ("attribution_millis", "f32"), ("friction_millis", "f32"),
    ("enrich_millis", "f32"), ("history_millis", "f32"), ("persist_millis", "f32"),
    ("gpu_sample_millis", "f32"), ("target_tick_millis", "f32"),
    ("history_queue_depth", "u32"), ("diagnostics_queue_depth", "u32"),
    ("mcp_helper_count", "u32"), ("stale_mcp_helper_count", "u32"),
    ("oldest_mcp_helper_age_millis", "u64"), ("self_cpu_percent", "f32"),
    ("self_memory_bytes", "u64"), ("self_memory_physical_footprint_bytes", "u64"),
    ("self_wakeups_per_second", "f32"), ("self_energy_nj_per_s", "f64"),
    ("mcp_total_connections", "u64"), ("mcp_active_client_count", "u32"),
    ("mcp_total_requests", "u64"), ("mcp_requests_per_second", "f32"),
    ("mcp_observed_at_millis", "u64"), ("bridge_fetch_millis", "f32"),
    ("ui_refresh_millis", "f32"), ("snapshot_to_ui_millis", "f32"),
    ("snapshot_to_render_millis", "f32"), ("render_commit_millis", "f32"),
    ("display_frame_interval_millis", "f32"), ("display_refresh_hz", "f32"),
    ("display_dropped_frames", "u64"), ("input_avg_latency_millis", "f32"),
    ("input_max_latency_millis", "f32"), ("input_sample_count", "u32"),
]


def core_load(c):
    return {"index": c.u32(), "percent": c.f32(), "kind": c.case(CORE_KINDS)}


def runtime_lag_metrics(c):
    return {name: getattr(c, kind)() for name, kind in RUNTIME_LAG_FIELDS}


def diagnostics_event(c):
    event = {}
    event["id"] = c.text()
    event["timestamp_millis"] = c.u64()
    event["level"] = c.case(LEVELS)
    event["subsystem"] = c.case(SUBSYSTEMS)
    event["event_type"] = c.text()
    event["sequence"] = c.optional(c.u64)
    event["entity_id"] = c.optional(c.text)
    event["adapter"] = c.optional(c.text)
    event["capability"] = c.optional(c.text)
    event["message"] = c.text()
    event["fields"] = c.sequence(lambda: {"key": c.text(), "value": c.text()})
    event["sensitive"] = c.boolean()
    return event


READERS = {
    "CoreLoad": core_load,
    "RuntimeLagMetrics": runtime_lag_metrics,
    "DiagnosticsEvent": diagnostics_event,
}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        cursor = Cursor(f.read())
    value = READERS[kind](cursor)
    if cursor.pos != len(cursor.data):
        raise ValueError("%d bytes left over" % (len(cursor.data) - cursor.pos))
    print(json.dumps(value, sort_keys=True, ensure_ascii=False))


if __name__ == "__main__":
    main()
