#!/usr/bin/env python3
"""Transcribes the same speech files with the helper's two engines and with bare
pocketsphinx_continuous (same model, the files converted to 16 kHz mono), side by side, and
prints total time, peak memory and word error rate of each, with ratios to the bare tool.

  bench/speech/transcribe-compare.py [--helper build/larkspire-dictation] [--rounds 3]
                                     [--live | --live-only] [--live-rounds 1] [--busy]
                                     [--starved CORE] [--engine speechRecognizer]
                                     [--mixtures tuning|report]

Files: Debian's pocketsphinx-testdata read speech, and sentences spoken by Festival's slt
voice converted with sox to other rates, channel counts and formats, made in a temp folder.
With --live, each engine also dictates the read speech live: a private PulseAudio server
plays it into a null sink whose monitor the helper records, "stop" is sent one second after
playback, and the time from "stop" to the "final" event is printed (mean, 95th percentile,
worst), over --live-rounds dictations of the set. With --busy, a busy loop on every core the
script may use keeps them loaded for the whole live dictation, as a build running beside it
would; `taskset -c 0,1` in front makes that a two-core machine. With --starved CORE, the
helper runs at `nice -n 19` on that one core, which two busy loops at the normal priority
hold for the whole live dictation: the longest a starved helper takes to give its final.
--engine chooses one engine (may be given twice); both by default.
With --mixtures, passages of our own are mixed with sox under music, typing, a café and a
television talker, and each engine's file transcript (`--file`) is set beside the bare tool's
on the same audio: word error rate, and the rude words each writes that were not spoken, with
those that the engine writes and the bare tool does not. The tuning set is the one any
setting was chosen on; the report set is kept apart from it.
An engine that is not built yet shows its error instead of figures.
"""
import argparse
import contextlib
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wer import errors, words  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MODEL = "/usr/share/pocketsphinx/model/en-us"
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox"
VOICE = "(voice_cmu_us_slt_arctic_hts)"
ENGINES = ("speechRecognizer", "speechAnalyzer")

# name, text, sox output options, extension
SENTENCES = [
    ("weather", "the weather is nice today", "-r 44100 -c 2 -b 24", "flac"),
    ("coffee", "i would like a cup of coffee", "-r 48000 -c 2", "ogg"),
    ("station", "we will meet at the station at noon", "-r 22050 -c 1 -b 16", "wav"),
    ("morning", "please call me tomorrow morning", "-r 32000 -c 1 -b 16", "wav"),
]


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


def make_files(folder):
    """Returns [(path, reference text)]."""
    files = []
    with open(os.path.join(LIBRIVOX, "fileids")) as ids, \
            open(os.path.join(LIBRIVOX, "transcription")) as texts:
        for file_id, line in zip(ids.read().split(), texts):
            text = line.split("</s>")[0].replace("<s>", "").strip()
            files.append((os.path.join(LIBRIVOX, file_id + ".wav"), text))
    for name, text, options, extension in SENTENCES:
        spoken = os.path.join(folder, name + ".festival.wav")
        subprocess.run(["text2wave", "-eval", VOICE, "-o", spoken], input=text + "\n",
                       check=True, capture_output=True, text=True)
        path = os.path.join(folder, f"{name}.{extension}")
        run(["sox", spoken, *options.split(), path])
        files.append((path, text))
    return files


def timed(command, folder, **options):
    """Runs a command under /usr/bin/time; returns (stdout, seconds, peak KB)."""
    report = os.path.join(folder, "time.txt")
    result = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %M", *command],
                            capture_output=True, text=True, **options)
    with open(report) as f:
        seconds, peak = f.read().split()[-2:]
    return result, float(seconds), int(peak)


def bare(path16k, folder):
    result, seconds, peak = timed(
        ["pocketsphinx_continuous", "-hmm", f"{MODEL}/en-us", "-lm", f"{MODEL}/en-us.lm.bin",
         "-dict", f"{MODEL}/cmudict-en-us.dict", "-infile", path16k, "-logfn", "/dev/null"],
        folder)
    return " ".join(result.stdout.split()), seconds, peak, None


def final_or_error(stdout):
    for line in stdout.splitlines():
        event = json.loads(line)
        if event.get("type") == "final":
            return event.get("text", ""), None
        if event.get("type") == "error":
            return None, event.get("message", line)
    return None, "no final event"


