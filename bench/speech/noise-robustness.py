#!/usr/bin/env python3
"""Word error rates in noisy rooms: passages of our own spoken by Festival, mixed with noise
and with babble of other voices, transcribed by bare pocketsphinx_continuous and by the
helper's two engines (`--file`), side by side.

  nice -n 10 bench/speech/noise-robustness.py [--helper build/larkspire-dictation]
      [--set report|later|tuning] [--conditions clean,pink10,babble5,...] [--jobs 2]
      [--front-end build/bench/speech/bench-speech-front-end]

Conditions: clean; pink, brown, fan (a hum with a broadband rush) and babble (three other
passages, pitch-shifted so they sound like other talkers), and three kinds of noise that lie
mostly below the voice's bands: rumble (traffic behind a window, swelling and fading), mains
(a 50 Hz buzz with its harmonics, as a ground loop puts on a cheap microphone) and duct
(ventilation: pink noise with little above 1 kHz), at 15, 10 and 5 dB signal-to-noise
ratio over the whole file; quiet (the speech 30 dB down), clipped (12 dB up: the peaks
of these voices go about 6 dB past full scale) and knocks (the speech 10 dB down, with a
knock peaking near full scale every 4 s, as a door or a hand on the desk: no word, far
louder than the talker).
Rooms and lines (--conditions rooms): echo (sox reverb 50 and 80), music (synthesized chords)
at 10 dB, a television talker (espeak-ng) at 10 dB, typing at 15 dB, a café (babble with
clatter) at 10 dB, a street (a roar with passing swells) at 10 dB, a far microphone (20 dB
down, echo and hiss) and a telephone line (300-3400 Hz, 8 kHz mu-law).
Systems also include analyzer-tiny and analyzer-base (the Whisper analyzer at that model size)
and previous (the analyzer of an older build, --previous).
The default is the set the issue states its figures for. The tuning passages (--set tuning)
are the ones any setting was chosen on; the report set is kept apart from them and from the
tests. The later set (--set later) is a second, larger report set, written after every setting
had been chosen and measured once, so that differences of a few words can be told from the
draw. With --front-end, the noise-robust front end's processor time per second of audio is
measured on each condition's audio with the bench program of that name (the best of five
runs), with the share of 10 ms frames in which it suppressed noise, and in which it did so
strongly (noise that masks the consonants' bands; the rest moderately).
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wer import errors, words  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MODEL = "/usr/share/pocketsphinx/model/en-us"
VOICE = "(voice_cmu_us_slt_arctic_hts)"
RATE = 16000

REPORT_PASSAGES = [
    "The baker on our corner opens before dawn. His bread is still warm when I walk past. "
    "Last week he gave me a small cake for my daughter.",
    "We planted tomatoes and beans along the fence this spring. The rain helped them grow "
    "quickly. By the end of June we had more than we could eat.",
    "Our train was late again this morning. The conductor said a tree had fallen on the line. "
    "I finally reached the office an hour after the meeting started.",
]

LATER_PASSAGES = [
    "The library closes early on Saturdays during the summer. I usually return my books on "
    "Friday evening. Last time the librarian showed me a shelf of new novels.",
    "Our kitchen window faces the small garden behind the house. In the morning the birds "
    "come to eat the seeds we leave out. My son counts them before school.",
    "The bus driver waited for an old woman who was running toward the stop. She thanked him "
    "and sat down near the front. Everyone else smiled and looked out of the window.",
    "I have been learning to play the piano for almost a year. My teacher says my left hand "
    "is still too slow. I practise for half an hour every night after work.",
    "The storm knocked out the power in the whole street on Tuesday. We lit candles and "
    "played cards in the living room. The lights came back just before midnight.",
    "My friend opened a coffee shop near the university last month. The chairs are old and "
    "the walls are painted yellow. Students sit there for hours with their laptops.",
    "We drove to the mountains to see the leaves change colour. The road was narrow and full "
    "of sharp turns. At the top we had soup in a tiny wooden cabin.",
    "The doctor asked me to come back in two weeks. She wants to check my blood pressure "
    "again. Until then I should walk more and drink less coffee.",
]

TUNING_PASSAGES = [
    "My neighbour fixes old bicycles in his garage. He sells them to students every autumn. "
    "I bought a blue one from him for twenty dollars.",
    "The museum has a new room for paintings of the sea. Most of them are from the last "
    "century. We spent the whole afternoon looking at the ships.",
    "My sister moved to a small town near the coast. She works at the library three days a "
    "week. On the other days she paints in her kitchen.",
    "The heating in our building stopped working on Sunday night. Everyone wore coats in "
    "the hall. A man came early on Monday and fixed the pump.",
    "Please bring the green folder to the meeting tomorrow. The report for the client is "
    "inside it. We need to read the last page together.",
    "After dinner we walked down to the river with the dog. The water was high after the "
    "storm. Two boys were fishing from the old stone bridge.",
]

# Spoken by other "talkers" behind the user: the same voice shifted in pitch and tempo.
BABBLE_PASSAGES = [
    ("The printer on the second floor has run out of paper again and nobody knows where the "
     "boxes are kept.", "pitch -500 tempo 1.1"),
    ("Did anybody see the score of the game last night? I fell asleep before the second half "
     "began.", "pitch 300 tempo 0.95"),
    ("We should order lunch for the whole team on Friday, maybe from the place across the "
     "river.", "pitch -250 tempo 1.05"),
]

NOISES = ("pink", "brown", "fan", "babble", "rumble", "mains", "duct")
LEVELS = (15, 10, 5)
ALL_CONDITIONS = (["clean"] + [f"{noise}{level}" for noise in NOISES for level in LEVELS]
                  + ["quiet", "clipped", "knocks"])
# Rooms and lines beyond steady noise: echo, music, a television talker, typing, a café, a
# street, a far microphone and a telephone line.
ROOM_CONDITIONS = ("reverb50", "reverb80", "music10", "tv10", "typing15", "cafe10",
                   "street10", "far", "phone")
ALL_CONDITIONS += list(ROOM_CONDITIONS)
DEFAULT_CONDITIONS = ["clean", "pink10", "pink5", "babble10", "babble5", "quiet", "clipped"]
# The Whisper analyzer at each model size and the previous analyzer (the PocketSphinx one,
# built from an older commit, given with --previous) can stand beside the others.
SYSTEMS = ("bare", "speechRecognizer", "speechAnalyzer")
WHISPER_SYSTEMS = ("analyzer-tiny", "analyzer-base", "previous")
TV_TEXT = ("And now the weather for the weekend. Showers will spread from the west on "
           "Saturday, with bright spells and a fresh breeze by the afternoon.")
# sox with -R, which seeds its noise and its dither (added whenever samples change, at any
# gain or rate change) the same way each time, so that runs compare on the same audio.
SOX = ("sox", "-R")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


def speak(text, path, effects=""):
    spoken = path + ".festival.wav"
    subprocess.run(["text2wave", "-eval", VOICE, "-o", spoken], input=text + "\n", check=True,
                   capture_output=True, text=True)
    run([*SOX, spoken, "-r", str(RATE), "-c", "1", "-b", "16", path, *effects.split()])
    os.remove(spoken)


def duration(path):
    return float(run(["soxi", "-D", path]).stdout)


def rms(path):
    """RMS amplitude over the whole file (full scale 1)."""
    report = run(["sox", path, "-n", "stat"]).stderr
    return float(re.search(r"RMS\s+amplitude:\s+([0-9.e+-]+)", report).group(1))


def make_noise(kind, seconds, prefix, babble):
    """A noise file of the given length at 16 kHz; its files' names begin with `prefix`."""
    path = f"{prefix}.noise.wav"
    length = f"{seconds:.3f}"
    synth = [*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", length]
    if kind in ("pink", "brown"):
        run([*synth, f"{kind}noise", "vol", "0.5"])
    elif kind == "fan":
        # A fan: the blade hum and its harmonics over a broadband rush whose level wobbles.
        hum = f"{prefix}.hum.wav"
        rush = f"{prefix}.rush.wav"
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", hum, "synth", length,
             "sine", "97", "vol", "0.3"])
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", rush, "synth", length,
             "pinknoise", "band", "-n", "700", "900", "tremolo", "9", "25", "vol", "0.5"])
        run([*SOX, "-m", hum, rush, path])
    elif kind == "rumble":
        run([*synth, "brownnoise", "lowpass", "250", "tremolo", "0.15", "60", "vol", "0.5"])
    elif kind == "mains":
        run([*synth, "sawtooth", "50", "lowpass", "400", "vol", "0.3"])
    elif kind == "duct":
        run([*synth, "pinknoise", "lowpass", "1000", "lowpass", "1000", "vol", "0.5"])
    else:
        # Three talkers, each looped to the length and starting at another point.
        talkers = []
        for i, name in enumerate(babble):
            looped = f"{prefix}.talker{i}.wav"
            repeats = int(seconds / duration(name)) + 1
            run([*SOX, name, looped, "repeat", str(repeats), "trim", f"{0.7 * i:.1f}",
                 length])
            talkers.append(looped)
        run([*SOX, "-m", *talkers, path])
    return path


