// A two-hour interview's transcript for the editor's benchmark: a silent two-hour audio file in a
// workspace folder, and, in the workspace's database, the rows a transcription of it leaves (one
// media file, one transcript, three speakers, 1,500 segments of 20,000 timed words).
import { join } from 'node:path';
import { realpathSync } from 'node:fs';
import { run } from '../../tests/testing/app_harness.mjs';

export const SEGMENTS = 1500;
export const WORDS = 20000;
export const DURATION_S = 7200;

const VOCABULARY = ('so the interview starts with a question about how the project began and why the team chose ' +
  'this city for the first season of recording we talked to editors producers and the people who keep the archive').split(' ');

export function makeLongAudio(folder) {
  const path = join(folder, 'interview.m4a');
  run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'anullsrc=r=8000:cl=mono', '-t', String(DURATION_S),
    '-c:a', 'aac', '-b:a', '8k', path]);
  return realpathSync(path);
}

// The segments as the transcript store keeps them: words of 300 ms with 40 ms between them, a
// silence after every segment (now and then longer than the pause threshold). Fewer words keep the
// two-hour span and the words per segment.
export function longSegments(wordCount = WORDS) {
  const segmentCount = Math.round((SEGMENTS * wordCount) / WORDS);
  const segments = [];
  let wordId = 0;
  const slot = (DURATION_S * 1000) / segmentCount;
  for (let s = 0; s < segmentCount; s++) {
    const count = Math.floor(((s + 1) * wordCount) / segmentCount) - Math.floor((s * wordCount) / segmentCount);
    const start = Math.round(s * slot);
    const words = [];
    for (let w = 0; w < count; w++) {
      const text = VOCABULARY[(s * 7 + w * 3) % VOCABULARY.length];
      const startMs = start + w * 340;
      words.push({ id: wordId++, word: w === count - 1 ? `${text}.` : `${text} `, startMs, endMs: startMs + 300, confidence: 0.9 });
    }
    segments.push({ index: s, speaker: s % 3, startMs: start, endMs: words[words.length - 1].endMs, words });
  }
  return segments;
}

export function storeLongTranscript(folder, workspaceId, mediaPath, wordCount = WORDS) {
  const code = `import sqlite3,sys,json
c=sqlite3.connect(sys.argv[1])
ws,path,segments=json.loads(sys.stdin.read())
mid=c.execute("INSERT INTO media_files (project_space_id, file_path, file_name, media_type, duration_ms, import_source) VALUES (?, ?, 'interview.m4a', 'audio', 7200000, 'workspace_index')",(ws,path)).lastrowid
c.execute("INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (?, 'relative_path', 'interview.m4a')",(mid,))
speakers=[c.execute("INSERT INTO speakers (project_space_id, display_name) VALUES (?, ?)",(ws,n)).lastrowid for n in ('Host','Guest','Producer')]
text=' '.join(''.join(w['word'] for w in s['words']) for s in segments)
tid=c.execute("INSERT INTO transcripts (project_space_id, media_file_id, language, status, plain_text) VALUES (?, ?, 'en', 'completed', ?)",(ws,mid,text)).lastrowid
for s in segments:
  words=[{'id':w['id'],'word':w['word'],'startMs':w['startMs'],'endMs':w['endMs'],'confidence':w['confidence']} for w in s['words']]
  c.execute("INSERT INTO transcript_segments (transcript_id, speaker_id, segment_index, start_ms, end_ms, text, words_json) VALUES (?, ?, ?, ?, ?, ?, ?)",
    (tid,speakers[s['speaker']],s['index'],s['startMs'],s['endMs'],''.join(w['word'] for w in s['words']),json.dumps(words,separators=(',',':'))))
c.commit()`;
  run('python3', ['-c', code, join(folder, '.tamrix', 'db.sqlite')], JSON.stringify([workspaceId, mediaPath, longSegments(wordCount)]));
}