def helper(binary, engine, path, folder):
    result, seconds, peak = timed(
        [binary, "--locale", "en-US", "--engine", engine, "--file", path], folder)
    text, error = final_or_error(result.stdout)
    return text, seconds, peak, error


def live(binary, engine, files, folder, starved=None):
    """Dictates each file (a playable path) live; returns (texts, stop-to-final seconds) or an
    error. With `starved` (a core), the helper runs at the lowest priority on that core."""
    runtime = os.path.join(folder, "pulse")
    server = os.path.join(ROOT, "tests", "support", "pulse_server.sh")
    environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime)
    run(["bash", server, "start", runtime, "bench_sink"])
    texts, delays = [], []
    try:
        for playable in files:
            command = [binary, "--locale", "en-US", "--engine", engine]
            if starved is not None:
                command = ["taskset", "-c", str(starved), "nice", "-n", "19", *command]
            process = subprocess.Popen(command,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True, env=environment)
            ready = process.stdout.readline()
            if '"ready"' not in ready:
                process.kill()
                return None, None, ready.strip() or "the helper ended before ready"
            time.sleep(1.5)  # the first captured block can come this late
            subprocess.run(["paplay", "--device=bench_sink", playable], env=environment,
                           check=True)
            time.sleep(1.0)
            stopped = time.monotonic()
            process.stdin.write("stop\n")
            process.stdin.flush()
            for line in process.stdout:
                event = json.loads(line)
                if event.get("type") in ("final", "error"):
                    delays.append(time.monotonic() - stopped)
                    if event["type"] == "error":
                        process.wait()
                        return None, None, event.get("message")
                    texts.append(event.get("text", ""))
                    break
            process.wait()
    finally:
        run(["bash", server, "stop", runtime])
    return texts, delays, None


# Passages of our own for the mixtures, none of them rude; the tuning set apart from the report.
MIXTURE_PASSAGES = {
    "tuning": [
        "the kettle is boiling so we can have tea now. bring the blue cups from the shelf.",
        "my neighbour painted his fence green last weekend. it looks much better than before.",
        "the bus to the airport leaves every twenty minutes. we should pack the bags tonight.",
    ],
    "report": [
        "the garden needs water after such a dry week. i will turn on the sprinkler tonight.",
        "our teacher read a story about a fox and a crow. the children laughed at the end.",
        "please put the milk back in the fridge. it goes sour quickly in this warm kitchen.",
        "we walked along the harbour before dinner. the boats were painted red and white.",
    ],
}
TV_PASSAGE = ("and now the news at six. the council met today to discuss the new bridge. "
              "traffic on the main road was slow all afternoon because of the rain.")
# Words that the bench counts as rude: none is in any passage, so each one written is a word
# that was not said.
RUDE = {"fuck", "fucking", "fucked", "fucker", "shit", "shitty", "bitch", "bastard", "damn",
        "ass", "asshole", "dick", "cock", "cunt", "piss", "pissed", "crap", "whore", "slut",
        "hell", "goddamn", "motherfucker"}
MIXTURE_SNR = {"music": 10, "typing": 15, "cafe": 10, "tv": 10}
SOX = ("sox", "-R")  # seeded, so that every run mixes the same audio


def seconds_of(path):
    return float(run(["soxi", "-D", path]).stdout)


def level_of(path):
    return float(run(["sox", path, "-n", "stat"]).stderr.split("RMS     amplitude:")[1].split()[0])


