"""libhalvern_ffi_stub.so defines exactly the C functions of libhalvern_ffi.so (115 of
them), besides its own halvern_ffi_stub_* controls, and no description items.
Run as: python3 stub_symbols_test.py <stub library> <real library>."""

import subprocess
import sys


def defined(path):
    listing = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True,
                             text=True).stdout
    functions, other = set(), []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T":
            functions.add(parts[2])
        else:
            other.append(line)
    return functions, other


def main(stub_path, real_path):
    stub, stub_other = defined(stub_path)
    real, _ = defined(real_path)
    controls = {name for name in stub if name.startswith("halvern_ffi_stub_")}
    interface = stub - controls
    failures = []
    if len(real) != 115:
        failures.append(f"the real library defines {len(real)} functions, not 115")
    if interface != real:
        failures.append(f"missing {sorted(real - interface)}, unexpected {sorted(interface - real)}")
    if not controls:
        failures.append("no halvern_ffi_stub_* controls")
    if stub_other:
        failures.append("other defined symbols: " + "; ".join(stub_other[:20]))
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(interface)} interface functions, {len(controls)} controls")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