def mix(speech, noise, snr, path):
    """Mixes noise under the speech at `snr` dB over the whole file."""
    gain = rms(speech) / rms(noise) / (10 ** (snr / 20))
    run([*SOX, "-m", "-v", "1", speech, "-v", f"{gain:.6f}", noise, path])


def make_condition(condition, speech, folder, babble):
    base = os.path.splitext(os.path.basename(speech))[0]
    path = os.path.join(folder, f"{base}.{condition}.wav")
    if condition == "clean":
        return speech
    if condition == "quiet":
        run([*SOX, speech, path, "vol", "-30dB"])
        return path
    if condition == "clipped":
        run([*SOX, speech, path, "vol", "12dB"])  # sox clips what goes past full scale
        return path
    if condition == "knocks":
        knocks = os.path.join(folder, f"{base}.knocks.noise.wav")
        run([*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16", knocks, "synth", "0.04",
             "brownnoise", "fade", "0", "0.04", "0.035", "gain", "-n", "-1", "pad", "0.5",
             "3.46", "repeat", str(int(duration(speech) / 4) + 1), "trim", "0",
             f"{duration(speech):.3f}"])
        run([*SOX, "-m", "-v", "0.316", speech, "-v", "1", knocks, path])
        return path
    if condition in ROOM_CONDITIONS:
        return make_room(condition, speech, path, folder, babble)
    kind, level = re.fullmatch(r"([a-z]+)(\d+)", condition).groups()
    noise = make_noise(kind, duration(speech), os.path.join(folder, base + "." + condition),
                       babble)
    mix(speech, noise, int(level), path)
    return path


