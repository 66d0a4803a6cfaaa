// Generated at build time from the model lookup. Do not edit.
// Recognition files of each offered model id and alignment files of each offered language, as paths
// inside a model folder, in the order the lookup tries them.
export const MODEL_LOOKUP = {
  "alignment": [
    {
      "files": [
        "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf"
      ],
      "language": "auto"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf"
      ],
      "language": "zh"
    },
    {
      "files": [
        "wav2vec2-xlsr-en-q8_0.gguf",
        "wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf"
      ],
      "language": "en"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-japanese-q8_0.gguf"
      ],
      "language": "ja"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-korean-q4_k.gguf"
      ],
      "language": "ko"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-french-q4_k.gguf"
      ],
      "language": "fr"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-german-q4_k.gguf"
      ],
      "language": "de"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-spanish-q4_k.gguf"
      ],
      "language": "es"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-italian-q4_k.gguf"
      ],
      "language": "it"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-portuguese-q4_k.gguf"
      ],
      "language": "pt"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-arabic-q4_k.gguf"
      ],
      "language": "ar"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-hindi-q4_k.gguf"
      ],
      "language": "hi"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-53-thai-q4_k.gguf"
      ],
      "language": "th"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-vietnamese-q4_k.gguf"
      ],
      "language": "vi"
    },
    {
      "files": [
        "wav2vec2-large-xlsr-indonesian-q4_k.gguf"
      ],
      "language": "id"
    }
  ],
  "cudaEngineArchive": "vekasr-linux-x64-cuda12.zip",
  "defaultModelId": "qwen3-asr-0.6b-q8_0",
  "modelDirectoryKey": "settings.local_model_directory",
  "recognition": [
    {
      "files": [
        "Qwen3-ASR-0.6B",
        "qwen3-asr-0.6b-q8_0/Qwen3-ASR-0.6B",
        "Qwen3-ASR-0.6B.gguf",
        "qwen3-asr-0.6b-q8_0/Qwen3-ASR-0.6B.gguf",
        "ggml-qwen3-asr-0.6b-q8_0.bin",
        "qwen3-asr-0.6b-q8_0/ggml-qwen3-asr-0.6b-q8_0.bin",
        "qwen3-asr-0.6b-q8_0.gguf",
        "qwen3-asr-0.6b-q8_0/qwen3-asr-0.6b-q8_0.gguf",
        "qwen3-asr-0.6b.gguf",
        "qwen3-asr-0.6b-q8_0/qwen3-asr-0.6b.gguf"
      ],
      "id": "qwen3-asr-0.6b-q8_0"
    },
    {
      "files": [
        "Qwen3-ASR-1.7B",
        "qwen3-asr-1.7b-q8_0/Qwen3-ASR-1.7B",
        "Qwen3-ASR-1.7B.gguf",
        "qwen3-asr-1.7b-q8_0/Qwen3-ASR-1.7B.gguf",
        "ggml-qwen3-asr-1.7b-q8_0.bin",
        "qwen3-asr-1.7b-q8_0/ggml-qwen3-asr-1.7b-q8_0.bin",
        "qwen3-asr-1.7b-q8_0.gguf",
        "qwen3-asr-1.7b-q8_0/qwen3-asr-1.7b-q8_0.gguf",
        "qwen3-asr-1.7b.gguf",
        "qwen3-asr-1.7b-q8_0/qwen3-asr-1.7b.gguf"
      ],
      "id": "qwen3-asr-1.7b-q8_0"
    },
    {
      "files": [
        "cohere-transcribe-q8_0.gguf",
        "cohere-transcribe-q8_0/cohere-transcribe-q8_0.gguf",
        "cohere-transcribe.gguf",
        "cohere-transcribe-q8_0/cohere-transcribe.gguf"
      ],
      "id": "cohere-transcribe-q8_0"
    }
  ]
} as const;
