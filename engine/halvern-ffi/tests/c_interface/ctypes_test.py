"""libhalvern_ffi.so from Python's ctypes: buffers by value, the status left alone on
success, results decoded with struct alone (no engine code), and the buffer functions'
refusals. Run as: python3 ctypes_test.py <path of libhalvern_ffi.so>."""

import ctypes
import json
import os
import struct
import sys
import tempfile
import time
import unittest

LIBRARY_PATH = sys.argv.pop(1) if len(sys.argv) > 1 else "libhalvern_ffi.so"


class EngineBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class EngineBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class EngineCallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", EngineBuffer)]


lib = ctypes.CDLL(LIBRARY_PATH)
STATUS = ctypes.POINTER(EngineCallStatus)


def declare(name, restype, *argtypes):
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


contract_version = declare("halvern_ffi_contract_version", ctypes.c_uint32)
from_bytes = declare("halvern_ffi_enginebuffer_from_bytes", EngineBuffer, EngineBytes, STATUS)
buffer_free = declare("halvern_ffi_enginebuffer_free", None, EngineBuffer, STATUS)
buffer_alloc = declare("halvern_ffi_enginebuffer_alloc", EngineBuffer, ctypes.c_uint64, STATUS)
buffer_reserve = declare("halvern_ffi_enginebuffer_reserve", EngineBuffer, EngineBuffer, ctypes.c_uint64, STATUS)
new = declare("halvern_ffi_fn_constructor_monitorengine_new", ctypes.c_void_p, STATUS)
clone = declare("halvern_ffi_fn_clone_monitorengine", ctypes.c_void_p, ctypes.c_void_p, STATUS)
free_engine = declare("halvern_ffi_fn_free_monitorengine", None, ctypes.c_void_p, STATUS)


def method(name, restype, *argtypes):
    return declare("halvern_ffi_fn_method_monitorengine_" + name, restype, ctypes.c_void_p, *argtypes, STATUS)


latest_sequence = method("latest_sequence", ctypes.c_uint64)
latest_snapshot = method("latest_snapshot", EngineBuffer)
latest_runtime_lag_metrics = method("latest_runtime_lag_metrics", EngineBuffer)
update_ui_lag_metrics = method("update_ui_lag_metrics", None, EngineBuffer)
diagnostics_overview = method("diagnostics_overview", EngineBuffer)
export_snapshot_json = method("export_snapshot_json", EngineBuffer)
filter_entities_json = method("filter_entities_json", EngineBuffer, EngineBuffer)


def sentinel_status():
    keep = (ctypes.c_uint8 * 1)()
    status = EngineCallStatus()
    status.error_buf = EngineBuffer(7, 3, ctypes.cast(keep, ctypes.POINTER(ctypes.c_uint8)))
    return status, keep


def untouched(status, keep):
    return (status.code == 0 and status.error_buf.capacity == 7 and status.error_buf.len == 3
            and ctypes.addressof(status.error_buf.data.contents) == ctypes.addressof(keep))


def to_buffer(data):
    status = EngineCallStatus()
    raw = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
    buffer = from_bytes(EngineBytes(len(data), ctypes.cast(raw, ctypes.POINTER(ctypes.c_uint8))), ctypes.byref(status))
    assert status.code == 0
    return buffer


def take(buffer):
    data = ctypes.string_at(buffer.data, buffer.len) if buffer.len else b""
    status = EngineCallStatus()
    buffer_free(buffer, ctypes.byref(status))
    assert status.code == 0
    return data


def failure_text(status):
    assert status.code == 2, status.code
    return take(status.error_buf).decode()


