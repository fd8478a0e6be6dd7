#!/usr/bin/env bash
# Runs every CTest test labelled "threaded" under valgrind's DRD thread checker
# and exits non-zero when DRD reports an error (or a test fails under it), when
# no test is labelled "threaded" (a run that checked nothing: said first,
# whether valgrind is installed or not), or when valgrind is missing. A test
# that ends with its SKIP_RETURN_CODE skipped cases on this machine: it is
# listed as skipped, not passed.
# Tests that run under the board simulator get valgrind inside the launcher:
#   tidesim --rack R ... -- valgrind --tool=drd ... TEST
# so that the launcher's environment (the preload) reaches the test itself.
# TIDE_DRD_SLOWDOWN (default 4) divides a simulated test's clock speed, since
# the program runs many times slower under DRD while its virtual clock does
# not; the speed never goes below 1 (real time), so a test at speed 4 or less
# runs at speed 1: slowed less than the divisor, or not at all.
set -euo pipefail
build=${1:?usage: drd.sh BUILD_DIR}

json=$(ctest --test-dir "$build" -N -L threaded --show-only=json-v1)
exec python3 - "$json" <<'PY'
import json, os, shutil, subprocess, sys

data = json.loads(sys.argv[1])
tests = data.get("tests", [])
if not tests:
    print("drd: no test is labelled threaded: nothing was checked")
    sys.exit(1)
if shutil.which("valgrind") is None:
    print("drd: valgrind is not installed")
    sys.exit(1)

slowdown = float(os.environ.get("TIDE_DRD_SLOWDOWN", "4"))
drd = ["valgrind", "--tool=drd", "--error-exitcode=1", "--exit-on-first-error=no",
       "--num-callers=30"]
failed = []
skipped = []
for test in tests:
    name = test["name"]
    command = list(test.get("command", []))
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    cwd = props.get("WORKING_DIRECTORY") or None
    if not command:
        failed.append(name)
        print("drd: " + name + " FAILED (no command: is it built?)", flush=True)
        continue
    if command and os.path.basename(command[0]) == "tidesim" and "--" in command:
        split = command.index("--")
        options = command[:split]
        if "--speed" in options:
            i = options.index("--speed")
            speed = float(options[i + 1]) / slowdown
            options[i + 1] = repr(max(speed, 1.0))
        command = options + ["--"] + drd + command[split + 1:]
    else:
        command = drd + command
    print("drd: " + name + ": " + " ".join(command), flush=True)
    result = subprocess.run(command, cwd=cwd)
    if props.get("SKIP_RETURN_CODE") is not None and result.returncode == int(props["SKIP_RETURN_CODE"]):
        skipped.append(name)
        print("drd: " + name + " skipped (see its output for why)", flush=True)
    elif result.returncode != 0:
        failed.append(name)
        print("drd: " + name + " FAILED (status %d)" % result.returncode, flush=True)
    else:
        print("drd: " + name + " passed", flush=True)

print("drd: %d passed, %d skipped, %d failed"
      % (len(tests) - len(failed) - len(skipped), len(skipped), len(failed)))
sys.exit(1 if failed else 0)
PY
