"""Writes the kit's stand-in speaker embedder: MFCC statistics projected to the length a speaker model
gives (256 values under the WeSpeaker name, 192 under the TitaNet name).

The embedding of an utterance is the mean and standard deviation of the MFCCs c1..c19 over its loud frames
(38 values), standardised with fixed background statistics and multiplied by a matrix with orthonormal
columns, which keeps every cosine between utterances as it was. It separates clearly different voices; it
is not a trained speaker model. The background statistics below were measured with --measure over
espeak-ng voices that the tests do not use.

usage: /usr/bin/python3 make_speaker_model.py OUTPUT.gguf {256|192}
       /usr/bin/python3 make_speaker_model.py --measure
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gguf_writer import GGML_F32, write_gguf  # noqa: E402

SAMPLE_RATE, FRAME, HOP, FFT, MELS, CEPS = 16000, 400, 160, 512, 40, 20
FMIN, FMAX, PREEMPHASIS, DYNAMIC_DB = 20.0, 7600.0, 0.97, 35.0

BACKGROUND_MEAN = [-3.2433, -0.7926, 4.0514, -4.6628, -2.4679, -1.0765, -4.0425, 0.89, -1.1405, 0.8489, -1.2387,
                   -0.2257, 0.1509, -0.5143, -0.8486, -0.0192, -0.4138, -0.4261, -0.2953, 9.5488, 5.2939, 6.2161,
                   4.4718, 4.4509, 4.1993, 3.9383, 3.3393, 2.672, 2.2833, 2.4908, 2.3346, 1.9655, 1.9913, 1.6746,
                   1.6433, 1.3906, 1.3431, 1.1946]
BACKGROUND_STD = [2.4172, 0.8969, 1.313, 2.2402, 1.6688, 2.1021, 1.512, 1.0329, 0.7043, 0.5247, 1.0536, 0.9151,
                  1.3231, 0.7331, 0.5751, 1.1162, 0.7026, 0.3028, 0.7146, 2.015, 0.6028, 1.1218, 0.6397, 0.6896,
                  0.9325, 0.6112, 0.3318, 0.5074, 0.2994, 0.4513, 0.3111, 0.3024, 0.3857, 0.151, 0.2322, 0.2233,
                  0.2615, 0.1673]


def mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


def mel_filters():
    points = 700.0 * (10 ** (np.linspace(mel(FMIN), mel(FMAX), MELS + 2) / 2595.0) - 1.0)
    bins = np.arange(FFT // 2 + 1) * SAMPLE_RATE / FFT
    filters = np.zeros((MELS, FFT // 2 + 1))
    for m in range(MELS):
        lo, mid, hi = points[m], points[m + 1], points[m + 2]
        filters[m] = np.clip(np.minimum((bins - lo) / (mid - lo), (hi - bins) / (hi - mid)), 0, None)
    return filters


def features(samples):
    x = np.append(samples[0], samples[1:] - PREEMPHASIS * samples[:-1])
    n = 1 + (len(x) - FRAME) // HOP
    window = np.hamming(FRAME)
    frames = np.stack([x[i * HOP: i * HOP + FRAME] * window for i in range(n)])
    power = np.abs(np.fft.rfft(frames, FFT)) ** 2
    energy = 10 * np.log10((frames ** 2).sum(axis=1) + 1e-10)
    logmel = np.log(power @ mel_filters().T + 1e-10)
    k = np.arange(MELS)
    dct = np.cos(np.pi / MELS * (k[None, :] + 0.5) * np.arange(CEPS)[:, None]) * np.sqrt(2.0 / MELS)
    ceps = (logmel @ dct.T)[:, 1:]
    loud = ceps[energy >= energy.max() - DYNAMIC_DB]
    return np.concatenate([loud.mean(axis=0), loud.std(axis=0)])


def projection(dim):
    rng = np.random.default_rng(20261216)
    q, _ = np.linalg.qr(rng.standard_normal((dim, 38)))
    return q.astype(np.float32)  # (dim, 38): orthonormal columns


def write(path, dim):
    write_gguf(path, {
        "general.architecture": "speaker-mfcc-stats",
        "speaker-mfcc-stats.embedding_length": dim,
        "speaker-mfcc-stats.sample_rate": SAMPLE_RATE,
        "speaker-mfcc-stats.frame": FRAME,
        "speaker-mfcc-stats.hop": HOP,
        "speaker-mfcc-stats.fft": FFT,
        "speaker-mfcc-stats.mels": MELS,
        "speaker-mfcc-stats.cepstra": CEPS,
        "speaker-mfcc-stats.fmin": FMIN,
        "speaker-mfcc-stats.fmax": FMAX,
        "speaker-mfcc-stats.preemphasis": PREEMPHASIS,
        "speaker-mfcc-stats.dynamic_db": DYNAMIC_DB,
    }, [
        ("background.mean", np.array(BACKGROUND_MEAN, dtype=np.float32), GGML_F32),
        ("background.std", np.array(BACKGROUND_STD, dtype=np.float32), GGML_F32),
        ("projection", projection(dim), GGML_F32),
    ])


def measure():
    voices = ["en-gb", "en-us+m1", "en-us+f1", "en-us+m5", "en-us+f4", "en-029"]
    sentences = ["A rainbow is a meteorological phenomenon.", "Please call Stella and ask her to bring these things.",
                 "The birch canoe slid on the smooth planks."]
    rows = []
    with tempfile.TemporaryDirectory() as d:
        for v in voices:
            for i, s in enumerate(sentences):
                raw, wav = os.path.join(d, "raw.wav"), os.path.join(d, f"{i}.wav")
                subprocess.run(["espeak-ng", "-v", v, "-w", raw, s], check=True)
                subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", wav], check=True)
                with wave.open(wav) as w:
                    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16) / 32768.0
                rows.append(features(pcm))
    rows = np.array(rows)
    print("BACKGROUND_MEAN =", [round(float(v), 4) for v in rows.mean(axis=0)])
    print("BACKGROUND_STD =", [round(float(v), 4) for v in rows.std(axis=0)])


if __name__ == "__main__":
    if sys.argv[1:] == ["--measure"]:
        measure()
    elif len(sys.argv) == 3 and sys.argv[2] in ("256", "192"):
        write(sys.argv[1], int(sys.argv[2]))
    else:
        sys.exit(__doc__)
