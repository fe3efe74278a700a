"""Stand-in for the runtime's app-picker helper, run as `python -B -m zyt.window_picker_helper`.

It keeps the picker protocol (readiness line, one request read to the end of standard
input, one JSON answer, exit code) and bends it as the test asks. What it does is read from
window_picker_helper.json beside this file; it records how it was started in
window_picker_helper.start.json and the request bytes it got in window_picker_helper.request.

Keys of the behaviour file (all optional):
  mode: "normal" (default), "one_write" (readiness and answer in one write),
        "silent_exit" (no output at all), "never_ready" (no output, never ends),
        "answer_no_exit" (answers, closes its streams, never ends),
        "close_input" (ready, then closes its input unread and never ends)
  readiness: the readiness line's bytes as text (default: ready, foreground_ready true)
  readiness_size: pad the default readiness line to exactly this many bytes, LF included
  answer: the answer's bytes as text (default: {"supported": true} or {"ok": true})
  answer_size: pad an {"ok": true} answer to exactly this many bytes
  stderr_size: bytes written to standard error before the answer
  exit: the exit code (default 0)
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def beside(name):
    return os.path.join(HERE, "window_picker_helper" + name)


def load_behaviour():
    try:
        with open(beside(".json"), encoding="utf-8") as handle:
            return json.load(handle)
    except FileNotFoundError:
        return {}


def padded(prefix, suffix, size):
    return prefix + "x" * (size - len(prefix) - len(suffix)) + suffix


def readiness_bytes(behaviour):
    if "readiness" in behaviour:
        return behaviour["readiness"].encode("utf-8")
    if "readiness_size" in behaviour:
        return padded('{"ready":true,"foreground_ready":true,"pad":"', '"}\n', behaviour["readiness_size"]).encode()
    return b'{"ready":true,"foreground_ready":true}\n'


def answer_bytes(behaviour, request):
    if "answer" in behaviour:
        return behaviour["answer"].encode("utf-8")
    if "answer_size" in behaviour:
        return padded('{"ok":true,"pad":"', '"}', behaviour["answer_size"]).encode()
    try:
        action = json.loads(request.decode("utf-8")).get("action")
    except ValueError:
        action = None
    return b'{"supported":true,"apps":[]}' if action == "inventory" else b'{"ok":true}'


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def read_request():
    chunks = []
    while True:
        chunk = os.read(0, 8192)
        if not chunk:
            break
        chunks.append(chunk)
    request = b"".join(chunks)
    with open(beside(".request"), "wb") as handle:
        handle.write(request)
    return request


def record_start():
    watched = [name for name in os.environ if name.startswith(("PYTHON", "ZYT_", "ORVANTIDE_"))]
    start = {
        "pid": os.getpid(),
        "argv": sys.orig_argv,
        "cwd": os.getcwd(),
        "env": {name: os.environ[name] for name in watched},
        "dont_write_bytecode": sys.dont_write_bytecode,
    }
    with open(beside(".start.json"), "w", encoding="utf-8") as handle:
        json.dump(start, handle)


def sleep_forever():
    while True:
        time.sleep(60)


def main():
    behaviour = load_behaviour()
    record_start()
    mode = behaviour.get("mode", "normal")
    if mode == "silent_exit":
        return 0
    if mode == "never_ready":
        sleep_forever()
    if behaviour.get("stderr_size"):
        write_all(2, b"e" * behaviour["stderr_size"])
    if mode == "close_input":
        write_all(1, readiness_bytes(behaviour))
        os.close(0)
        sleep_forever()
    if mode == "one_write":
        write_all(1, readiness_bytes(behaviour) + answer_bytes(behaviour, b'{"action":"launch"}'))
        read_request()
    else:
        write_all(1, readiness_bytes(behaviour))
        request = read_request()
        write_all(1, answer_bytes(behaviour, request))
    if mode == "answer_no_exit":
        os.close(1)
        os.close(2)
        sleep_forever()
    return behaviour.get("exit", 0)


if __name__ == "__main__":
    sys.exit(main())
