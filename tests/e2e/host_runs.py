"""Running the built helper as a host does, for the tests of the analyzer's Whisper models:
the environment, the events, a loose comparison of transcripts, and a hub that never answers."""

import json
import os
import re
import socket
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "bench", "speech"))
from wer import errors  # noqa: E402

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
SAMPLE = os.environ.get("LARKSPIRE_SAMPLE", "samples/dictation-sample.wav")
SAMPLE_TEXT = os.environ.get("LARKSPIRE_SAMPLE_TEXT", "samples/dictation-sample.txt")
# A run that installs no model ends well within this, even on a loaded machine where the
# decoding threads slow down many times; one that downloads one, within INSTALL_LIMIT (150 MB
# from the hub on a slow line).
RUN_LIMIT = 300
INSTALL_LIMIT = 1200


def sample_text():
    with open(SAMPLE_TEXT, encoding="utf-8") as text:
        return text.read()


def models_folder(cache_home):
    """Where the helper installs models for that XDG_CACHE_HOME."""
    return os.path.join(cache_home, "larkspire", "models")


def helper_env(**updates):
    env = dict(os.environ, LANG="en_US.UTF-8")
    for name in ("LC_ALL", "LC_MESSAGES", "LARKSPIRE_SPEECH_MODELS"):
        env.pop(name, None)
    env.update(updates)
    return env


def run_helper(*arguments, env=None, timeout=RUN_LIMIT):
    return subprocess.run([HELPER, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                          env=env or helper_env(), timeout=timeout)


def events_of(completed):
    return [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]


def words_of(text):
    """The words of a text in any language, without case, punctuation or accents: the small
    model often drops an accent that changes nothing a reader needs."""
    folded = unicodedata.normalize("NFKD", text.casefold())
    return re.findall(r"[^\W_]+", "".join(c for c in folded if not unicodedata.combining(c)))


def word_error_rate(reference, hypothesis):
    ref = words_of(reference)
    return errors(ref, words_of(hypothesis)) / max(len(ref), 1)


class DeadEndpoint:
    """An http:// address on loopback where nothing listens: the port is held by a socket that
    never listens, so every connection is refused at once and no other program can take it."""

    def __enter__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{self._socket.getsockname()[1]}"

    def __exit__(self, *exception):
        self._socket.close()
