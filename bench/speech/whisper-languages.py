#!/usr/bin/env python3
"""Word error rates of the Whisper analyzer in languages other than English, beside
faster-whisper with the same model, and the languages `--check` answers for.

  taskset -c 6,7 bench/speech/whisper-languages.py [--set report|tuning]
      [--helper build/larkspire-dictation] [--python /tmp/fw-venv/bin/python]
      [--models base,tiny] [--ct2 base=/tmp/ct2/whisper-base-int8,tiny=/tmp/ct2/whisper-tiny-int8]
      [--languages fr,de,...] [--no-festival] [--keep FOLDER] [--save FILE] [--show]
      [--no-check] [--dithered K] [--leads 0,0.5,1]

  --set        report (the default): four passages per language, for the rates that are
               reported; tuning: the one passage per language the settings were looked at with
               (bench/speech/language_passages.py holds both)
  --helper     the larkspire-dictation to measure
  --python     a Python with faster-whisper installed
  --models     Whisper sizes, each run by both systems
  --ct2        size=folder of the CTranslate2 conversion faster-whisper loads for that size
  --languages  language codes of the set (default: all of them)
  --no-festival  leave out the Festival voices, speak with espeak-ng only
  --keep       a folder to keep the audio in
  --save       write every reference, transcript and count to this JSON file
  --show       print every transcript, and faster-whisper's segments that the helper's
               segment filter would have dropped
  --no-check   do not ask `--check` for the locales below
  --dithered K also score K copies of each passage resampled with sox's random dither
  --leads      seconds of silence put before each passage, one copy of it per lead (default
               0: the passage as spoken); a language's rate pools every copy

Each passage (three or four sentences of everyday dictation, written for this bench only, no
numbers, no names) is spoken by espeak-ng (the language's default voice, -s 140 -g 8; one
setting for every language) and, for Italian, Czech, Finnish, Catalan and Russian, also by
Festival's voices in those languages (rows of their own; language_passages.py lists them).
The audio is resampled to 16 kHz mono without dither, so it is the same on every run (with
sox's random dither, a French passage went from 0.59 to 0.80 with the helper).
It is transcribed by the helper (`--locale xx-YY --file`, LARKSPIRE_WHISPER_MODEL=<size>, the
last final event's text) and by faster-whisper (the same OpenAI model converted to
CTranslate2 int8, beam 5, the language forced, two threads). Both texts and the reference are
normalised alike: Unicode NFC, lower case, every punctuation mark (apostrophes and hyphens
too) turned into a space. The word error rate is (substitutions + deletions + insertions) /
reference words; a language's rate pools its passages (all errors over all words). The ratio
is the helper's rate over faster-whisper's; a language meets the bounds with a helper rate of
at most 0.25 and a ratio of at most 1.1, pooled over every voice that spoke it.
Per passage, "gap" is the longest run of reference words in a row that a system left out (a
dropped sentence shows as a long one), and "f-w dropped" counts faster-whisper's words in
segments that the helper's filter would have left out (no-speech probability above 0.2 or
average log-probability below -1.0, as faster-whisper reckons them).
The helper's seconds include loading its model for each passage; faster-whisper's do not
(it loads each model once). With --dithered K, both systems' rates on the dithered copies
are printed, to show how far a rate moves with audio that sounds the same.
With --leads, every passage is scored once after each lead of silence, by both systems on the
same copies. espeak-ng's speech begins at the first sample, where a dictation's seldom does,
and a few hundred milliseconds of silence before it moved a language's four-passage rate by
as much as a third, for both systems, in no steady direction: pooled over several leads, a
language's rate says more about the system and less about where the speech began.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from language_passages import FESTIVAL, REPORT, TUNING  # noqa: E402

# The helper's own segment filter (whisper_decoder.cpp), to see what it would drop of
# faster-whisper's segments.
NO_SPEECH_THRESHOLD = 0.2
LOG_PROBABILITY_THRESHOLD = -1.0
MOST_WER = 0.25
MOST_RATIO = 1.1

# The twenty most spoken languages, and two that no engine should claim.
CHECK_AVAILABLE = ["en-US", "zh-CN", "hi-IN", "es-ES", "fr-FR", "ar-SA", "bn-BD", "pt-BR",
                   "ru-RU", "ur-PK", "id-ID", "de-DE", "ja-JP", "pa-IN", "mr-IN", "te-IN",
                   "tr-TR", "ta-IN", "vi-VN", "ko-KR"]
CHECK_UNAVAILABLE = ["zz-ZZ", "tlh"]

FASTER_WHISPER = r"""
import json, sys, time
from faster_whisper import WhisperModel
request = json.load(sys.stdin)
model = WhisperModel(request["model"], device="cpu", compute_type="int8", cpu_threads=2)
out = {}
for key, path, language in request["files"]:
    start = time.monotonic()
    segments, _ = model.transcribe(path, language=language, beam_size=5)
    segments = [[s.text.strip(), s.no_speech_prob, s.avg_logprob] for s in segments]
    out[key] = [" ".join(s[0] for s in segments), time.monotonic() - start, segments]