def make_room(condition, speech, path, folder, babble):
    """The room and line conditions; their noises are made here, the speech mixed as above."""
    import whisper_systems  # noqa: E402  (the music and typing noises are shared with it)
    base = os.path.splitext(path)[0]
    seconds = duration(speech)
    length = f"{seconds:.3f}"
    synth = [*SOX, "-n", "-r", str(RATE), "-c", "1", "-b", "16"]
    if condition.startswith("reverb"):
        # Headroom first: the echo's tail adds up over the direct sound.
        run([*SOX, speech, path, "gain", "-4", "reverb", condition[6:]])
    elif condition == "music10":
        noise = base + ".music.wav"
        whisper_systems.chords(seconds, noise)
        mix(speech, noise, 10, path)
    elif condition == "tv10":
        # Another voice (espeak-ng), not the user's, talking on without a pause.
        spoken = base + ".tv.espeak.wav"
        run(["espeak-ng", "-v", "en-gb", "-s", "165", "-w", spoken, TV_TEXT])
        talker = base + ".tv.wav"
        run([*SOX, spoken, "-r", str(RATE), "-c", "1", "-b", "16", talker, "repeat",
             str(int(seconds / duration(spoken)) + 1), "trim", "0", length])
        mix(speech, talker, 10, path)
    elif condition == "typing15":
        noise = base + ".typing.wav"
        whisper_systems.typing(seconds, noise)
        mix(speech, noise, 15, path)
    elif condition == "cafe10":
        # Babble of other talkers with cups and cutlery: clicks, lower and sparser than keys.
        talk = make_noise("babble", seconds, base + ".cafe", babble)
        clicks = base + ".clicks.wav"
        whisper_systems.typing(seconds, clicks)
        clatter = base + ".clatter.wav"
        run([*SOX, clicks, clatter, "bandpass", "3000", "2q", "tempo", "0.5", "trim", "0",
             length, "pad", "0", length, "trim", "0", length])
        noise = base + ".cafe.mixed.wav"
        run([*SOX, "-m", "-v", "1", talk, "-v", "0.8", clatter, noise])
        mix(speech, noise, 10, path)
    elif condition == "street10":
        # A low roar with cars passing: brown noise, and pink noise swelling every 6 s or so.
        roar, cars = base + ".roar.wav", base + ".cars.wav"
        run([*synth, roar, "synth", length, "brownnoise", "lowpass", "800", "vol", "0.4"])
        run([*synth, cars, "synth", length, "pinknoise", "lowpass", "3000", "tremolo",
             "0.17", "90", "vol", "0.5"])
        noise = base + ".street.wav"
        run([*SOX, "-m", roar, cars, noise])
        mix(speech, noise, 10, path)
    elif condition == "far":
        # Across the room: 20 dB down, the room's echo, and the microphone's own hiss 20 dB
        # under what is left of the voice.
        distant = base + ".distant.wav"
        run([*SOX, speech, distant, "vol", "-20dB", "reverb", "70"])
        hiss = base + ".hiss.wav"
        run([*synth, hiss, "synth", length, "whitenoise", "vol", "0.5"])
        mix(distant, hiss, 20, path)
    elif condition == "phone":
        # A telephone line: its band, 8 kHz and mu-law, then back to 16 kHz as a soft phone
        # would hand it over.
        line = base + ".line.wav"
        run([*SOX, speech, "-r", "8000", "-e", "mu-law", line, "sinc", "300-3400"])
        run([*SOX, line, "-r", str(RATE), "-e", "signed", "-b", "16", path])
    return path


