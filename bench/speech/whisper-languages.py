#!/usr/bin/env python3
"""Word error rates of the Whisper analyzer in languages other than English, beside
faster-whisper with the same model, and the languages `--check` answers for.

  taskset -c 6,7 bench/speech/whisper-languages.py [--helper build/larkspire-dictation]
      [--python /tmp/fw-venv/bin/python] [--models base,tiny]
      [--ct2 base=/tmp/ct2/whisper-base-int8,tiny=/tmp/ct2/whisper-tiny-int8]
      [--languages fr,de,es,...] [--keep FOLDER] [--show] [--no-check] [--dithered K]

Each passage (three or four sentences of everyday dictation, written for this bench only)
is spoken by espeak-ng (-s 140 -g 8), resampled to 16 kHz mono without dither (so the audio
is the same on every run: with sox's random dither, a French passage went from 0.59 to 0.80
with the helper), and transcribed by the helper (`--locale xx-YY --file`,
LARKSPIRE_WHISPER_MODEL=<size>, the last final event's text) and by faster-whisper (the
same OpenAI model converted to CTranslate2 int8, beam 5, the language forced, two threads).
Both texts and the reference are normalised alike: Unicode NFC, lower case, every
punctuation mark (apostrophes and hyphens too) turned into a space. The passages hold no
numbers, so no number is written two ways. The word error rate is (substitutions + deletions
+ insertions) / reference words; insertions are also counted apart, as words written that
nobody said. The ratio is the helper's rate over faster-whisper's.
The helper's seconds include loading its model for each passage; faster-whisper's do not
(it loads each model once). With --dithered K, each passage is also resampled K more times
with sox's random dither (a hiss far below hearing, different each time), and both systems'
rates on those copies are printed, to show how far a rate moves with audio that sounds the
same.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import unicodedata

PASSAGES = {
    "fr": ("fr", "fr-FR",
           "Bonjour Claire, je voulais te remercier pour le dîner de samedi soir. Les enfants "
           "ont adoré le gâteau au chocolat. Est-ce que tu pourrais m'envoyer la recette quand "
           "tu auras le temps ? Nous pensons venir vous voir au début du mois prochain."),
    "de": ("de", "de-DE",
           "Hallo Martin, ich komme heute etwas später nach Hause, weil der Zug Verspätung "
           "hat. Kannst du bitte die Kinder vom Kindergarten abholen? Im Kühlschrank ist noch "
           "Suppe von gestern. Wir sehen uns dann beim Abendessen."),
    "es": ("es", "es-ES",
           "Querida Lucía, ya hemos llegado al hotel y la habitación tiene una vista preciosa "
           "al mar. Mañana queremos alquilar unas bicicletas y recorrer el pueblo. No olvides "
           "regar las plantas del balcón mientras estamos fuera. Te llamo el domingo por la "
           "tarde."),
    "it": ("it", "it-IT",
           "Ciao Paolo, ho prenotato un tavolo al ristorante vicino alla stazione per venerdì "
           "sera. Se arrivi in anticipo, puoi aspettarmi al bar dietro l'angolo. Porta anche "
           "l'ombrello, perché dicono che pioverà tutto il giorno."),
    "pt": ("pt", "pt-PT",
           "Olá Ana, a reunião de amanhã foi adiada para a próxima semana. O diretor ainda não "
           "recebeu o relatório do projeto. Podes rever o documento e mandá-lo antes do fim do "
           "dia? Obrigado pela tua ajuda."),
    "nl": ("nl", "nl-NL",
           "Hoi Sanne, de loodgieter komt morgen de lekkende kraan in de keuken repareren. Ik "
           "moet zelf naar kantoor, dus kun jij hem binnenlaten? De sleutel ligt onder de "
           "bloempot naast de voordeur. Laat me even weten of dat lukt."),
    "pl": ("pl", "pl-PL",
           "Cześć Kasiu, dziękuję za miłe popołudnie w parku. Następnym razem zabierzemy psa i "
           "piłkę dla dzieci. Czy możesz mi przypomnieć, jak nazywa się ta kawiarnia przy "
           "rynku? Chciałbym tam zaprosić rodziców."),
    "sv": ("sv", "sv-SE",
           "Hej Erik, jag har köpt biljetter till konserten på lördag kväll. Vi kan träffas "
           "utanför teatern en halvtimme innan det börjar. Glöm inte att ta med dig en varm "
           "jacka, för det ska bli kallt. Vi ses snart."),
}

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
    text = " ".join(s.text.strip() for s in segments)
    out[key] = [text, time.monotonic() - start]
json.dump(out, sys.stdout)
"""