json.dump(out, sys.stdout)
"""


def normalise(text):
    text = unicodedata.normalize("NFC", text).lower()
    return "".join(" " if unicodedata.category(c)[0] in "PS" else c for c in text).split()


def align(reference, hypothesis):
    """(substitutions, deletions, insertions, steps) of the cheapest word alignment; steps
    spells it out, one of = S D I per step."""
    rows = [[(j, 0, 0, j, "I" * j) for j in range(len(hypothesis) + 1)]]
    for i, r in enumerate(reference, 1):
        row = [(i, 0, i, 0, "D" * i)]
        for j, h in enumerate(hypothesis, 1):
            d, s, de, ins, steps = rows[-1][j - 1]
            options = [(d + (r != h), s + (r != h), de, ins, steps + ("S" if r != h else "="))]
            d, s, de, ins, steps = rows[-1][j]
            options.append((d + 1, s, de + 1, ins, steps + "D"))
            d, s, de, ins, steps = row[j - 1]
            options.append((d + 1, s, de, ins + 1, steps + "I"))
            row.append(min(options))
        rows.append(row)
    return rows[-1][-1][1:]


def longest_gap(steps):
    return max((len(run) for run in steps.replace("=", " ").replace("S", " ")
                .replace("I", " ").split()), default=0)


def helper_text(helper, locale, path, size):
    env = dict(os.environ, LARKSPIRE_WHISPER_MODEL=size)
    start = time.monotonic()
    result = subprocess.run([helper, "--locale", locale, "--file", path],
                            capture_output=True, text=True, env=env)
    seconds = time.monotonic() - start
    text = None
    for line in result.stdout.splitlines():
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("type") == "final":
            text = event.get("text", "")
        elif event.get("type") == "error":
            raise RuntimeError(f"helper {size} {locale}: {event.get('message')}")
    if text is None:
        raise RuntimeError(f"helper {size} {locale}: no final event "
                           f"(exit {result.returncode}) {result.stderr.strip()[-300:]}")
    return text, seconds


def check(helper):
    rows = []
    for locale, wanted in ([(l, True) for l in CHECK_AVAILABLE]
                           + [(l, False) for l in CHECK_UNAVAILABLE]):
        out = subprocess.run([helper, "--check", "--locale", locale],
                             capture_output=True, text=True).stdout.strip()
        try:
            answer = json.loads(out)
        except ValueError:
            answer = {}
        good = (answer == {"available": True, "engine": "speechAnalyzer"} if wanted
                else answer.get("available") is False)
        rows.append((locale, out, good))
    return rows


def voices(passages, languages, festival):
    """(row name, language, voice, locale, texts) for each row of the tables."""
    rows = []
    for code in languages:
        voice, locale, texts = passages[code]
        rows.append((code, code, ("espeak-ng", voice), locale, texts))
        if festival:
            for name, encoding in FESTIVAL.get(code, []):
                rows.append((f"{code} {name}", code, ("festival", name, encoding), locale,
                             texts))
    return rows


def speak(voice, text, raw, folder):
    engine, name = voice[:2]
    if engine == "espeak-ng":
        subprocess.run(["espeak-ng", "-v", name, "-s", "140", "-g", "8", "-w", raw, text],
                       check=True)
        return
    script = os.path.join(folder, "festival.txt")
    with open(script, "w", encoding=voice[2]) as out:
        out.write(text)
    subprocess.run(["text2wave", "-eval", f"(voice_{name})", "-o", raw, script], check=True,
                   capture_output=True)


def copies(key, options):
    """The keys of one passage's copies, one per lead of silence."""
    if options.leads == [0.0]:
        return [key]
    return [f"{key} @{lead:g}s" for lead in options.leads]


