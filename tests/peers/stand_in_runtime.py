"""What the stand-ins of the runtime's programs do when started: record how they were
started, write a line to each output stream, optionally make the runtime stand-in answer,
then stay or end as the test asks. Driven by environment variables:

  ZYT_STANDIN_RECORD       file to append {argv, env, cwd, pid} to, one JSON line a start
  ZYT_STANDIN_ROUTES_FROM  with ZYT_STANDIN_ROUTES_TO: copy this routes file over that one
  ZYT_STANDIN_ROUTES_TO    (the runtime server stand-in then answers as scripted)
  ZYT_STANDIN_DELAY_MS     wait that long before copying the routes
  ZYT_STANDIN_STAY_MS      stay alive that long (the test ends it sooner)
  ZYT_STANDIN_EXIT         exit code when not staying (default 0)
"""
import json
import os
import shutil
import sys
import time


def run():
    record_path = os.environ.get("ZYT_STANDIN_RECORD")
    if record_path:
        entry = {"argv": sys.argv, "env": dict(os.environ), "cwd": os.getcwd(), "pid": os.getpid()}
        with open(record_path, "a", encoding="utf-8") as record:
            record.write(json.dumps(entry) + "\n")
    print("stand-in runtime: standard output", flush=True)
    print("stand-in runtime: standard error", file=sys.stderr, flush=True)
    source, target = os.environ.get("ZYT_STANDIN_ROUTES_FROM"), os.environ.get("ZYT_STANDIN_ROUTES_TO")
    if source and target:
        time.sleep(int(os.environ.get("ZYT_STANDIN_DELAY_MS") or 0) / 1000)
        shutil.copyfile(source, target + ".part")
        os.replace(target + ".part", target)
    stay_ms = int(os.environ.get("ZYT_STANDIN_STAY_MS") or 0)
    if stay_ms:
        time.sleep(stay_ms / 1000)
    return int(os.environ.get("ZYT_STANDIN_EXIT") or 0)