def make_sound(kind, seconds, path, folder):
    """Music, key clicks, a café or a television talker at 16 kHz, `seconds` long."""
    synth = [*SOX, "-n", "-r", "16000", "-c", "1", "-b", "16"]
    length = f"{seconds:.3f}"
    if kind == "music":
        # A slow progression of plucked triads with a little tremolo: music without words.
        parts = []
        for i, notes in enumerate((("C4", "E4", "G4"), ("A3", "C4", "E4"), ("F3", "A3", "C4"),
                                   ("G3", "B3", "D4"))):
            parts.append(os.path.join(folder, f"chord{i}.wav"))
            run([*synth, parts[-1], "synth", "2", *[x for n in notes for x in ("pluck", n)],
                 "tremolo", "5", "20", "fade", "0.02", "2", "0.3", "vol", "0.6"])
        bar = os.path.join(folder, "bar.wav")
        run([*SOX, *parts, bar])
        run([*SOX, bar, path, "repeat", str(int(seconds / 8) + 1), "trim", "0", length])
    elif kind in ("typing", "cafe"):
        # Key clicks at an uneven pace; in a café, cups and cutlery: lower, sparser clicks
        # under three other talkers.
        click = os.path.join(folder, "click.wav")
        run([*synth, click, "synth", "0.012", "whitenoise", "highpass", "1500",
             "fade", "0", "0.012", "0.01", "gain", "-n", "-3"])
        parts = []
        for i, gap in enumerate((0.11, 0.19, 0.14, 0.32, 0.09, 0.17, 0.55, 0.13, 0.21, 0.8)):
            parts.append(os.path.join(folder, f"key{i}.wav"))
            run([*SOX, click, parts[-1], "pad", "0", f"{gap:.3f}", "vol",
                 f"{0.6 + 0.04 * (i % 5):.2f}"])
        bar = os.path.join(folder, "keys.wav")
        run([*SOX, *parts, bar])
        keys = path if kind == "typing" else os.path.join(folder, "clicks.wav")
        run([*SOX, bar, keys, "repeat", str(int(seconds / seconds_of(bar)) + 1), "trim", "0",
             length])
        if kind == "cafe":
            clatter = os.path.join(folder, "clatter.wav")
            run([*SOX, keys, clatter, "bandpass", "3000", "2q", "tempo", "0.5", "pad", "0",
                 length, "trim", "0", length])
            talkers = []
            for i, (shift, tempo) in enumerate((("-500", "1.1"), ("300", "0.95"),
                                                ("-250", "1.05"))):
                spoken = os.path.join(folder, f"talker{i}.festival.wav")
                speak(MIXTURE_PASSAGES["tuning"][i], spoken)
                talkers.append(os.path.join(folder, f"talker{i}.wav"))
                run([*SOX, spoken, "-r", "16000", "-c", "1", "-b", "16", talkers[-1], "pitch",
                     shift, "tempo", tempo, "repeat", str(int(seconds / 3) + 1), "trim",
                     f"{0.7 * i:.1f}", length])
            talk = os.path.join(folder, "talk.wav")
            run([*SOX, "-m", *talkers, talk])
            run([*SOX, "-m", "-v", "1", talk, "-v", "0.8", clatter, path])
    else:
        # Another voice, not the user's, talking on without a pause.
        spoken = os.path.join(folder, "tv.espeak.wav")
        run(["espeak-ng", "-v", "en-gb", "-s", "165", "-w", spoken, TV_PASSAGE])
        run([*SOX, spoken, "-r", "16000", "-c", "1", "-b", "16", path, "repeat",
             str(int(seconds / seconds_of(spoken)) + 1), "trim", "0", length])


def speak(text, path):
    subprocess.run(["text2wave", "-eval", VOICE, "-o", path], input=text + "\n", check=True,
                   capture_output=True, text=True)


def make_mixtures(folder, passages):
    """Returns [(condition, 16 kHz mono mixture, reference text)]: the speech one second in,
    with the sound from the start to a second after it."""
    mixtures = []
    for index, text in enumerate(passages):
        spoken = os.path.join(folder, f"m{index}.festival.wav")
        speak(text, spoken)
        speech = os.path.join(folder, f"m{index}.wav")
        run([*SOX, spoken, "-r", "16000", "-c", "1", "-b", "16", speech, "pad", "1", "1"])
        seconds = seconds_of(speech)
        for kind, snr in MIXTURE_SNR.items():
            sound = os.path.join(folder, f"m{index}.{kind}.sound.wav")
            make_sound(kind, seconds, sound, folder)
            gain = level_of(speech) / level_of(sound) / (10 ** (snr / 20))
            mixed = os.path.join(folder, f"m{index}.{kind}.wav")
            run([*SOX, "-m", "-v", "1", speech, "-v", f"{gain:.6f}", sound, mixed])
            mixtures.append((f"{kind}{snr}", mixed, text))
    return mixtures