def rate(counts, words):
    return sum(counts[:3]) / words


def ratio(ours, theirs):
    if theirs:
        return f"{ours / theirs:.2f}"
    return "-" if not ours else "inf"


def sdi(counts):
    return "/".join(map(str, counts[:3]))


def faster_whisper(options, model, files):
    """faster-whisper's [text, seconds, segments] for each [key, path, language] of files;
    nothing for any when it fails."""
    request = {"model": model, "files": files}
    fw = subprocess.run([options.python, "-c", FASTER_WHISPER], input=json.dumps(request),
                        capture_output=True, text=True)
    if fw.returncode != 0:
        print(f"faster-whisper {model} failed: {fw.stderr.strip()[-500:]}", file=sys.stderr)
        return {}
    return json.loads(fw.stdout)


def measure(size, files, options, ct2):
    """Every passage's reference and both transcripts, scored, for one model size."""
    fw_out = faster_whisper(
        options, ct2[size],
        [[key, path, language] for key, (path, _, language, _) in files.items()])
    results = {}
    for key, (path, seconds, language, (locale, text)) in files.items():
        reference = normalise(text)
        result = {"reference": text, "words": len(reference), "audio": seconds,
                  "helper": None, "faster-whisper": None}
        try:
            said, taken = helper_text(options.helper, locale, path, size)
            result["helper"] = {"text": said, "seconds": taken,
                                "counts": align(reference, normalise(said))}
        except RuntimeError as error:
            print(f"  {error}", file=sys.stderr)
        if key in fw_out:
            said, taken, segments = fw_out[key]
            dropped = [s for s in segments if s[1] > NO_SPEECH_THRESHOLD
                       or s[2] < LOG_PROBABILITY_THRESHOLD]
            result["faster-whisper"] = {
                "text": said, "seconds": taken, "counts": align(reference, normalise(said)),
                "segments": segments, "dropped": sum(len(normalise(s[0])) for s in dropped)}
        results[key] = result
    return results


