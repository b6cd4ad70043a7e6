"""Scores of a transcript as written text against a written reference.

Tokens are words (case kept), numbers as written ("7:15", "$9.99", "(415)", "555-0142",
"12%", "21st") and the sentence marks . ? ! on their own. Words are aligned
case-insensitively; on the aligned words the scores count sentence ends, their marks, the
words' capitals and the number tokens written exactly as in the reference.
"""
import re

from wer import errors

MARKS = ".?!"


NUMBER = r"[$(]?\d(?:[\d,.:\-]*\d)?\)?(?:%|st|nd|rd|th)?"


def tokens(text):
    return re.findall(NUMBER + r"|[A-Za-z0-9']+|[.?!]", text)


def is_number(token):
    return any(c.isdigit() for c in token)


def words_with_marks(text):
    """[(word as written, mark after it or None)]"""
    result = []
    for token in tokens(text):
        if token in MARKS:
            if result:
                result[-1] = (result[-1][0], token)
        else:
            result.append((token, None))
    return result


def aligned_pairs(reference, hypothesis):
    """Index pairs of reference and hypothesis words that an edit-distance alignment
    (case-insensitive) pairs up, as matches or substitutions."""
    ref = [w.lower() for w in reference]
    hyp = [w.lower() for w in hypothesis]
    rows, cols = len(ref) + 1, len(hyp) + 1
    cost = [[0] * cols for _ in range(rows)]
    for i in range(rows):
        cost[i][0] = i
    for j in range(cols):
        cost[0][j] = j
    for i in range(1, rows):
        for j in range(1, cols):
            cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]))
    pairs = []
    i, j = len(ref), len(hyp)
    while i > 0 and j > 0:
        if cost[i][j] == cost[i - 1][j - 1] + (ref[i - 1] != hyp[j - 1]):
            pairs.append((i - 1, j - 1))
            i, j = i - 1, j - 1
        elif cost[i][j] == cost[i - 1][j] + 1:
            i -= 1
        else:
            j -= 1
    return list(reversed(pairs))


class Tally:
    """Counts over several transcripts; the rates are over all of them."""

    def __init__(self):
        self.reference_words = self.word_errors = 0
        self.reference_tokens = self.token_errors = 0
        self.true_ends = self.false_ends = self.missed_ends = self.right_marks = 0
        self.heard_words = self.right_capitals = 0
        self.reference_numbers = self.written_numbers = self.right_numbers = 0

    def add(self, reference_text, hypothesis_text):
        ref, hyp = words_with_marks(reference_text), words_with_marks(hypothesis_text)
        ref_words, hyp_words = [w for w, _ in ref], [w for w, _ in hyp]
        self.reference_words += len(ref_words)
        self.word_errors += errors([w.lower() for w in ref_words], [w.lower() for w in hyp_words])
        self.reference_numbers += sum(map(is_number, ref_words))
        self.written_numbers += sum(map(is_number, hyp_words))
        ref_tokens = tokens(reference_text)
        self.reference_tokens += len(ref_tokens)
        self.token_errors += errors(ref_tokens, tokens(hypothesis_text))
        for i, j in aligned_pairs(ref_words, hyp_words):
            ref_mark, hyp_mark = ref[i][1], hyp[j][1]
            if ref_mark and hyp_mark:
                self.true_ends += 1
                self.right_marks += ref_mark == hyp_mark
            elif hyp_mark:
                self.false_ends += 1
            elif ref_mark:
                self.missed_ends += 1
            if is_number(ref_words[i]) and ref_words[i] == hyp_words[j]:
                self.right_numbers += 1
            if ref_words[i].lower() == hyp_words[j].lower():
                self.heard_words += 1
                self.right_capitals += ref_words[i] == hyp_words[j]

    def scores(self):
        def share(part, whole):
            return part / whole if whole else 0.0
        precision = share(self.true_ends, self.true_ends + self.false_ends)
        recall = share(self.true_ends, self.true_ends + self.missed_ends)
        return {
            "word error rate": share(self.word_errors, self.reference_words),
            "written-form error rate": share(self.token_errors, self.reference_tokens),
            "end precision": precision,
            "end recall": recall,
            "end F1": share(2 * precision * recall, precision + recall),
            "right marks": share(self.right_marks, self.true_ends),
            "right capitals": share(self.right_capitals, self.heard_words),
            "reference numbers": self.reference_numbers,
            "written numbers": self.written_numbers,
            "right numbers": self.right_numbers,
            "number precision": share(self.right_numbers, self.written_numbers),
            "number recall": share(self.right_numbers, self.reference_numbers),
        }
