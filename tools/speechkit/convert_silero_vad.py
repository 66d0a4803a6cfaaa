"""Converts the Silero v5 VAD network (16 kHz ONNX export) into the kit's firered-vad.gguf.

The ONNX initializers are exactly the tensors whisper.cpp's Silero graph wants, named "model.*" where it
expects "_model.*". Convolution weights and the STFT basis become f16, everything else stays f32; singleton
dimensions of the weights are dropped as whisper's loader expects. The hyper-parameters travel as metadata,
from which the kit rebuilds whisper's own VAD stream when it opens the file.

usage: /usr/bin/python3 convert_silero_vad.py silero_vad_16k_op15.onnx firered-vad.gguf
"""
import os
import sys

import numpy as np
import onnx
from onnx import numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gguf_writer import GGML_F16, GGML_F32, write_gguf  # noqa: E402


def main(source, target):
    weights = {i.name: numpy_helper.to_array(i) for i in onnx.load(source).graph.initializer}
    names = []
    for layer in range(4):
        names += [f"encoder.{layer}.reparam_conv.weight", f"encoder.{layer}.reparam_conv.bias"]
    names += ["decoder.rnn.weight_ih", "decoder.rnn.weight_hh", "decoder.rnn.bias_ih", "decoder.rnn.bias_hh",
              "decoder.decoder.2.weight", "decoder.decoder.2.bias", "stft.forward_basis_buffer"]
    tensors = []
    for name in names:
        array = weights["model." + name]
        if name == "stft.forward_basis_buffer":
            tensors.append(("_model." + name, array, GGML_F16))
            continue
        array = np.squeeze(array)
        conv = name.endswith("weight") and (name.startswith("encoder") or name.startswith("decoder.decoder.2"))
        tensors.append(("_model." + name, array, GGML_F16 if conv else GGML_F32))
    metadata = {
        "general.architecture": "silero-vad",
        "silero-vad.model_type": "silero-16k",
        "silero-vad.version": [5, 1, 2],
        "silero-vad.window": 512,
        "silero-vad.context": 64,
        "silero-vad.encoder_in_channels": [129, 128, 64, 64],
        "silero-vad.encoder_out_channels": [128, 64, 64, 128],
        "silero-vad.kernel_sizes": [3, 3, 3, 3],
        "silero-vad.lstm_input_size": 128,
        "silero-vad.lstm_hidden_size": 128,
        "silero-vad.final_conv_in": 128,
        "silero-vad.final_conv_out": 1,
    }
    write_gguf(target, metadata, tensors)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