def transcribe(system, binary, path, previous=None):
    if system == "bare":
        result = run(["pocketsphinx_continuous", "-hmm", f"{MODEL}/en-us",
                      "-lm", f"{MODEL}/en-us.lm.bin", "-dict", f"{MODEL}/cmudict-en-us.dict",
                      "-infile", path, "-logfn", "/dev/null"])
        return " ".join(result.stdout.split())
    env = dict(os.environ)
    if system in WHISPER_SYSTEMS:
        if system == "previous":
            binary = previous
        else:
            env["LARKSPIRE_WHISPER_MODEL"] = system.split("-")[1]
        system = "speechAnalyzer"
    result = subprocess.run([binary, "--locale", "en-US", "--engine", system, "--file", path],
                            capture_output=True, text=True, env=env)
    for line in result.stdout.splitlines():
        event = json.loads(line)
        if event.get("type") == "final":
            return event.get("text", "")
        if event.get("type") == "error":
            raise RuntimeError(f"{system}: {event.get('message')}")
    raise RuntimeError(f"{system}: no final event")


def front_end(program, path):
    """The front end's processor seconds per second of audio and the shares of frames it
    suppressed noise in, and strongly, from its bench program."""
    raw = path + ".raw"
    run([*SOX, path, "-t", "raw", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed",
         raw])
    fields = run([program, raw]).stdout.split()
    os.remove(raw)
    return float(fields[0]), float(fields[1]), float(fields[4])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--helper", default=os.path.join(ROOT, "build", "larkspire-dictation"))
    parser.add_argument("--set", choices=("report", "later", "tuning"), default="report")
    parser.add_argument("--conditions", default=",".join(DEFAULT_CONDITIONS),
                        help=f"comma-separated, of: {', '.join(ALL_CONDITIONS)}; or all, or rooms")
    parser.add_argument("--systems", default=",".join(SYSTEMS),
                        help=f"comma-separated, of: {', '.join(SYSTEMS + WHISPER_SYSTEMS)}")
    parser.add_argument("--previous", default="/tmp/build-old/larkspire-dictation",
                        help="the previous analyzer's helper, for the system 'previous'")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--front-end", help="the front end's bench program")
    parser.add_argument("--keep", help="a folder to keep the audio in")
    options = parser.parse_args()
    conditions = (ALL_CONDITIONS if options.conditions == "all"
                  else list(ROOM_CONDITIONS) if options.conditions == "rooms"
                  else options.conditions.split(","))
    unknown = [c for c in conditions if c not in ALL_CONDITIONS]
    if unknown:
        parser.error(f"unknown conditions: {', '.join(unknown)}")
    systems = options.systems.split(",")
    passages = {"report": REPORT_PASSAGES, "later": LATER_PASSAGES,
                "tuning": TUNING_PASSAGES}[options.set]

    with tempfile.TemporaryDirectory() as scratch:
        folder = options.keep or scratch
        os.makedirs(folder, exist_ok=True)
        speeches = []
        for i, text in enumerate(passages):
            path = os.path.join(folder, f"passage{i}.wav")
            speak(text, path)
            speeches.append((path, text))
        babble = []
        for i, (text, effects) in enumerate(BABBLE_PASSAGES):
            path = os.path.join(folder, f"talker{i}.wav")
            speak(text, path, effects)
            babble.append(path)
        files = {c: [(make_condition(c, s, folder, babble), t) for s, t in speeches]
                 for c in conditions}
        seconds = sum(duration(s) for s, _ in speeches)
        print(f"{len(passages)} {options.set} passages, {seconds:.1f} s of speech, "
              f"{sum(len(words(t)) for _, t in speeches)} words")

        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for condition, items in files.items():
                for system in systems:
                    for path, _ in items:
                        jobs[condition, system, path] = pool.submit(
                            transcribe, system, options.helper, path, options.previous)

        header = f"{'condition':<12}" + "".join(f"{s:>18}" for s in systems)
        if options.front_end:
            header += f"{'front end s/s':>15}{'suppressed':>12}{'strongly':>10}"
        print(header)
        for condition, items in files.items():
            row = f"{condition:<12}"
            for system in systems:
                try:
                    edits = sum(errors(words(t), words(jobs[condition, system, p].result()))
                                for p, t in items)
                    row += f"{edits / sum(len(words(t)) for _, t in items):18.3f}"
                except RuntimeError as error:
                    print(f"  {error}", file=sys.stderr)
                    row += f"{'failed':>18}"
            if options.front_end:
                measured = [front_end(options.front_end, p) for p, _ in items]
                row += (f"{sum(m[0] for m in measured) / len(measured):15.5f}"
                        f"{sum(m[1] for m in measured) / len(measured):12.2f}"
                        f"{sum(m[2] for m in measured) / len(measured):10.2f}")
            print(row, flush=True)


if __name__ == "__main__":
    main()