def normalise(text):
    text = unicodedata.normalize("NFC", text).lower()
    return "".join(" " if unicodedata.category(c)[0] in "PS" else c for c in text).split()


def align(reference, hypothesis):
    """(substitutions, deletions, insertions) of the cheapest word alignment."""
    rows = [[(j, 0, 0, j) for j in range(len(hypothesis) + 1)]]
    for i, r in enumerate(reference, 1):
        row = [(i, 0, i, 0)]
        for j, h in enumerate(hypothesis, 1):
            d, s, de, ins = rows[-1][j - 1]
            options = [(d + (r != h), s + (r != h), de, ins)]
            d, s, de, ins = rows[-1][j]
            options.append((d + 1, s, de + 1, ins))
            d, s, de, ins = row[j - 1]
            options.append((d + 1, s, de, ins + 1))
            row.append(min(options))
        rows.append(row)
    return rows[-1][-1][1:]


def scored(reference, text):
    return sum(align(reference, normalise(text))) / len(reference)


def helper_text(helper, locale, path, size):
    env = dict(os.environ, LARKSPIRE_WHISPER_MODEL=size)
    start = time.monotonic()
    result = subprocess.run([helper, "--locale", locale, "--file", path],
                            capture_output=True, text=True, env=env)
    seconds = time.monotonic() - start
    text, engine = None, None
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--helper", default="build/larkspire-dictation")
    parser.add_argument("--python", default="/tmp/fw-venv/bin/python")
    parser.add_argument("--models", default="base")
    parser.add_argument("--ct2", default="base=/tmp/ct2/whisper-base-int8,"
                                         "tiny=/tmp/ct2/whisper-tiny-int8")
    parser.add_argument("--languages", default=",".join(PASSAGES))
    parser.add_argument("--keep", help="a folder to keep the audio in")
    parser.add_argument("--show", action="store_true", help="print every transcript")
    parser.add_argument("--no-check", action="store_true")
    parser.add_argument("--dithered", type=int, default=0,
                        help="also score this many dithered copies of each passage")
    options = parser.parse_args()
    ct2 = dict(item.split("=", 1) for item in options.ct2.split(","))
    languages = options.languages.split(",")

    with tempfile.TemporaryDirectory() as scratch:
        folder = options.keep or scratch
        os.makedirs(folder, exist_ok=True)
        files = {}
        for code in languages:
            voice, _, text = PASSAGES[code]
            raw, path = (os.path.join(folder, f"{code}.espeak.wav"),
                         os.path.join(folder, f"{code}.wav"))
            subprocess.run(["espeak-ng", "-v", voice, "-s", "140", "-g", "8", "-w", raw, text],
                           check=True)
            subprocess.run(["sox", "-D", raw, "-r", "16000", "-c", "1", "-b", "16", path],
                           check=True)
            seconds = float(subprocess.run(["soxi", "-D", path], capture_output=True,
                                           text=True).stdout)
            files[code] = (path, seconds)
            for k in range(options.dithered):
                subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16",
                                os.path.join(folder, f"{code}.dither{k}.wav")],
                               check=True, capture_output=True)

        for size in options.models.split(","):
            request = {"model": ct2[size],
                       "files": [[c, files[c][0], c] for c in languages]
                       + [[f"{c}.dither{k}", os.path.join(folder, f"{c}.dither{k}.wav"), c]
                          for c in languages for k in range(options.dithered)]}
            fw = subprocess.run([options.python, "-c", FASTER_WHISPER], input=json.dumps(request),
                                capture_output=True, text=True)
            if fw.returncode != 0:
                print(f"faster-whisper {size} failed: {fw.stderr.strip()[-500:]}",
                      file=sys.stderr)
                fw_out = {}
            else:
                fw_out = json.loads(fw.stdout)
            print(f"\nmodel {size}: helper LARKSPIRE_WHISPER_MODEL={size}; faster-whisper "
                  f"openai/whisper-{size} int8, beam 5, language forced, 2 threads")
            print(f"{'lang':<5}{'locale':<7}{'words':>6}{'audio s':>8}"
                  f"{'helper WER':>11}{'S/D/I':>9}{'s':>6}"
                  f"{'f-w WER':>9}{'S/D/I':>9}{'s':>6}{'ratio':>7}")
            totals = [0, 0, 0]
            for code in languages:
                _, locale, reference_text = PASSAGES[code]
                reference = normalise(reference_text)
                path, seconds = files[code]
                try:
                    text, taken = helper_text(options.helper, locale, path, size)
                    ours = align(reference, normalise(text))
                except RuntimeError as error:
                    print(f"  {error}", file=sys.stderr)
                    text, ours, taken = None, None, 0.0
                theirs = None
                if code in fw_out:
                    fw_text, fw_taken = fw_out[code]
                    theirs = align(reference, normalise(fw_text))
                row = f"{code:<5}{locale:<7}{len(reference):>6}{seconds:>8.1f}"
                for result, spent, width in ((ours, taken, 11),
                                             (theirs, fw_out.get(code, [None, 0.0])[1], 9)):
                    if result is None:
                        row += f"{'failed':>{width}}{'':>15}"
                        continue
                    rate = sum(result) / len(reference)
                    row += f"{rate:>{width}.3f}{'/'.join(map(str, result)):>9}{spent:>6.1f}"
                if ours is not None and theirs is not None:
                    totals[0] += sum(ours)
                    totals[1] += sum(theirs)
                    totals[2] += len(reference)
                    row += (f"{sum(ours) / sum(theirs):>7.2f}" if sum(theirs)
                            else f"{'-' if not sum(ours) else 'inf':>7}")
                print(row, flush=True)
                if options.show:
                    print(f"      ref: {' '.join(reference)}")
                    if text is not None:
                        print(f"      helper: {text.strip()}")
                    if code in fw_out:
                        print(f"      f-w:    {fw_out[code][0].strip()}")
            if totals[2]:
                print(f"{'all':<5}{'':<7}{totals[2]:>6}{'':>8}{totals[0] / totals[2]:>11.3f}"
                      f"{'':>15}{totals[1] / totals[2]:>9.3f}{'':>15}"
                      + (f"{totals[0] / totals[1]:>7.2f}" if totals[1] else ""))
            if options.dithered:
                print(f"dithered copies ({options.dithered} each), word error rates:")
                for code in languages:
                    _, locale, reference_text = PASSAGES[code]
                    reference = normalise(reference_text)
                    ours, theirs = [], []
                    for k in range(options.dithered):
                        path = os.path.join(folder, f"{code}.dither{k}.wav")
                        try:
                            text, _ = helper_text(options.helper, locale, path, size)
                            ours.append(f"{scored(reference, text):.3f}")
                        except RuntimeError:
                            ours.append("failed")
                        fw_text = fw_out.get(f"{code}.dither{k}", [None])[0]
                        theirs.append("failed" if fw_text is None else
                                      f"{scored(reference, fw_text):.3f}")
                    print(f"{code:<5}helper {' '.join(ours)}   faster-whisper {' '.join(theirs)}",
                          flush=True)

    if not options.no_check:
        print("\n--check --locale X (want {\"available\":true,\"engine\":\"speechAnalyzer\"} for "
              "the first twenty, {\"available\":false...} for the last two)")
        rows = check(options.helper)
        for locale, out, good in rows:
            print(f"{locale:<7}{'ok ' if good else 'BAD'} {out}")
        print(f"{sum(g for _, _, g in rows)}/{len(rows)} as wanted")


if __name__ == "__main__":
    main()
