#!/usr/bin/env python3
"""Live dictation with the Whisper analyzer: how long after a word is spoken the first
volatile result holds it, how long after an utterance ends its text settles, the time from
"stop" to "final", and the helper's processor use, on the cores this script may use.

  taskset -c 12,13 bench/speech/whisper-live.py [--models base,tiny] [--busy]
      [--helper build/larkspire-dictation] [--set report|tuning]

Each passage is a dictation: its sentences, spoken by Festival and joined by 1.5 s pauses so
that each is an utterance, are played into the null sink of a private PulseAudio server whose
monitor the helper records (as transcribe-compare.py --live does); "stop" goes 1 s after
playback. When each sentence ended is the last loud sample of its own recording, placed in
the played file. When each word within it was spoken comes from whisper-cli's DTW token
times (-dtw base.en) on the played file: a word has been spoken when the token after it
begins, and no later than its sentence's end (the plain token times ran a second past the
end of a sentence followed by a pause). A word counts as held by a result when the result's
words, aligned to the reference, have it right. An utterance has settled at the first result
after which the transcript's words up to its last word never change again.
Before the measured dictations, one of silence is made and left out: a new server's first
playback reaches the recorder 0.45 s late. Times count from when the played file's first loud
sample reached the sink's monitor, as a second recorder (parec, 10 ms blocks) hears it: with
the helper recording, the null sink began playing 0.17-0.30 s after paplay was started (paplay
itself then ran that much past the file's length), a delay no microphone has.
With --busy a busy loop runs on each allowed core for the whole dictation.
"""
import argparse
import contextlib
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import struct
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_systems as ws  # noqa: E402
from wer import errors, words  # noqa: E402

PAUSE = 1.5


