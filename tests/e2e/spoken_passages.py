"""Passages in other languages, spoken by espeak-ng's voices, for the multilingual model."""

import os
import subprocess

# locale: (espeak-ng voice, passage). Everyday words, no numbers: digits or words would both
# be right, and the comparison is of words.
PASSAGES = {
    "fr-FR": ("fr", "Bonjour, je voudrais un café et un croissant, s'il vous plaît. "
                    "Merci beaucoup, bonne journée."),
    "de-DE": ("de", "Guten Morgen, ich möchte bitte einen Kaffee und ein Brötchen. "
                    "Vielen Dank und einen schönen Tag."),
    "es-ES": ("es", "Buenos días, quiero un café y un pan, por favor. "
                    "Muchas gracias y que tenga un buen día."),
}
# The word error rate each passage stays under with the tiny model: measured 0.44 (French),
# 0.19 (German) and 0.06 (Spanish), with room for other machines' arithmetic. A wrong language
# or a broken path gives rates near 1. espeak-ng's French voice is the hardest to hear.
MAX_WORD_ERROR_RATE = {"fr-FR": 0.7, "de-DE": 0.4, "es-ES": 0.3}
# Slower than the voices' default, with a pause between words: the small model hears the
# synthetic voices far better so.
SPEECH_OPTIONS = ["-s", "140", "-g", "8"]


def spoken(locale, folder):
    """The passage of a locale as a WAV file in the folder, made once."""
    voice, text = PASSAGES[locale]
    path = os.path.join(folder, f"passage-{locale}.wav")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        partial = f"{path}.{os.getpid()}.partial"
        subprocess.run(["espeak-ng", "-v", voice, *SPEECH_OPTIONS, "-w", partial, text],
                       check=True, capture_output=True)
        os.replace(partial, path)
    return path
