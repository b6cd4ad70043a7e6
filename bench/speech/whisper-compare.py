#!/usr/bin/env python3
"""The helper's Whisper analyzer beside the bare engines on the same files and model:
whisper-cli, faster-whisper (CTranslate2, int8), the previous analyzer (PocketSphinx) and the
recognizer. Prints per system total wall time, processor time, peak memory and word error
rate, with time ratios to whisper-cli and to faster-whisper.

  taskset -c 12,13 bench/speech/whisper-compare.py [--model tiny|base] [--set tuning|report]
      [--files librivox,festival | nospeech] [--helper build/larkspire-dictation]
      [--previous /tmp/build-old/larkspire-dictation] [--ct2 FOLDER] [--rounds 1]

Run it on the two cores it should measure (taskset). Each child is timed by wait4, one at a
time, and systems are interleaved per file so that load elsewhere falls on all alike.
"analyzer" is the helper, which uses as many threads as the cores it may run on.
whisper-cli runs twice: with the helper's settings for a final decode (beam 5, temperature
fallback, non-speech tokens suppressed, no carried context; it decodes without timestamps,
which the helper uses) and with its own defaults.
faster-whisper runs from a venv (--python) on a CTranslate2 model converted from the hub's
checkpoint (--ct2); without them its row says why it is absent.
With --files nospeech, 20 s files with no speech are transcribed and the words each system
writes are printed instead of error rates.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_systems as ws  # noqa: E402
from wer import errors, words  # noqa: E402

FASTER_WHISPER = r"""
import sys, faster_whisper
model = faster_whisper.WhisperModel(sys.argv[1], device="cpu", compute_type="int8",
                                    cpu_threads=2, num_workers=1)
for path in sys.argv[2:]:
    segments, _ = model.transcribe(path, language="en", beam_size=5, vad_filter=False,
                                   condition_on_previous_text=False)
    print(" ".join(s.text.strip() for s in segments).replace("\n", " "))
