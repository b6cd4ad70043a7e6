"""What the Whisper benches share: their own passages, the files with no speech, and each
system run as a child whose wall time, processor time and peak memory are read from wait4.

The passages here are used nowhere else: not by the tests, nor by noise-robustness.py.
The tuning set is what settings may be tried on; the report set is only measured.
"""
import json
import os
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WHISPER = os.path.join(ROOT, ".deps", "whisper.cpp-1.9.1")
WHISPER_CLI = os.path.join(WHISPER, "bin", "whisper-cli")
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox"
VOICE = "(voice_cmu_us_slt_arctic_hts)"
RATE = 16000
SOX = ("sox", "-R")  # seeded noise and dither: every run hears the same audio

TUNING_PASSAGES = [
    "The harbour master rang the bell twice when the fishing boats came in. Gulls followed "
    "them all the way to the pier.",
    "My grandfather kept his chess set in a wooden box under the stairs. He taught me to "
    "move the knights when I was seven.",
    "The pharmacy on the square sells honey from a farm up the valley. The jars have a "
    "small bee painted on the lid.",
]

REPORT_PASSAGES = [
    "The tailor measured my shoulders and wrote the numbers in a little notebook. He said "
    "the jacket would be ready on Thursday.",
    "We camped beside a lake where the water was so clear that we could see the stones on "
    "the bottom. At night an owl called from the pines.",
    "The new bakery sells rye bread with caraway seeds. My uncle buys two loaves every "
    "Saturday and freezes one of them.",
    "Her violin lesson was moved to Wednesday afternoon because the teacher had a concert. "
    "She practised the same scale for an hour.",
    "A delivery van blocked the narrow lane for most of the morning. The neighbours "
    "carried their shopping around it on foot.",
]

NO_SPEECH = ("silence", "hiss", "pink", "fan", "music", "typing")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


def duration(path):
    return float(run(["soxi", "-D", path]).stdout)


def speak(text, path, voice=VOICE):
    spoken = path + ".festival.wav"
    subprocess.run(["text2wave", "-eval", voice, "-o", spoken], input=text + "\n",
                   check=True, capture_output=True, text=True)
    run([*SOX, spoken, "-r", str(RATE), "-c", "1", "-b", "16", path])
    os.remove(spoken)


def librivox():
    """Debian's read speech with its reference texts: [(path, text)]."""
    files = []
    with open(os.path.join(LIBRIVOX, "fileids")) as ids, \
            open(os.path.join(LIBRIVOX, "transcription")) as texts:
        for file_id, line in zip(ids.read().split(), texts):
            text = line.split("</s>")[0].replace("<s>", "").strip()
            files.append((os.path.join(LIBRIVOX, file_id + ".wav"), text))
    return files


def festival(passages, folder, prefix="passage"):
    files = []
    for i, text in enumerate(passages):
        path = os.path.join(folder, f"{prefix}{i}.wav")
        speak(text, path)
        files.append((path, text))
    return files


def chords(seconds, path):
    """Music without words: a slow progression of triads with a little tremolo."""
    parts = []
    for i, notes in enumerate((("C4", "E4", "G4"), ("A3", "C4", "E4"), ("F3", "A3", "C4"),
                               ("G3", "B3", "D4"))):
        part = f"{path}.chord{i}.wav"
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", part, "synth", "2",
             *[x for n in notes for x in ("pluck", n)], "tremolo", "5", "20",
             "fade", "0.02", "2", "0.3", "vol", "0.6"])
        parts.append(part)
    looped = f"{path}.bar.wav"
    run([*SOX, *parts, looped])
    run([*SOX, looped, path, "repeat", str(int(seconds / 8) + 1), "trim", "0",
         f"{seconds:.3f}"])
    for part in parts + [looped]:
        os.remove(part)


def typing(seconds, path):
    """Key clicks at an uneven typist's pace: short bursts of filtered noise."""
    click = f"{path}.click.wav"
    run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", click, "synth", "0.012",
         "whitenoise", "highpass", "1500", "fade", "0", "0.012", "0.01", "gain", "-n", "-3"])
    parts, gaps = [], (0.11, 0.19, 0.14, 0.32, 0.09, 0.17, 0.55, 0.13, 0.21, 0.16, 0.12, 0.8)
    for i, gap in enumerate(gaps):
        part = f"{path}.key{i}.wav"
        run([*SOX, click, part, "pad", "0", f"{gap:.3f}", "vol", f"{0.6 + 0.04 * (i % 5):.2f}"])
        parts.append(part)
    bar = f"{path}.bar.wav"
    run([*SOX, *parts, bar])
    length = sum(gaps) + 0.012 * len(gaps)
    run([*SOX, bar, path, "repeat", str(int(seconds / length) + 1), "trim", "0",
         f"{seconds:.3f}"])
    for part in parts + [click, bar]:
        os.remove(part)


def no_speech(kind, path, seconds=20.0):
    """A file of `seconds` with no word in it, at a level a room might have."""
    synth = [*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth",
             f"{seconds:.3f}"]
    if kind == "silence":
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "trim", "0",
             f"{seconds:.3f}"])
    elif kind == "hiss":
        run([*synth, "whitenoise", "vol", "0.05"])
    elif kind == "pink":
        run([*synth, "pinknoise", "vol", "0.2"])
    elif kind == "fan":
        hum, rush = path + ".hum.wav", path + ".rush.wav"
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", hum, "synth",
             f"{seconds:.3f}", "sine", "97", "vol", "0.1"])
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", rush, "synth",
             f"{seconds:.3f}", "pinknoise", "band", "-n", "700", "900", "tremolo", "9", "25",
             "vol", "0.2"])
        run([*SOX, "-m", hum, rush, path])
        os.remove(hum)
        os.remove(rush)
    elif kind == "music":
        chords(seconds, path)
    elif kind == "typing":
        typing(seconds, path)
    else:
        raise ValueError(kind)
    return path


def measured(command, env=None, stdin=None):
    """Runs a child; returns (stdout, wall s, processor s, peak resident MB) from wait4,
    which counts the child's own threads and nothing else of this process."""
    with tempfile.TemporaryFile("w+") as out:
        started = time.monotonic()
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, env=env,
                                 stdin=stdin or subprocess.DEVNULL, text=True)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - started
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read()
    if child.returncode != 0 and not text:
        raise RuntimeError(f"{command[0]} ended with {child.returncode}")
    return text, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def final_text(stdout):
    """The helper's "final" text from its JSON-lines events."""
    for line in stdout.splitlines():
        event = json.loads(line)
        if event.get("type") == "final":
            return event.get("text", "")
        if event.get("type") == "error":
            raise RuntimeError(event.get("message", line))
    raise RuntimeError("no final event")


def helper_env(model=None):
    env = dict(os.environ)
    if model:
        env["LARKSPIRE_WHISPER_MODEL"] = model
    return env


def model_name(size, language="en"):
    return f"{size}.en" if language == "en" else size


def ggml_path(size):
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    return os.path.join(cache, "larkspire", "models", f"ggml-{model_name(size)}.bin")