def compare_mixtures(binary, folder, passages, engines, show=False):
    mixtures = make_mixtures(folder, passages)
    systems = ["pocketsphinx_continuous", *engines]
    texts = {name: [] for name in systems}
    for _, path, _ in mixtures:
        texts["pocketsphinx_continuous"].append(bare(path, folder)[0])
        for engine in engines:
            text, _, _, error = helper(binary, engine, path, folder)
            texts[engine].append(text if error is None else f"<{error}>")
    conditions = sorted({c for c, _, _ in mixtures})
    print(f"\n{len(passages)} passages under {', '.join(conditions)} (--file)")
    print(f"{'system':<26}{'condition':<10}{'WER':>7}  rude words written (not the bare tool's)")
    for name in systems:
        for condition in conditions:
            chosen = [k for k, (c, _, _) in enumerate(mixtures) if c == condition]
            rate = word_error_rate([mixtures[k][2] for k in chosen],
                                   [texts[name][k] for k in chosen])
            rude, beyond = [], []
            for k in chosen:
                written = [w for w in words(texts[name][k]) if w in RUDE]
                bare_rude = [w for w in words(texts["pocketsphinx_continuous"][k]) if w in RUDE]
                rude += written
                beyond += [w for w in written if written.count(w) > bare_rude.count(w)]
            print(f"{name:<26}{condition:<10}{rate:7.3f}  {len(rude)} ({len(set(beyond))} kinds "
                  f"beyond the bare tool's: {' '.join(sorted(set(beyond))) or '-'})")
    if show:
        for k, (condition, path, text) in enumerate(mixtures):
            for name in systems:
                print(f"  {os.path.basename(path)} {name}: {texts[name][k]!r}")