"""


def helper(binary, path, env, engine=None):
    command = [binary, "--locale", "en-US", "--file", path]
    if engine:
        command += ["--engine", engine]
    out, wall, cpu, peak = ws.measured(command, env=env)
    return ws.final_text(out), wall, cpu, peak


def whisper_cli(model_file, path, matched):
    command = [ws.WHISPER_CLI, "-m", model_file, "-t", "2", "-nt", "-l", "en", "-np"]
    if matched:
        command += ["-bs", "5", "-sns", "-mc", "0"]
    out, wall, cpu, peak = ws.measured(command + ["-f", path])
    return " ".join(out.split()), wall, cpu, peak


def faster_whisper(python, ct2, path):
    # One process per file, as for the others: its load and model read are counted too.
    out, wall, cpu, peak = ws.measured([python, "-c", FASTER_WHISPER, ct2, path])
    return " ".join(out.split()), wall, cpu, peak


def systems_for(options):
    """name -> function(path) -> (text, wall, cpu, peak MB), or name -> reason absent."""
    model_env = ws.helper_env(options.model)
    model_file = ws.ggml_path(options.model)
    found = {
        "analyzer": lambda p: helper(options.helper, p, model_env),
        "whisper-cli, helper's": lambda p: whisper_cli(model_file, p, True),
        "whisper-cli, default": lambda p: whisper_cli(model_file, p, False),
    }
    ct2 = options.ct2 or f"/tmp/ct2/whisper-{ws.model_name(options.model)}-int8"
    if not os.path.exists(options.python):
        found["faster-whisper"] = f"no Python with faster-whisper at {options.python}"
    elif not os.path.exists(os.path.join(ct2, "model.bin")):
        found["faster-whisper"] = f"no converted model at {ct2}"
    else:
        found["faster-whisper"] = lambda p: faster_whisper(options.python, ct2, p)
    if os.path.exists(options.previous):
        found["previous analyzer"] = lambda p: helper(options.previous, p, None)
    else:
        found["previous analyzer"] = f"not built at {options.previous}"
    found["recognizer"] = lambda p: helper(options.helper, p, None, "speechRecognizer")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--helper", default=os.path.join(ws.ROOT, "build", "larkspire-dictation"))
    parser.add_argument("--previous", default="/tmp/build-old/larkspire-dictation")
    parser.add_argument("--model", choices=("tiny", "base"), default="base")
    parser.add_argument("--set", choices=("tuning", "report"), default="report")
    parser.add_argument("--files", default="librivox,festival",
                        help="librivox and/or festival, or nospeech")
    parser.add_argument("--python", default="/tmp/fw-venv/bin/python",
                        help="a Python that has faster-whisper")
    parser.add_argument("--ct2", help="the CTranslate2 model folder")
    parser.add_argument("--rounds", type=int, default=1, help="runs per file; the fastest counts")
    parser.add_argument("--only", help="system names to run, separated by ;")
    parser.add_argument("--show", action="store_true", help="print each transcript")
    options = parser.parse_args()
    if not os.path.exists(ws.ggml_path(options.model)):
        parser.error(f"no model at {ws.ggml_path(options.model)}: run the helper once with "
                     f"LARKSPIRE_WHISPER_MODEL={options.model} to install it")

    with tempfile.TemporaryDirectory() as folder:
        kinds = options.files.split(",")
        files = []
        if "librivox" in kinds:
            files += ws.librivox()
        if "festival" in kinds:
            passages = ws.REPORT_PASSAGES if options.set == "report" else ws.TUNING_PASSAGES
            files += ws.festival(passages, folder)
        if "nospeech" in kinds:
            files += [(ws.no_speech(k, os.path.join(folder, k + ".wav")), "") for k in ws.NO_SPEECH]
        systems = systems_for(options)
        if options.only:
            systems = {n: s for n, s in systems.items() if n in options.only.split(";")}
        seconds = sum(ws.duration(p) for p, _ in files)
        print(f"{len(files)} files ({options.files}, {options.set} set), {seconds:.1f} s of audio,"
              f" model {options.model}, {len(os.sched_getaffinity(0))} cores allowed,"
              f" {options.rounds} round(s)")

        results = {name: [] for name, s in systems.items() if callable(s)}
        failures = {}
        for path, _ in files:
            for name in results:
                if name in failures:
                    continue
                try:
                    runs = [systems[name](path) for _ in range(options.rounds)]
                except (RuntimeError, subprocess.CalledProcessError) as error:
                    failures[name] = str(error)
                    continue
                best = min(runs, key=lambda r: r[1])
                results[name].append((runs[0][0], best[1], best[2], max(r[3] for r in runs)))

        def total(name, field):
            return sum(r[field] for r in results.get(name, [])) if name not in failures else None

        cli = total("whisper-cli, helper's", 1)
        fw = total("faster-whisper", 1) if "faster-whisper" in results else None
        if kinds == ["nospeech"]:
            print(f"{'system':<24}" + "".join(f"{k:>9}" for k in ws.NO_SPEECH) + "   words written")
        else:
            print(f"{'system':<24}{'wall s':>8}{'cpu s':>8}{'peak MB':>9}{'WER':>7}"
                  f"{'/cli':>7}{'/fw':>7}")
        for name, system in systems.items():
            if not callable(system) or name in failures:
                print(f"{name:<24} absent: {failures.get(name, system)}")
                continue
            texts = [r[0] for r in results[name]]
            if options.show or kinds == ["nospeech"]:
                for (path, _), text in zip(files, texts):
                    if options.show or text.strip():
                        print(f"  {name}: {os.path.basename(path)}: {text!r}")
            if kinds == ["nospeech"]:
                print(f"{name:<24}" + "".join(f"{len(words(t)):9d}" for t in texts))
                continue
            wall = total(name, 1)
            edits = sum(errors(words(ref), words(t)) for (_, ref), t in zip(files, texts))
            rate = edits / sum(len(words(ref)) for _, ref in files)
            print(f"{name:<24}{wall:8.2f}{total(name, 2):8.2f}"
                  f"{max(r[3] for r in results[name]):9.0f}{rate:7.3f}"
                  f"{wall / cli if cli else float('nan'):7.2f}"
                  f"{wall / fw if fw else float('nan'):7.2f}")


if __name__ == "__main__":
    main()
