#!/usr/bin/env python3
"""Word error rate of hypothesis texts against reference texts.

Usage: wer.py REFERENCE HYPOTHESIS  (two texts)
Prints the word error rate (substitutions + deletions + insertions over reference words).
"""
import re
import sys


def words(text):
    return re.findall(r"[a-z0-9']+", text.lower())


def errors(reference, hypothesis):
    """Levenshtein distance over words."""
    previous = list(range(len(hypothesis) + 1))
    for i, ref_word in enumerate(reference, 1):
        current = [i]
        for j, hyp_word in enumerate(hypothesis, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (ref_word != hyp_word)))
        previous = current
    return previous[-1]


def wer(reference_text, hypothesis_text):
    reference = words(reference_text)
    return errors(reference, words(hypothesis_text)) / max(len(reference), 1)


if __name__ == "__main__":
    print(f"{wer(sys.argv[1], sys.argv[2]):.4f}")