def report(size, rows, results, options):
    print(f"\n### {size}, {options.set} set\n")
    print(f"helper LARKSPIRE_WHISPER_MODEL={size}; faster-whisper openai/whisper-{size} int8, "
          f"beam 5, language forced, 2 threads\n")
    print("| lang | voice | locale | passages | words | audio s | helper WER | S/D/I | s "
          "| f-w WER | S/D/I | s | ratio | meets bounds |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:---:|")
    meets, misses = [], []
    languages = {}  # language: [helper errors, f-w errors, words, every passage done]
    for name, language, voice, locale, texts in rows:
        keys = [key for i in range(1, len(texts) + 1) for key in copies(f"{name} {i}", options)]
        done = [results[k] for k in keys if results[k]["helper"] and results[k]["faster-whisper"]]
        words = sum(r["words"] for r in done)
        audio = sum(results[k]["audio"] for k in keys)
        pooled = languages.setdefault(language, [0, 0, 0, True])
        pooled[3] = pooled[3] and len(done) == len(keys)
        line = (f"| {name} | {voice[0]} {voice[1]} | {locale} | {len(done)}/{len(keys)} "
                f"| {words} | {audio:.1f} ")
        if not done:
            print(line + "| failed |" + " |" * 7)
            misses.append(name)
            continue
        totals = {}
        for system in ("helper", "faster-whisper"):
            counts = [sum(r[system]["counts"][i] for r in done) for i in range(3)]
            totals[system] = counts
            line += (f"| {rate(counts, words):.3f} | {sdi(counts)} "
                     f"| {sum(r[system]['seconds'] for r in done):.1f} ")
        ours, theirs = sum(totals["helper"]), sum(totals["faster-whisper"])
        good = (len(done) == len(keys) and ours / words <= MOST_WER
                and (ours <= MOST_RATIO * theirs))
        (meets if good else misses).append(name)
        print(line + f"| {ratio(ours, theirs)} | {'yes' if good else 'no'} |")
        pooled[0] += ours
        pooled[1] += theirs
        pooled[2] += words
    overall = [sum(pooled[i] for pooled in languages.values()) for i in range(3)]
    if overall[2]:
        print(f"| all | | | | {overall[2]} | | {overall[0] / overall[2]:.3f} | | "
              f"| {overall[1] / overall[2]:.3f} | | | {ratio(overall[0], overall[1])} | |")
    print(f"\nvoices with helper WER at most {MOST_WER} and at most {MOST_RATIO}x "
          f"faster-whisper's: {', '.join(meets) or 'none'}; not: {', '.join(misses) or 'none'}")
    report_languages(languages)

    print(f"\n#### {size}, each passage\n")
    print("| passage | words | helper WER | S/D/I | gap | f-w WER | S/D/I | gap | f-w dropped |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for key, result in results.items():
        line = f"| {key} | {result['words']} "
        for system in ("helper", "faster-whisper"):
            got = result[system]
            if got is None:
                line += "| failed | | "
                continue
            line += (f"| {rate(got['counts'], result['words']):.3f} | {sdi(got['counts'])} "
                     f"| {longest_gap(got['counts'][3])} ")
        fw = result["faster-whisper"]
        print(line + f"| {fw['dropped'] if fw else ''} |")

    if options.show:
        print()
        for key, result in results.items():
            print(f"{key}\n      ref:    {result['reference']}")
            for system, label in (("helper", "helper"), ("faster-whisper", "f-w   ")):
                if result[system]:
                    print(f"      {label}: {result[system]['text'].strip()}")
            for text, no_speech, log_probability in (result["faster-whisper"] or {}).get(
                    "segments", []):
                if no_speech > NO_SPEECH_THRESHOLD or log_probability < LOG_PROBABILITY_THRESHOLD:
                    print(f"      f-w segment the helper would drop (no speech {no_speech:.2f}, "
                          f"log-probability {log_probability:.2f}): {text}")


def report_languages(languages):
    """A language's rates pool every voice that spoke it; the bounds are met per language."""
    print("\n| lang | words | helper WER | f-w WER | ratio | meets bounds |")
    print("|---|---:|---:|---:|---:|:---:|")
    meets, misses = [], []
    for language, (ours, theirs, words, complete) in languages.items():
        if not words:
            print(f"| {language} | 0 | failed | | | no |")
            misses.append(language)
            continue
        good = complete and ours / words <= MOST_WER and ours <= MOST_RATIO * theirs
        (meets if good else misses).append(language)
        print(f"| {language} | {words} | {ours / words:.3f} | {theirs / words:.3f} "
              f"| {ratio(ours, theirs)} | {'yes' if good else 'no'} |")
    print(f"\nlanguages within both bounds, every voice pooled: {', '.join(meets) or 'none'}; "
          f"not: {', '.join(misses) or 'none'}")


def dithered(size, files, options, ct2, folder):
    fw_out = faster_whisper(
        options, ct2[size],
        [[f"{key} dither{k}", os.path.join(folder, f"{key}.dither{k}.wav"), language]
         for key, (_, _, language, _) in files.items() for k in range(options.dithered)])
    print(f"\n#### {size}, dithered copies ({options.dithered} each), word error rates\n")
    print("| passage | helper | f-w |")
    print("|---|---|---|")
    for key, (_, _, _, (locale, text)) in files.items():
        reference = normalise(text)
        ours, theirs = [], []
        for k in range(options.dithered):
            try:
                said, _ = helper_text(options.helper, locale,
                                      os.path.join(folder, f"{key}.dither{k}.wav"), size)
                ours.append(f"{rate(align(reference, normalise(said)), len(reference)):.3f}")
            except RuntimeError:
                ours.append("failed")
            said = fw_out.get(f"{key} dither{k}", [None])[0]
            theirs.append("failed" if said is None else
                          f"{rate(align(reference, normalise(said)), len(reference)):.3f}")
        print(f"| {key} | {' '.join(ours)} | {' '.join(theirs)} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--set", choices=["report", "tuning"], default="report")
    parser.add_argument("--helper", default="build/larkspire-dictation")
    parser.add_argument("--python", default="/tmp/fw-venv/bin/python")
    parser.add_argument("--models", default="base")
    parser.add_argument("--ct2", default="base=/tmp/ct2/whisper-base-int8,"
                                         "tiny=/tmp/ct2/whisper-tiny-int8")
    parser.add_argument("--languages")
    parser.add_argument("--no-festival", action="store_true")
    parser.add_argument("--keep", help="a folder to keep the audio in")
    parser.add_argument("--save", help="a JSON file for every transcript and count")
    parser.add_argument("--show", action="store_true", help="print every transcript")
    parser.add_argument("--no-check", action="store_true")
    parser.add_argument("--dithered", type=int, default=0,
                        help="also score this many dithered copies of each passage")
    parser.add_argument("--leads", type=lambda text: [float(x) for x in text.split(",")],
                        default=[0.0], help="seconds of silence before each copy of a passage")
    options = parser.parse_args()
    if options.dithered and options.leads != [0.0]:
        parser.error("--dithered copies the passage as spoken only: no --leads with it")
    ct2 = dict(item.split("=", 1) for item in options.ct2.split(","))
    passages = REPORT if options.set == "report" else TUNING
    languages = options.languages.split(",") if options.languages else list(passages)
    festival = not options.no_festival
    if festival and not shutil.which("text2wave"):
        print("Festival's text2wave is missing: espeak-ng only", file=sys.stderr)
        festival = False
    rows = voices(passages, languages, festival)

    saved = {}
    with tempfile.TemporaryDirectory() as scratch:
        folder = options.keep or scratch
        os.makedirs(folder, exist_ok=True)
        # key -> (audio, seconds, Whisper's language, (locale, reference))
        files = {}
        for name, code, voice, locale, texts in rows:
            for i, text in enumerate(texts, 1):
                key = f"{name} {i}"
                stem = os.path.join(folder, key.replace(" ", "-"))
                raw = f"{stem}.voice.wav"
                speak(voice, text, raw, folder)
                for lead, copy in zip(options.leads, copies(key, options)):
                    path = os.path.join(folder, copy.replace(" ", "-") + ".wav")
                    subprocess.run(["sox", "-D", raw, "-r", "16000", "-c", "1", "-b", "16", path]
                                   + (["pad", f"{lead:g}", "0"] if lead else []), check=True)
                    seconds = float(subprocess.run(["soxi", "-D", path], capture_output=True,
                                                   text=True).stdout)
                    files[copy] = (path, seconds, code, (locale, text))
                for k in range(options.dithered):
                    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16",
                                    os.path.join(folder, f"{key}.dither{k}.wav")],
                                   check=True, capture_output=True)

        for size in options.models.split(","):
            results = measure(size, files, options, ct2)
            report(size, rows, results, options)
            saved[size] = results
            if options.dithered:
                dithered(size, files, options, ct2, folder)

    if options.save:
        with open(options.save, "w", encoding="utf-8") as out:
            json.dump(saved, out, ensure_ascii=False, indent=1)

    if not options.no_check:
        print("\n--check --locale X (want {\"available\":true,\"engine\":\"speechAnalyzer\"} for "
              "the first twenty, {\"available\":false...} for the last two)")
        rows = check(options.helper)
        for locale, out, good in rows:
            print(f"{locale:<7}{'ok ' if good else 'BAD'} {out}")
        print(f"{sum(g for _, _, g in rows)}/{len(rows)} as wanted")


if __name__ == "__main__":
    main()