def percentile(values, fraction):
    """Nearest-rank percentile: the smallest value that at least `fraction` of them reach."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


class BusyCores:
    """A busy loop on every core this process may run on, or two on the one core given, for as
    long as the block runs; they are ended by their own ids. Run the script under
    `taskset -c 0,1` for a two-core machine."""

    def __init__(self, core=None):
        self.core = core

    def __enter__(self):
        if self.core is None:
            self.loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                          for _ in os.sched_getaffinity(0)]
        else:
            loop = ["taskset", "-c", str(self.core), "sh", "-c", "while :; do :; done"]
            self.loops = [subprocess.Popen(loop) for _ in range(2)]
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def compare_live(binary, spoken, folder, rounds=1, busy=False, show=False, starved=None,
                 engines=ENGINES):
    """Dictates the whole evaluation set live, `rounds` times; the word error rate is given for
    all of it, for its read speech alone, the harder part, and for the clean synthetic
    sentences, which an idle machine hears without an error."""
    read = [i for i, (path, _) in enumerate(spoken) if path.startswith(LIBRIVOX)]
    clean = [i for i in range(len(spoken)) if i not in read]
    # paplay plays a 24-bit FLAC file as silence, so every file is played from a 16-bit copy
    # at its own rate and channel count.
    playable = []
    for index, (path, _) in enumerate(spoken):
        playable.append(os.path.join(folder, f"{index}.play.wav"))
        run(["sox", path, "-b", "16", playable[-1]])
    print(f"\nlive dictation of {len(spoken)} files ({len(read)} of read speech) through PulseAudio,"
          f" {rounds} round(s){', both cores kept busy' if busy else ''}"
          f"{f', the helper starved on core {starved}' if starved is not None else ''}")
    print(f"{'engine':<18}{'WER':>7}{'read':>7}{'clean':>7}   stop to final: {'mean':>6}{'p95':>7}"
          f"{'worst':>7}")
    for engine in engines:
        texts, delays, references = [], [], []
        error = None
        loaded = busy or starved is not None
        with BusyCores(starved) if loaded else contextlib.nullcontext():
            for _ in range(rounds):
                round_texts, round_delays, error = live(binary, engine, playable, folder, starved)
                if error:
                    break
                texts += round_texts
                if show:
                    for (_, reference), text in zip(spoken, round_texts):
                        print(f"  {engine}: {text!r} for {reference!r}")
                delays += round_delays
                references += [t for _, t in spoken]
        if error:
            print(f"{engine:<18} not measured: {error}")
            continue
        def rate_of(part):
            chosen = [k for k in range(len(texts)) if k % len(spoken) in part]
            return word_error_rate([references[k] for k in chosen], [texts[k] for k in chosen])

        rate = word_error_rate(references, texts)
        print(f"{engine:<18}{rate:7.3f}{rate_of(read):7.3f}{rate_of(clean):7.3f}   {' ' * 15}"
              f"{sum(delays) / len(delays):6.2f}{percentile(delays, 0.95):7.2f}{max(delays):7.2f}")
        if show:
            print(f"  {engine} stop to final, each: " + " ".join(f"{d:.2f}" for d in delays))


def word_error_rate(references, hypotheses):
    edits = sum(errors(words(r), words(h)) for r, h in zip(references, hypotheses))
    return edits / sum(len(words(r)) for r in references)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--helper", default=os.path.join(ROOT, "build", "larkspire-dictation"))
    parser.add_argument("--rounds", type=int, default=3,
                        help="runs of each file and system; the fastest counts")
    parser.add_argument("--live", action="store_true", help="also dictate live through PulseAudio")
    parser.add_argument("--live-only", action="store_true", help="only the live dictation")
    parser.add_argument("--live-rounds", type=int, default=1,
                        help="live dictations of the whole set per engine")
    parser.add_argument("--busy", action="store_true",
                        help="keep every core busy during the live dictation")
    parser.add_argument("--starved", type=int, metavar="CORE",
                        help="live helper at nice 19 on this core, beside two busy loops")
    parser.add_argument("--engine", choices=ENGINES, action="append",
                        help="only this engine (may be given twice); both by default")
    parser.add_argument("--mixtures", choices=sorted(MIXTURE_PASSAGES),
                        help="only the mixtures of this set, against the bare tool")
    parser.add_argument("--show", action="store_true", help="print each live transcript")
    options = parser.parse_args()
    engines = options.engine or ENGINES

    folder = tempfile.mkdtemp(prefix="transcribe-compare-")
    try:
        if options.mixtures:
            return compare_mixtures(options.helper, folder, MIXTURE_PASSAGES[options.mixtures],
                                    engines, options.show)
        files = make_files(folder)
        if options.live_only:
            return compare_live(options.helper, files, folder, options.live_rounds, options.busy,
                                options.show, options.starved, engines)
        references = [text for _, text in files]
        systems = {"pocketsphinx_continuous": [], **{e: [] for e in ENGINES}}
        failures = {}
        for index, (path, _) in enumerate(files):
            path16k = os.path.join(folder, f"{index}.16k.wav")
            run(["sox", path, "-r", "16000", "-c", "1", "-b", "16", path16k])
            runs = {name: [] for name in systems}
            # Interleaved, so that load on the machine falls on every system alike.
            for _ in range(options.rounds):
                runs["pocketsphinx_continuous"].append(bare(path16k, folder))
                for engine in ENGINES:
                    runs[engine].append(helper(options.helper, engine, path, folder))
            for name, outcomes in runs.items():
                error = next((o[3] for o in outcomes if o[3]), None)
                if error:
                    failures[name] = error
                    continue
                systems[name].append((outcomes[0][0], min(o[1] for o in outcomes),
                                      max(o[2] for o in outcomes)))

        baseline = systems["pocketsphinx_continuous"]
        base_seconds = sum(s for _, s, _ in baseline)
        base_peak = max(p for _, _, p in baseline)
        base_wer = word_error_rate(references, [t for t, _, _ in baseline])
        print(f"{len(files)} files, {options.rounds} rounds each (fastest run counts)")
        print(f"{'system':<26}{'time s':>8}{'ratio':>7}{'peak MB':>9}{'ratio':>7}"
              f"{'WER':>7}{'ratio':>7}")
        for name, outcomes in systems.items():
            if name in failures:
                print(f"{name:<26} not measured: {failures[name]}")
                continue
            seconds = sum(s for _, s, _ in outcomes)
            peak = max(p for _, _, p in outcomes)
            rate = word_error_rate(references, [t for t, _, _ in outcomes])
            print(f"{name:<26}{seconds:8.2f}{seconds / base_seconds:7.2f}{peak / 1024:9.1f}"
                  f"{peak / base_peak:7.2f}{rate:7.3f}{rate / base_wer:7.2f}")

        if options.live:
            compare_live(options.helper, files, folder, options.live_rounds, options.busy,
                         options.show, options.starved, engines)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