class Reader:
    """The interface's byte form read with struct: big-endian, i32 lengths, tag bytes."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from(">" + fmt, self.data, self.at)
        self.at += struct.calcsize(">" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        n = self.take("i")
        value = self.data[self.at:self.at + n].decode()
        self.at += n
        return value

    def optional(self, read):
        tag = self.take("B")
        assert tag in (0, 1)
        return read() if tag == 1 else None

    def done(self):
        return self.at == len(self.data)


RUNTIME_LAG = ">Q10f4IQfQQfdQIQfQ7fQ2fI"
UI_LAG = ">Q7fQ2fI"


class BeforeAnyObject(unittest.TestCase):
    def test_contract_version(self):
        self.assertEqual(contract_version(), 29)


class Buffers(unittest.TestCase):
    def test_buffers_travel_by_value_and_success_leaves_the_status(self):
        status, keep = sentinel_status()
        raw = (ctypes.c_uint8 * 3)(1, 2, 3)
        buffer = from_bytes(EngineBytes(3, ctypes.cast(raw, ctypes.POINTER(ctypes.c_uint8))), ctypes.byref(status))
        self.assertTrue(untouched(status, keep))
        self.assertEqual((buffer.capacity, buffer.len), (3, 3))
        grown = buffer_reserve(buffer, 61, ctypes.byref(status))
        self.assertTrue(untouched(status, keep))
        self.assertGreaterEqual(grown.capacity, 64)
        self.assertEqual(take(grown), b"\x01\x02\x03")
        zeros = buffer_alloc(5, ctypes.byref(status))
        self.assertTrue(untouched(status, keep))
        self.assertEqual(take(zeros), b"\0" * 5)
        empty = from_bytes(EngineBytes(0, None), ctypes.byref(status))
        self.assertEqual((empty.capacity, empty.len, bool(empty.data)), (0, 0, False))

    def test_refusals(self):
        raw = (ctypes.c_uint8 * 1)(9)
        status = EngineCallStatus()
        from_bytes(EngineBytes(-1, ctypes.cast(raw, ctypes.POINTER(ctypes.c_uint8))), ctypes.byref(status))
        self.assertEqual(failure_text(status), "bytes length negative or overflowed")
        status = EngineCallStatus()
        from_bytes(EngineBytes(4, None), ctypes.byref(status))
        self.assertEqual(status.code, 2)
        take(status.error_buf)
        status = EngineCallStatus()
        buffer_alloc(2**63, ctypes.byref(status))
        self.assertIn("exceeds the largest buffer", failure_text(status))

        # Inconsistent buffers around a real allocation: refused and not freed, so the
        # allocation is still ours to free once (a second free would be caught).
        real = to_buffer(b"abcd")
        for broken, reason in [(EngineBuffer(real.capacity, real.capacity + 1, real.data), "exceeds its capacity"),
                               (EngineBuffer(4, 0, None), "data is null but capacity is 4")]:
            status = EngineCallStatus()
            buffer_free(broken, ctypes.byref(status))
            self.assertIn(reason, failure_text(status))
            status = EngineCallStatus()
            buffer_reserve(broken, 8, ctypes.byref(status))
            self.assertIn(reason, failure_text(status))
        status = EngineCallStatus()
        buffer_reserve(real, 2**63, ctypes.byref(status))
        self.assertIn("exceed the largest buffer", failure_text(status))
        self.assertEqual(take(real), b"abcd")


class Engine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="halvern-ctypes-")
        for variable, name in [("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                               ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                               ("XDG_RUNTIME_DIR", "runtime")]:
            path = os.path.join(cls.folder.name, name)
            os.mkdir(path, 0o700)
            os.environ[variable] = path
        status = EngineCallStatus()
        cls.engine = new(ctypes.byref(status))
        assert status.code == 0 and cls.engine
        deadline = time.monotonic() + 60
        while cls.sequence() == 0 and time.monotonic() < deadline:
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        status = EngineCallStatus()
        free_engine(cls.engine, ctypes.byref(status))
        assert status.code == 0
        cls.folder.cleanup()

    @classmethod
    def call(cls, function, *args):
        status, keep = sentinel_status()
        result = function(clone(cls.engine, None), *args, ctypes.byref(status))
        assert untouched(status, keep), status.code
        return result

    @classmethod
    def sequence(cls):
        return cls.call(latest_sequence)

    def test_runtime_lag_metrics_carry_the_interface_figures(self):
        figures = struct.pack(UI_LAG, 1234567, 1.5, 2.5, 3.5, 4.5, 5.5, 16.75, 60.0, 9, 0.25, 0.75, 42)
        self.assertEqual(len(figures), 56)
        self.call(update_ui_lag_metrics, to_buffer(figures))
        data = take(self.call(latest_runtime_lag_metrics))
        self.assertEqual(len(data), struct.calcsize(RUNTIME_LAG))
        fields = struct.unpack(RUNTIME_LAG, data)
        self.assertEqual(len(fields), 37)
        self.assertEqual(fields[0], 1234567)
        self.assertEqual(fields[26:], (1.5, 2.5, 3.5, 4.5, 5.5, 16.75, 60.0, 9, 0.25, 0.75, 42))

    def test_snapshot_leading_fields(self):
        before = self.sequence()
        reader = Reader(take(self.call(latest_snapshot)))
        after = self.sequence()
        sequence, captured_at = reader.take("QQ")
        cpu, memory_used, memory_total = reader.take("fQQ")
        self.assertTrue(0 < before <= sequence <= after)
        self.assertLess(abs(captured_at / 1000 - time.time()), 600)
        self.assertGreaterEqual(cpu, 0)
        self.assertGreater(memory_total, 0)
        self.assertLessEqual(memory_used, memory_total)

    def test_diagnostics_overview_decodes_exactly(self):
        reader = Reader(take(self.call(diagnostics_overview)))
        ring_capacity, current_size, _dropped, _errors, _warnings = reader.take("IIQII")
        reader.optional(lambda: reader.take("Q"))
        reader.optional(lambda: reader.take("Q"))
        reader.optional(reader.text)
        reader.take("Q")
        reader.optional(reader.text)
        reader.take("Q")
        reader.optional(reader.text)
        self.assertTrue(reader.done())
        self.assertGreater(ring_capacity, 0)
        self.assertLessEqual(current_size, ring_capacity)

    def test_exported_snapshot_json_matches_the_sequence(self):
        for _ in range(50):
            before = self.sequence()
            document = json.loads(take(self.call(export_snapshot_json)))
            if self.sequence() == before:
                self.assertEqual(document["sequence"], before)
                return
        self.fail("the sequence never held still across one export")

    def test_filter_entities_json_gives_exactly_one_side(self):
        reader = Reader(take(self.call(filter_entities_json, to_buffer(b"cpu_percent >= 0"))))
        json_text = reader.optional(reader.text)
        error = reader.optional(reader.text)
        self.assertTrue(reader.done())
        self.assertNotEqual(json_text is None, error is None)
        if json_text is not None:
            self.assertIsInstance(json.loads(json_text), dict)


if __name__ == "__main__":
    unittest.main(verbosity=2)
