// The editor's whole flow through the assembled program over the real IPC path: a workspace on a
// folder holding an espeak-ng video of two voices, the file indexed, transcribed on command (the tiny
// recognition model forced to known words, see flow/flow_app.cpp), speakers recognised, a word and a
// gap marked deleted, a segment split and merged again, the subtitles searched, smart removal run,
// then a local transcription task paused,
// resumed, and carried across a restart of the program in the middle of its run, and at last the cut
// exported without the deleted word and gap. Every answer is checked as a value.
//
// The program is flow_app, the application built with the speech-worker tests' hooks: its worker
// says "the quick brown fox" for every block and is held under way while the hold file exists.
//
//   node transcription_flow_e2e_test.mjs <flow_app executable> <npm node_modules>
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, makeTalk, run, startApp } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);
const TASK_LIMIT_MS = 240000;
const FORCED = 'the quick brown fox';

// What indexing leaves (no indexing command is built yet): the media file's row with its relative
// path, its derived 16 kHz mono WAV, and its voice activity.
function indexTalk(folder, workspaceId, talk) {
  const code = `import sqlite3,sys,json,subprocess,os
c=sqlite3.connect(sys.argv[1])
ws,path,spans,folder=json.loads(sys.argv[2])
cur=c.execute("INSERT INTO media_files (project_space_id, file_path, file_name, media_type, import_source) VALUES (?, ?, 'talk.mp4', 'video', 'workspace_index')",(ws,path))
vid=cur.lastrowid
audio=os.path.join(folder,'.tamrix','indexes','audio','%d-talk.wav'%vid)
os.makedirs(os.path.dirname(audio),exist_ok=True)
subprocess.run(['ffmpeg','-nostdin','-loglevel','error','-y','-i',path,'-ar','16000','-ac','1',audio],check=True)
for k,v in (('relative_path','talk.mp4'),('derived_audio_path',audio)):
  c.execute("INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (?, ?, ?)",(vid,k,v))
for i,(s,e) in enumerate(spans):
  c.execute("INSERT INTO vads (video_id, segment_index, start_time, end_time) VALUES (?, ?, ?, ?)",(vid,i,s,e))
c.commit()`;
  run('python3', ['-c', code, join(folder, '.tamrix', 'db.sqlite'), JSON.stringify([workspaceId, talk.path, talk.spans, realpathSync(folder)])]);
}

const labels = (record) => record.segments.map((s) => `${s.speakerName}:${s.text}`);
const sameLabels = (record) => JSON.stringify(labels(record)) === JSON.stringify([`speaker-1:${FORCED}`, `speaker-2:${FORCED}`]);

