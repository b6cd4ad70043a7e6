"""Where the analyzer's Whisper model comes from, as a host sees it: the host's folder before
the cache, a download only when neither holds it, never one for the probe, and none needed
once the model is installed."""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from whisper_model_file import with_values  # noqa: E402
from host_runs import (SAMPLE, DeadEndpoint, events_of, helper_env, models_folder, run_helper,
                       sample_text, word_error_rate)

INSTALLED_CACHE = os.environ["XDG_CACHE_HOME"]
INSTALLED = os.path.join(models_folder(INSTALLED_CACHE), "ggml-tiny.en.bin")
POCKETSPHINX_MODELS = subprocess.run(["pkg-config", "--variable=modeldir", "pocketsphinx"],
                                     capture_output=True, text=True, check=True).stdout.strip()
# The sample is heard word for word; the bound only tells a transcript from a wrong one.
MAX_WORD_ERROR_RATE = 0.25
# The probe reads no model and opens no connection: it answers at once.
PROBE_LIMIT = 30


def cache_entries(cache_home):
    folder = models_folder(cache_home)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def zeroed_weights(source, target):
    """The model with every tensor's values zero: a file as sound as the original to every
    check, which dictates nonsense. Only the hub's copies are verified by their hashes."""
    with open(source, "rb") as f:
        data = with_values(f.read(), lambda element_type: bytes(4 if element_type == 0 else 2))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)


class RecordingHub:
    """A hub of our own on loopback that has no files: it answers 404 and keeps the paths
    asked for."""

    def __enter__(self):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the base class's name)
                requests.append(self.path)
                self.send_error(404)

            do_HEAD = do_GET  # noqa: N815

            def log_message(self, *arguments):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    @property
    def endpoint(self):
        return f"http://127.0.0.1:{self._server.server_address[1]}"

    def __exit__(self, *exception):
        self._server.shutdown()
        self._server.server_close()


class ModelAssetsTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="larkspire-assets-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def empty_cache(self, name):
        return os.path.join(self.work, name)

    def test_no_model_and_no_network_fails_with_one_error_that_says_what_to_do(self):
        # (locale, LARKSPIRE_WHISPER_MODEL, the model that is missing)
        cases = [("en-US", "tiny", "tiny.en"), ("fr-FR", "tiny", "tiny"),
                 ("de-DE", "base", "base"), ("en-GB", "base", "base.en")]
        with DeadEndpoint() as endpoint:
            for locale, size, model in cases:
                with self.subTest(locale=locale, size=size):
                    cache = self.empty_cache(f"offline-{locale}-{size}")
                    completed = run_helper("--locale", locale, "--file", SAMPLE, env=helper_env(
                        XDG_CACHE_HOME=cache, HF_ENDPOINT=endpoint, LARKSPIRE_WHISPER_MODEL=size))
                    events = events_of(completed)
                    self.assertEqual(len(events), 1, events)
                    self.assertEqual((events[0]["type"], events[0]["code"]), ("error", "failed"))
                    self.assertEqual(completed.returncode, 1)
                    self.assertEqual(completed.stderr, b"")
                    message = events[0]["message"]
                    print(f"{locale} {size}: {message!r}")
                    # What is missing, where it was to come from, and where to put it instead.
                    for phrase in (f"speech model {model} isn't installed", "127.0.0.1",
                                   "Connect to the internet", f"ggml-{model}.bin",
                                   models_folder(cache)):
                        self.assertIn(phrase, message)
                    # Nothing of a download is left: at most the installers' empty lock file.
                    self.assertEqual([name for name in cache_entries(cache)
                                      if not name.endswith(".lock")], [])

    def test_the_probe_answers_at_once_and_downloads_nothing(self):
        with RecordingHub() as hub:
            cache = self.empty_cache("probe")
            env = helper_env(XDG_CACHE_HOME=cache, HF_ENDPOINT=hub.endpoint)
            for arguments in (["--check"], ["--check", "--locale", "en-US"],
                              ["--check", "--locale", "fr-FR"],
                              ["--check", "--locale", "de-DE", "--file", SAMPLE]):
                with self.subTest(arguments=arguments):
                    completed = run_helper(*arguments, env=env, timeout=PROBE_LIMIT)
                    self.assertEqual(events_of(completed),
                                     [{"available": True, "engine": "speechAnalyzer"}])
                    self.assertEqual(completed.returncode, 0)
            self.assertEqual(hub.requests, [])
            self.assertFalse(os.path.exists(cache), "the probe made the cache")
            # The same hub is the one a dictation asks: the probe's silence is not an address
            # the helper ignores.
            completed = run_helper("--locale", "en-US", "--file", SAMPLE, env=env)
            self.assertEqual([e["type"] for e in events_of(completed)], ["error"])
            self.assertTrue(hub.requests)
            self.assertTrue(all(path.startswith("/openai/whisper-tiny.en/resolve/")
                                for path in hub.requests), hub.requests)

    def test_an_installed_model_needs_no_network(self):
        with DeadEndpoint() as endpoint:
            before = os.stat(INSTALLED)
            completed = run_helper("--locale", "en-US", "--file", SAMPLE, env=helper_env(
                XDG_CACHE_HOME=INSTALLED_CACHE, HF_ENDPOINT=endpoint))
        events = events_of(completed)
        self.assertEqual(completed.returncode, 0, events)
        self.assertEqual(events[0], {"type": "ready", "engine": "speechAnalyzer"})
        self.assertEqual(events[-1]["type"], "final", events)
        self.assertLessEqual(word_error_rate(sample_text(), events[-1]["text"]),
                             MAX_WORD_ERROR_RATE, events[-1]["text"])
        after = os.stat(INSTALLED)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))

    def test_the_hosts_folder_comes_before_the_cache_and_leaves_it_untouched(self):
        # The host's folder holds the good model beside the recognizer's; the cache holds one
        # that dictates nonsense, so a transcript tells which of the two was used.
        host = os.path.join(self.work, "host")
        shutil.copytree(os.path.join(POCKETSPHINX_MODELS, "en-us"), os.path.join(host, "en-us"),
                        copy_function=os.symlink)
        shutil.copyfile(INSTALLED, os.path.join(host, "ggml-tiny.en.bin"))
        cache = self.empty_cache("cache")
        nonsense = os.path.join(models_folder(cache), "ggml-tiny.en.bin")
        zeroed_weights(INSTALLED, nonsense)
        before = os.stat(nonsense)
        with DeadEndpoint() as endpoint:
            for folders, expected in ((None, "nonsense"), (host, "the sample")):
                with self.subTest(host_folder=folders, heard=expected):
                    env = helper_env(XDG_CACHE_HOME=cache, HF_ENDPOINT=endpoint)
                    if folders:
                        env["LARKSPIRE_SPEECH_MODELS"] = folders
                    completed = run_helper("--locale", "en-US", "--file", SAMPLE, env=env)
                    events = events_of(completed)
                    self.assertEqual(completed.returncode, 0, events)
                    self.assertEqual(events[-1]["type"], "final", events)
                    rate = word_error_rate(sample_text(), events[-1]["text"])
                    self.assertEqual(rate <= MAX_WORD_ERROR_RATE, expected == "the sample",
                                     events[-1]["text"])
        after = os.stat(nonsense)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))
        self.assertEqual(cache_entries(cache), ["ggml-tiny.en.bin"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
