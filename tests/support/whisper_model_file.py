"""Walks the tensors of a whisper.cpp model file (f32 and f16 only, as the converter writes
them), for tests that damage a model while keeping it sound to every structural check."""

import struct


def tensors(data):
    """(offset, size) of each tensor's values in a whisper.cpp model file."""
    offset = 4 + 4 * 11
    mel_bins, fft_bins = struct.unpack_from("<2i", data, offset)
    offset += 8 + 4 * mel_bins * fft_bins
    (tokens,) = struct.unpack_from("<i", data, offset)
    offset += 4
    for _ in range(tokens):
        (length,) = struct.unpack_from("<i", data, offset)
        offset += 4 + length
    while offset < len(data):
        dimensions, name_length, element_type = struct.unpack_from("<3i", data, offset)
        extents = struct.unpack_from(f"<{dimensions}i", data, offset + 12)
        offset += 12 + 4 * dimensions + name_length
        size = 4 if element_type == 0 else 2
        for extent in extents:
            size *= extent
        yield offset, size, element_type
        offset += size


def with_values(data, value_of):
    """The model with every tensor's values replaced: `value_of(type)` gives one element's
    bytes (type 0 is f32, else f16)."""
    data = bytearray(data)
    for offset, size, element_type in list(tensors(data)):
        element = value_of(element_type)
        data[offset:offset + size] = element * (size // len(element))
    return bytes(data)