let app;
let client;
const connect = async () => {
  client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
};
// The answer's value when it succeeded; a failed assertion otherwise.
const call = async (name, args, what, good = () => true) => {
  const answer = await client.invoke(name, args);
  const fine = answer !== null && answer.ok && good(answer.value);
  assert.ok(fine, `${name}: ${what}${fine ? '' : ` (got ${JSON.stringify(answer)})`}`);
  return answer.value;
};
const taskStatus = async (taskId) => {
  const list = await client.invoke('list_task_executions', {});
  const row = list && list.ok ? list.value.find((t) => t.id === taskId) : undefined;
  return row ? row.status : undefined;
};
const waitStatus = async (taskId, wanted) => {
  const started = Date.now();
  for (;;) {
    const status = await taskStatus(taskId);
    if (status === wanted) return status;
    if (Date.now() - started > TASK_LIMIT_MS || ['completed', 'failed', 'aborted'].includes(status)) return status;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};

after(async () => {
  if (client) client.close();
  if (app) await app.stop();
});

test('a video is transcribed, edited, re-transcribed by a task across a restart and exported without its deleted parts', async () => {
  // The program's environment: the tiny models, the alignment oracle, the forced words and the hold file.
  const scratch = join(realpathSync(process.env.TMPDIR || '/tmp'), `tamrix-flow-${process.pid}`);
  mkdirSync(scratch, { recursive: true });
  const models = join(scratch, 'models');
  run(exe, ['write-models', models]);
  const hold = join(scratch, 'hold');
  Object.assign(process.env, { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: FORCED,
    TAMRIX_TEST_WORKER_HOLD: hold });
  app = await startApp(exe);
  await connect();
  const folder = join(app.root, 'home', 'Footage');
  mkdirSync(folder, { recursive: true });
  const talk = makeTalk(scratch, folder);

  const created = await call('create_workspace', { name: 'Interview', parentPath: folder }, 'a workspace on the folder',
    (v) => v.workspace.name === 'Interview');
  const workspaceId = created.workspace.id;
  const media = { workspaceId, mediaFilePath: talk.path };
  // Reading the transcript opens (and creates) the workspace's database, which indexing then fills.
  await call('get_media_transcript', media, 'nothing before the transcription', (v) => v === null);
  indexTalk(folder, workspaceId, talk);
  await call('set_config_value', { key: 'settings.local_transcription',
    value: { language: 'en', recognizeEmotions: false, recognizeAudioEvents: false } }, 'English, no audio analysis', (v) => v === null);

  // Transcribe on command: two segments of the forced words, each voice a speaker of its own.
  const transcribed = await call('transcribe_media_file', media, 'two segments, two speakers',
    (v) => sameLabels(v) && v.language === 'en' && v.segments.every((s) => s.words.length === 4));
  assert.ok(transcribed.segments[0].endMs <= transcribed.segments[1].startMs, 'the segments follow the voices in order');
  const idsOf = (record) => JSON.stringify(record.segments.map((s) => s.id).sort((a, b) => a - b));
  const found = (hits) => JSON.stringify(hits.map((h) => h.segmentId).sort((a, b) => a - b));
  await call('search_subtitle_segments_by_embedding', { ...media, query: 'quick brown fox', limit: 5 },
    'the transcription stored a vector for each segment', (v) => found(v) === idsOf(transcribed));
  const context = await call('get_transcript_speaker_recognition_context', media, 'recognition reads the derived audio',
    (v) => v.audioPath.endsWith('-talk.wav'));
  const recognized = await call('recognize_transcript_speakers', { ...media, audioPath: context.audioPath, segments: transcribed.segments },
    'recognition again keeps the two speakers', sameLabels);
  const loaded = await call('get_media_transcript', media, 'the stored record is the answer',
    (v) => v.transcriptId === recognized.transcriptId && sameLabels(v));

  // Split the first segment after "quick" and merge the halves again.
  const first = loaded.segments[0];
  const split = await call('split_transcript_segment_at_word', { ...media, wordId: first.words[1].id }, 'three segments after the split',
    (v) => JSON.stringify(v.segments.map((s) => s.text)) === JSON.stringify(['the quick', 'brown fox', FORCED]));
  const merged = await call('merge_transcript_segments', { ...media, leftSegmentId: split.segments[0].id, rightSegmentId: split.segments[1].id },
    'two segments after the merge', (v) => JSON.stringify(v.segments.map((s) => s.text)) === JSON.stringify([FORCED, FORCED]));

  // Mark "quick" and the silence between the voices deleted.
  const [left, right] = merged.segments;
  await call('mark_transcript_text_ranges_deleted', { ...media, ranges: [{ segmentId: left.id, startOffset: 4, endOffset: 9, text: 'quick' }] },
    'the word is marked deleted', (v) => v.segments[0].deletedRanges.length === 1 && v.segments[0].deletedRanges[0].text === 'quick');
  await call('mark_transcript_gaps_deleted', { ...media, gapKeys: [`${left.id}-${right.id}`] }, 'the gap is marked deleted');
  await call('get_transcript_deleted_gap_keys', media, 'the gap key is stored',
    (v) => JSON.stringify(v) === JSON.stringify([`${left.id}-${right.id}`]));

  // Smart removal: the first voice's sentence is a retake of the second's, so the rest of it goes
  // (the later take stays); the deleted gap stays deleted.
  const marksOf = (segment) => JSON.stringify(segment.deletedRanges.map((r) => [r.text, r.removalType]));
  const retake = JSON.stringify([['the ', 'duplicate'], ['quick', 'manual'], [' brown fox', 'duplicate']]);
  await call('smart_remove_transcript_words', media, 'the earlier take is marked as a repeat',
    (v) => JSON.stringify(v.deletedTextRanges) === JSON.stringify([{ segmentId: left.id, startOffset: 0, endOffset: 4, text: 'the ' },
      { segmentId: left.id, startOffset: 9, endOffset: 19, text: ' brown fox' }]) &&
      JSON.stringify(v.persistedDeletedGapKeys) === JSON.stringify([`${left.id}-${right.id}`]) &&
      marksOf(v.record.segments[0]) === retake && v.record.segments[1].deletedRanges.length === 0);

  // A local transcription task, held under way by the worker: paused, resumed, then carried across a restart.
  writeFileSync(hold, 'held');
  const taskId = await call('enqueue_local_transcription_task', { ...media, replaceExisting: false, runPostTranscriptionAudioAnalysis: false },
    'the task is queued', (v) => /^[1-9][0-9]*$/.test(v));
  assert.ok(await waitStatus(taskId, 'running') === 'running', 'the task runs');
  await call('pause_task_execution', { taskId }, 'pause is accepted', (v) => v === null);
  assert.ok(await waitStatus(taskId, 'paused') === 'paused', 'the task is paused');
  await call('resume_task_execution', { taskId }, 'resume is accepted', (v) => v === null);
  assert.ok(await waitStatus(taskId, 'running') === 'running', 'the resumed task runs again');

  client.close();
  await app.kill('SIGKILL');
  await app.launch();
  await connect();
  assert.ok(await waitStatus(taskId, 'running') === 'running', 'after the restart the interrupted task runs again');
  rmSync(hold);
  assert.ok(await waitStatus(taskId, 'completed') === 'completed', 'the task completes after the restart');

  // The task's transcription replaced the segments; the speakers and the user's marks carried over.
  const after = await call('get_media_transcript', media, 'the task stored a newer transcript with the same speakers', sameLabels);
  assert.ok(marksOf(after.segments[0]) === retake && after.segments[1].deletedRanges.length === 0,
    `the deleted word and the repeat survive the new transcription (got ${marksOf(after.segments[0])})`);
  await call('get_transcript_deleted_gap_keys', media, 'the deleted gap moved onto the new segments',
    (v) => JSON.stringify(v) === JSON.stringify([`${after.segments[0].id}-${after.segments[1].id}`]));

  await call('search_subtitle_segments_by_embedding', { ...media, query: 'quick brown fox', limit: 5 },
    'the task stored the vectors of its segments', (v) => found(v) === idsOf(after));

  // Export the cut: the deleted word and the deleted gap leave the video.
  const word = after.segments[0].words.find((w) => w.word.trim() === 'quick');
  const cuts = [[word.startMs, word.endMs], [after.segments[0].endMs, after.segments[1].startMs]];
  const output = join(scratch, 'cut.mp4');
  await call('export_media', { request: { mediaFilePath: talk.path, outputFilePath: output, mode: 'delete',
    segments: cuts.map(([s, e]) => ({ start: String(s / 1000), end: String(e / 1000) })), resolution: null, bitrate: null, format: 'mp4' } },
  'the cut is exported', (v) => v.outputFilePath === output);
  const seconds = (file) => Number(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]));
  const removed = cuts.reduce((sum, [s, e]) => sum + (e - s) / 1000, 0);
  const expected = seconds(talk.path) - removed;
  assert.ok(Math.abs(seconds(output) - expected) < 0.25, `the export is ${expected.toFixed(2)} s long (got ${seconds(output)})`);
  rmSync(scratch, { recursive: true, force: true });
});
