import { describe, expect, it } from 'vitest';
import { translate, type Language } from '../i18n/language';
import { channelsText, metadataKeyName, metadataValue } from './metadataText';

const t = (language: Language) => (key: Parameters<typeof translate>[1], args?: Parameters<typeof translate>[2]) => translate(language, key, args);

// Every key the indexing pipeline, the probe and the lightweight pass store for a file.
const STORED_KEYS = [
  'file_name',
  'relative_path',
  'directory',
  'file_size_bytes',
  'file_modified_at',
  'file_extension',
  'media_type',
  'mime_type',
  'duration_ms',
  'bitrate_kbps',
  'video_codec',
  'audio_codec',
  'width',
  'height',
  'rotation',
  'frame_rate',
  'audio_sample_rate',
  'audio_channels',
  'capture_created_at',
  'container_brand',
  'color_primaries',
  'color_transfer',
  'color_matrix',
  'derived_audio_path',
  'peaks_json_path',
  'index_status',
  'index_mode',
  'audio_index_status',
  'vad_index_status',
  'vad_segment_count',
  'sound_event_count',
  'emotion_vad_count',
];

describe('metadata names', () => {
  it('names every stored key in both languages, the Chinese one without English words', () => {
    for (const key of STORED_KEYS) {
      expect(metadataKeyName(t('en'), key), key).not.toBeNull();
      // Units and format names stay as they are written in Chinese too.
      expect((metadataKeyName(t('zh'), key) ?? '').replace(/WAV|MIME|kHz|kbit/g, ''), key).not.toMatch(/[A-Za-z]{3,}/);
    }
  });

  it('leaves a key it has no name for as the key', () => {
    expect(metadataKeyName(t('en'), 'lens_model')).toBeNull();
  });

  it.each([
    ['C', '1 channel, mono', '1 个声道，单声道'],
    ['1', '1 channel, mono', '1 个声道，单声道'],
    ['L R', '2 channels, stereo', '2 个声道，立体声'],
    ['2', '2 channels', '2 个声道'],
    ['L R C LFE Ls Rs', '6 channels, 5.1 surround', '6 个声道，5.1 环绕声'],
    ['L R C', '3 channels', '3 个声道'],
  ])('reads the channel layout %j', (stored, english, chinese) => {
    expect(channelsText(t('en'), stored)).toBe(english);
    expect(channelsText(t('zh'), stored)).toBe(chinese);
    expect(metadataValue(t('en'), 'en', 'audio_channels', stored)).toEqual({ text: english, title: stored });
  });

  it('keeps a layout it cannot read as stored', () => {
    expect(channelsText(t('en'), '5.1(side)')).toBeNull();
    expect(metadataValue(t('en'), 'en', 'audio_channels', '5.1(side)')).toEqual({ text: '5.1(side)' });
  });

  it('writes the media type in the interface language', () => {
    expect(metadataValue(t('zh'), 'zh', 'media_type', 'video').text).toBe('视频');
  });
});