def alignment(reference, hypothesis):
    """Indices of reference words that the hypothesis has right, with their hypothesis
    indices: {reference index: hypothesis index}, from a Levenshtein backtrace."""
    n, m = len(reference), len(hypothesis)
    table = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        table[i][0] = i
    for j in range(m + 1):
        table[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            table[i][j] = min(table[i - 1][j] + 1, table[i][j - 1] + 1,
                              table[i - 1][j - 1] + (reference[i - 1] != hypothesis[j - 1]))
    matched, i, j = {}, n, m
    while i and j:
        same = reference[i - 1] == hypothesis[j - 1]
        if table[i][j] == table[i - 1][j - 1] + (not same):
            if same:
                matched[i - 1] = j - 1
            i, j = i - 1, j - 1
        elif table[i][j] == table[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return matched


def word_ends(path, reference, folder, sentence_ends):
    """Seconds into the file at which each reference word has been spoken; sentence_ends
    holds (index of the sentence's last word, when its audio ends)."""
    prefix = os.path.join(folder, "timings")
    ws.run([ws.WHISPER_CLI, "-m", ws.ggml_path("base"), "-t", "2", "-l", "en", "-np", "-ojf",
            "-dtw", "base.en", "-nfa", "-of", prefix, "-f", path])
    with open(prefix + ".json") as f:
        segments = json.load(f)["transcription"]
    tokens = [token for segment in segments for token in segment["tokens"]
              if not token["text"].startswith("[_") and not token["text"].startswith("<|")]
    spoken, ends = [], []
    for k, token in enumerate(tokens):
        text = token["text"]
        pieces = words(text)
        if not pieces:
            continue
        following = tokens[k + 1]["t_dtw"] / 100 if k + 1 < len(tokens) else float("inf")
        if text.startswith(" ") or not spoken:
            spoken += pieces
            ends += [following] * len(pieces)
        else:
            spoken[-1] += pieces[0]
            ends[-1] = following
            spoken += pieces[1:]
            ends += [following] * (len(pieces) - 1)
    matched = alignment(reference, spoken)
    result, last = [], None
    # A word the timing pass got wrong takes the end of the next word it got right.
    for i in reversed(range(len(reference))):
        if i in matched:
            last = ends[matched[i]]
        result.append(last)
    result.reverse()
    bounded, first = [], 0
    for last_word, sentence_end in sentence_ends:
        for i in range(first, last_word + 1):
            end = result[i] if result[i] is not None else sentence_end
            bounded.append(sentence_end if i == last_word else min(end, sentence_end))
        first = last_word + 1
    return bounded


def after_silence(path, *effects):
    """Seconds left of a recording (after the sox effects given) once what comes before its
    first sample above 1 % of full scale is cut."""
    stats = ws.run([*ws.SOX, path, "-n", *effects, "silence", "1", "0.01", "1%", "stat"])
    return float(re.search(r"Length \(seconds\):\s*([\d.]+)", stats.stderr).group(1))


def loud_end(path):
    """Seconds from the start of a recording to the end of its last loud sample."""
    return after_silence(path, "reverse")


def loud_start(path):
    """Seconds from the start of a recording to its first loud sample."""
    return ws.duration(path) - after_silence(path)


class MonitorOnset:
    """A second recorder on the sink's monitor: when the first loud sample of what is played
    reaches it."""
    BLOCK = 160  # samples of 16-bit mono at 16 kHz: 10 ms
    LOUD = 328  # 1 % of full scale, as loud_start's threshold

    def __init__(self, env):
        self.heard = None
        self.recorder = subprocess.Popen(
            ["parec", "--device=bench_sink.monitor", "--latency-msec=10", "--raw",
             "--format=s16le", f"--rate={ws.RATE}", "--channels=1"],
            stdout=subprocess.PIPE, env=env)
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        while self.heard is None:
            block = self.recorder.stdout.read(2 * self.BLOCK)
            if not block:
                return
            arrived = time.monotonic()
            samples = struct.unpack(f"<{len(block) // 2}h", block)
            loud = next((i for i, v in enumerate(samples) if abs(v) > self.LOUD), None)
            if loud is not None:
                self.heard = arrived - (len(samples) - loud) / ws.RATE

    def close(self):
        self.recorder.kill()
        self.reader.join()
        self.recorder.wait()


def silence(path, seconds):
    ws.run([*ws.SOX, "-n", "-r", str(ws.RATE), "-c", "1", "-b", "16", path, "trim", "0",
            str(seconds)])


def make_dictation(passage, folder, index):
    """The passage's sentences with pauses between them; returns (path, [sentence texts],
    [when each sentence's audio ends])."""
    sentences = [s for s in re.split(r"(?<=[.?!])\s+", passage) if s]
    parts, sentence_ends, offset = [], [], 0.0
    for k, sentence in enumerate(sentences):
        part = os.path.join(folder, f"d{index}s{k}.wav")
        ws.speak(sentence, part)
        sentence_ends.append(offset + loud_end(part))
        offset += ws.duration(part) + PAUSE
        parts.append(part)
        if k + 1 < len(sentences):
            pause = os.path.join(folder, f"d{index}p{k}.wav")
            silence(pause, PAUSE)
            parts.append(pause)
    path = os.path.join(folder, f"dictation{index}.wav")
    ws.run([*ws.SOX, *parts, path])
    return path, sentences, sentence_ends


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def dictate(binary, path, env):
    """One live dictation; returns (playback start, [(time, event)], stop time, cpu, wall,
    how long after paplay began the playback was heard)."""
    process = subprocess.Popen([binary, "--locale", "en-US"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True, env=env)
    ready = process.stdout.readline()
    if '"ready"' not in ready:
        process.kill()
        process.wait()
        raise RuntimeError(ready.strip() or "the helper ended before ready")
    began, cpu_began = time.monotonic(), processor_seconds(process.pid)
    events = []
    import threading

    def read():
        for line in process.stdout:
            events.append((time.monotonic(), json.loads(line)))
    reader = threading.Thread(target=read)
    reader.start()
    time.sleep(1.5)  # the first captured block can come this late
    onset = MonitorOnset(env)
    started = time.monotonic()
    subprocess.run(["paplay", "--device=bench_sink", path], env=env, check=True)
    time.sleep(1.0)
    onset.close()
    # A file of silence is heard by no one: its times count from paplay's start.
    played = started if onset.heard is None else onset.heard - loud_start(path)
    stopped = time.monotonic()
    process.stdin.write("stop\n")
    process.stdin.flush()
    cpu = None
    while reader.is_alive():
        with contextlib.suppress(OSError, IndexError):
            cpu = processor_seconds(process.pid)  # the last reading before it ends
        reader.join(0.02)
    wall = time.monotonic() - began
    process.wait()
    return played, events, stopped, (cpu or cpu_began) - cpu_began, wall, played - started


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)] if ordered else float("nan")


def measure(binary, dictations, env, warm_up, show=False):
    # A new server's first playback into a recorded sink reached the recorder 0.45 s late,
    # whatever was played to it before any recorder came: one dictation of silence, not
    # measured, takes it. Later ones are timed from when the monitor heard them.
    dictate(binary, warm_up, env)
    spoken_delays, settle_delays, stop_delays, loads, late = [], [], [], [], []
    missing = edits = total = 0
    for path, reference, ends, utterance_ends in dictations:
        played, events, stopped, cpu, wall, delay = dictate(binary, path, env)
        loads.append(cpu / wall)
        final = next(((t, e) for t, e in events if e.get("type") in ("final", "error")), None)
        if not final or final[1]["type"] == "error":
            raise RuntimeError(final[1].get("message") if final else "no final event")
        stop_delays.append(final[0] - stopped)
        results = [(t, words(e.get("text", ""))) for t, e in events if e.get("type") == "result"]
        first = {}
        for t, said in results:
            for i in alignment(reference, said):
                first.setdefault(i, t)
        for i, t in first.items():
            spoken_delays.append(t - (played + ends[i]))
        final_words = words(final[1].get("text", ""))
        if show:
            print(f"  heard {delay:.3f} s after paplay began; final: {final[1].get('text', '')!r}")
        in_final = alignment(reference, final_words)
        missing += len(reference) - len(in_final)
        edits += errors(reference, final_words)
        total += len(reference)
        if final[0] - stopped > 2.0:
            late.append(os.path.basename(path))
        # Each utterance settles when the transcript up to its last word stops changing.
        history = results + [(final[0], final_words)]
        for last_word, spoken_end in utterance_ends:
            upto = max((in_final[i] for i in in_final if i <= last_word), default=-1) + 1
            if not upto:
                continue
            settled = history[-1][0]
            for t, said in reversed(history):
                if said[:upto] != final_words[:upto]:
                    break
                settled = t
            settle_delays.append(settled - (played + spoken_end))
            if show:
                print(f"  utterance ending with word {last_word + 1} settled "
                      f"{settle_delays[-1]:.2f} s after its end")
    return {"spoken": spoken_delays, "settle": settle_delays, "stop": stop_delays,
            "load": sum(loads) / len(loads), "missing": missing, "wer": edits / total,
            "late": late}


class BusyCores:
    """A busy loop on each allowed core while the block runs, ended by their own ids."""

    def __enter__(self):
        self.loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in os.sched_getaffinity(0)]
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--helper", default=os.path.join(ws.ROOT, "build", "larkspire-dictation"))
    parser.add_argument("--models", default="base,tiny")
    parser.add_argument("--set", choices=("report", "tuning"), default="report")
    parser.add_argument("--busy", action="store_true", help="a busy loop on each allowed core")
    parser.add_argument("--show", action="store_true",
                        help="print each final text and each utterance's settle time")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        runtime = os.path.join(folder, "pulse")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime,
                   XDG_CACHE_HOME=os.environ.get("XDG_CACHE_HOME",
                                                 os.path.expanduser("~/.cache")))
        passages = ws.REPORT_PASSAGES if options.set == "report" else ws.TUNING_PASSAGES
        dictations = []
        for index, passage in enumerate(passages):
            path, sentences, sentence_ends = make_dictation(passage, folder, index)
            reference = words(passage)
            utterance_ends, count = [], 0
            for sentence, sentence_end in zip(sentences, sentence_ends):
                count += len(words(sentence))
                utterance_ends.append((count - 1, sentence_end))
            ends = word_ends(path, reference, folder, utterance_ends)
            dictations.append((path, reference, ends, utterance_ends))
        seconds = sum(ws.duration(d[0]) for d in dictations)
        print(f"{len(dictations)} live dictations ({options.set} set, {seconds:.1f} s played, "
              f"{sum(len(d[1]) for d in dictations)} words), "
              f"{len(os.sched_getaffinity(0))} cores allowed"
              f"{', each kept busy' if options.busy else ''}")
        print(f"{'model':<7}{'word p95':>9}{'p50':>6}{'utterance p95':>14}{'max':>6}"
              f"{'stop-final p95':>15}{'max':>6}{'cpu':>6}{'WER':>7}{'missing':>8}  late (>2 s)")
        warm_up = os.path.join(folder, "warm-up.wav")
        silence(warm_up, 0.5)
        server = os.path.join(ws.ROOT, "tests", "support", "pulse_server.sh")
        ws.run(["bash", server, "start", runtime, "bench_sink"])
        try:
            for model in options.models.split(","):
                model_env = dict(env, LARKSPIRE_WHISPER_MODEL=model)
                try:
                    with BusyCores() if options.busy else contextlib.nullcontext():
                        m = measure(options.helper, dictations, model_env, warm_up, options.show)
                except RuntimeError as error:
                    print(f"{model:<7} not measured: {error}")
                    continue
                print(f"{model:<7}{percentile(m['spoken'], 0.95):9.2f}"
                      f"{percentile(m['spoken'], 0.5):6.2f}{percentile(m['settle'], 0.95):14.2f}"
                      f"{max(m['settle']):6.2f}{percentile(m['stop'], 0.95):15.2f}"
                      f"{max(m['stop']):6.2f}{m['load']:6.2f}{m['wer']:7.3f}{m['missing']:8d}"
                      f"  {', '.join(m['late']) or 'none'}", flush=True)
        finally:
            ws.run(["bash", server, "stop", runtime])


if __name__ == "__main__":
    main()
