// Every command of the command table, called through the real program (see commands_e2e_test.mjs).
//
// To add or change a command: give it one row here, in the order it should run.
//   [name, args, expect]
//   name    the command's name as the table binds it
//   args    the arguments object the page would send, or a function (ctx) => object for values that
//           depend on the run: ctx.root (the private temp folder), ctx.folder (a folder for a
//           workspace), ctx.answers[name] (the answer of an earlier row)
//   expect  ok(), ok((value, ctx) => true-if-right), fails(/pattern/) or fails((error) => ...),
//           either(/pattern/) for an answer that may fail only with that text on this machine (no
//           notification daemon, no X11 grab), or `unavailable` for a command still without a body
//           ("Command <name> is not available in this build yet"). When the body lands, replace
//           `unavailable` with what it must answer.
// The runner fails when the table and the command table disagree (a row missing or extra), when an
// answer names state that is not registered, or when a call gets no answer.

import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sqlite, waitFor } from '../testing/app_harness.mjs';

export const unavailable = { unavailable: true };
export const ok = (check = () => true) => ({ ok: true, check });
export const fails = (pattern) => ({ ok: false, check: typeof pattern === 'function' ? pattern : (e) => pattern.test(String(e)) });
export const either = (pattern) => ({ either: true, check: (e) => pattern.test(String(e)) });

const isText = (v) => typeof v === 'string';
const isTaskId = (v) => isText(v) && /^[1-9][0-9]*$/.test(v);
const wsId = (ctx) => ctx.answers.create_workspace.workspace.id;

// Runs SQL on the workspace's database, as indexing would leave it, without the cost of indexing a
// real file for every row; the statement's parameters follow it.
const workspaceSql = (ctx, sql, ...params) => { sqlite(join(ctx.folder, '.tamrix', 'db.sqlite'), sql, ...params); };
// The same on the workspace's vector database; a query's single value comes back as text.
const vectorSql = (ctx, sql, ...params) => {
  const [row] = sqlite(join(ctx.folder, '.tamrix', 'vec.sqlite'), sql, ...params);
  return row ? String(row[0]) : '';
};
const indexClip = (ctx) => {
  workspaceSql(ctx, 'INSERT OR IGNORE INTO project_spaces (id, name, local_path) VALUES (?, ?, ?)', wsId(ctx), 'Day one', ctx.folder);
  workspaceSql(ctx, "INSERT OR IGNORE INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (?, 'clip.mp4', 'clip.mp4', 'video')", wsId(ctx));
};
const SOUND_MODEL_MISSING = 'Sound-event recognition model was not found. Download ced-base.onnx first.';

const run = (program, args) => {
  const done = spawnSync(program, args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${program} failed: ${done.stderr}`);
  return done.stdout;
};

// talk.wav in the workspace: one sentence each of two clearly different voices, and its transcription
// (two segments, no speakers) stored the way a finished local transcription leaves it.
function seedTalk(ctx) {
  const lines = [['en-us+Annie', 'Editors cut the interview into short clips for the news.'],
    ['en-us+Andy', 'The quick brown fox jumps over the lazy dog by the river.']];
  const parts = lines.map(([voice, text], i) => {
    const file = join(ctx.root, `voice${i}.wav`);
    run('espeak-ng', ['-v', voice, '-w', file, text]);
    return { file, text, seconds: Number(run('soxi', ['-D', file])) };
  });
  const path = realpathSync(ctx.folder) + '/talk.wav';
  run('sox', ['-R', ...parts.map((p) => p.file), '-r', '16000', '-c', '1', '-b', '16', path]);
  let at = 0;
  const segments = parts.map((p) => {
    const segment = { speakerId: null, start: at, end: at + p.seconds, text: p.text, words: null };
    at += p.seconds;
    return segment;
  });
  const document = { processingTimeSec: 0, segments, vadSegments: [], speakers: [], srt: '', lastUpdated: '' };
  const quote = (t) => `'${t.replaceAll("'", "''")}'`;
  const rows = segments.map((s, i) => `((SELECT MAX(id) FROM transcripts), ${i}, ${Math.round(s.start * 1000)}, ${Math.round(s.end * 1000)}, ${quote(s.text)})`);
  const db = join(ctx.folder, '.tamrix', 'db.sqlite');
  run('sqlite3', ['-cmd', '.timeout 5000', db, `INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (${wsId(ctx)}, ${quote(path)}, 'talk.wav', 'audio');
    INSERT INTO transcripts (project_space_id, media_file_id, status, raw_result_json) VALUES (${wsId(ctx)}, last_insert_rowid(), 'completed', ${quote(JSON.stringify(document))});
    INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text) VALUES ${rows.join(', ')};`]);
  const ids = run('sqlite3', ['-cmd', '.timeout 5000', db, 'SELECT id FROM transcript_segments WHERE transcript_id = (SELECT MAX(id) FROM transcripts) ORDER BY segment_index']).trim().split('\n').map(Number);
  ctx.talk = { path, segmentIds: ids };
  return path;
}

export const cases = [
  // Start-up and the selector.
  ['greet', { name: 'Ada' }, ok((v) => isText(v) && v.includes('Ada'))],
  ['get_app_version', {}, ok((v) => v === '2.7.2')],
  ['take_pending_auth_callback_url', {}, ok((v) => v === null)],
  ['get_public_env', {}, ok((v) => typeof v === 'object' && v !== null)],
  ['get_public_env_value', { key: 'PUBLIC_NO_SUCH_KEY' }, ok((v) => v === null)],
  ['list_workspaces', {}, ok((v) => Array.isArray(v) && v.length === 0)],
  ['create_workspace', (ctx) => ({ name: 'Interview', parentPath: ctx.folder }),
    ok((v) => v.workspace.name === 'Interview' && v.openedExisting === false)],
  ['activate_workspace', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id }),
    ok((v) => v.name === 'Interview')],
  ['rename_workspace', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, nextName: 'Day one' }),
    ok((v) => v.name === 'Day one')],
  ['show_workspace_selector', {}, ok((v) => v === null)],
  ['complete_workspace_selection', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, openFirstMedia: false }),
    ok((v) => v === null)],
  ['open_workspace', (ctx) => ({ localPath: ctx.folder }), ok((v, ctx) => v.id === ctx.answers.create_workspace.workspace.id)],
  ['list_workspace_tree', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id }),
    ok((v) => v.rootName === 'Footage' && Array.isArray(v.nodes) && v.nodes.length === 0)],
  ['search_workspace_tree', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, query: ' clip ' }),
    ok((v) => v.query === 'clip' && v.matchCount === 0)],
  ['rename_workspace_tree_entry', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: 'clip.mp4', nextName: 'take.mp4' }),
    fails(/^Failed to resolve workspace entry .*\/clip\.mp4: No such file or directory$/)],
  ['delete_workspace_tree_entry', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: '../x.mp4' }),
    fails(/^Workspace relative path contains invalid segments$/)],
  ['move_workspace_tree_entry', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, sourceRelativePath: ' / ', targetDirectoryRelativePath: '', targetName: null }),
    fails(/^Workspace relative path cannot be empty$/)],
  ['open_workspace_in_file_manager', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: '' }),
    fails(/^Workspace relative path cannot be empty$/)],
  ['get_workspace_media_vad_ranges', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: 'clip.mp4' }),
    ok()],
  ['list_workspace_emotion_clips', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: 'clip.mp4' }),
    ok()],
  // No file is indexed yet, so there is no waveform to answer.
  ['get_workspace_media_waveform', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, relativePath: 'clip.mp4' }),
    ok((v) => v === null)],
  // Probed, not looked up in the index: a two-second tone made in the workspace folder.
  ['get_workspace_media_duration_seconds', (ctx) => {
    const path = join(ctx.folder, 'tone.wav');
    const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', path]);
    if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
    return { workspaceId: wsId(ctx), mediaFilePath: path };
  }, ok((v) => Math.abs(v - 2) < 0.05)],
  // Indexing: sound files only, so the directory watcher queues nothing of its own (tone.wav is left
  // to the transcript rows below). Two seconds of silence through the full pipeline (no voice
  // activity, so no speech analysis runs), and a tone prepared lightweight.
  ['create_workspace_file_index', (ctx) => {
    const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'anullsrc=r=16000:cl=mono', '-t', '2', join(ctx.folder, 'quiet.wav')]);
    if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
    return { workspaceId: wsId(ctx), relativePath: 'quiet.wav' };
  }, ok(async (v, ctx) => {
    if (!(v.indexedCount === 1 && v.createdCount === 1 && v.failedCount === 0 && v.items[0].relativePath === 'quiet.wav' && v.items[0].mediaType === 'audio')) return false;
    await waitFor(() => ctx.events.some((e) => e.event === 'workspace-index-progress' && e.payload.phase === 'completed' &&
      e.payload.currentFilePath === 'quiet.wav' && e.payload.progressPercent === 100), 30000, 'the file index progress');
    return true;
  })],
  ['create_workspace_lightweight_indexes', (ctx) => {
    const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=1', join(ctx.folder, 'room.wav')]);
    if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
    return { workspaceId: wsId(ctx), relativePaths: ['room.wav', '../escape.wav'] };
  }, ok((v) => v.discoveredCount === 2 && v.indexedCount === 1 && v.items[0].relativePath === 'room.wav' && v.items[0].derivedAudioPath === null &&
      v.failedCount === 1 && v.failures[0].filePath.endsWith('/Footage/../escape.wav') && /escape\.wav/.test(v.failures[0].message))],
  // The batch indexes videos only: every sound file is passed over.
  ['create_workspace_indexes', (ctx) => ({ workspaceId: wsId(ctx) }),
    ok((v, ctx) => v.workspaceId === wsId(ctx) && v.discoveredCount === 0 && v.indexedCount === 0 && v.failures.length === 0)],
  ['list_indexed_workspace_media_paths', (ctx) => ({ workspaceId: wsId(ctx) }),
    ok((v) => JSON.stringify(v) === '["quiet.wav","room.wav"]')],
  ['get_workspace_media_index_asset', (ctx) => ({ workspaceId: wsId(ctx), relativePath: 'room.wav' }),
    ok((v) => v.relativePath === 'room.wav' && v.mediaType === 'audio' && v.metadata.index_status === 'lightweight_completed' &&
      v.metadata.index_mode === 'lightweight' && existsSync(v.peaksJsonPath))],
  // A video that the index calls heavy (3840 wide) plays from a proxy made on the spot; its progress
  // reaches the page from "started" 0 to "completed" 100.
  ['get_workspace_video_playback_path', (ctx) => {
    const clip = join(ctx.folder, 'heavy.mov');
    const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-c:v', 'mpeg4', '-shortest', clip]);
    if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
    const indexed = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'),
      `INSERT INTO media_files (project_space_id, file_path, file_name, media_type, duration_ms) VALUES (${wsId(ctx)}, 'heavy.mov', 'heavy.mov', 'video', 2000);` +
      "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (last_insert_rowid(), 'width', '3840');"]);
    if (indexed.status !== 0) throw new Error(`sqlite3 failed: ${indexed.stderr}`);
    return { workspaceId: wsId(ctx), relativePath: 'heavy.mov' };
  }, ok((v, ctx) => {
    const seen = ctx.events.filter((e) => e.event === 'workspace-proxy-video-progress').map((e) => e.payload);
    return v === join(ctx.folder, '.tamrix', 'proxy', 'v2', 'heavy.mov.mp4') && seen.length >= 4 &&
      seen.every((p) => p.workspaceId === wsId(ctx) && p.relativePath === 'heavy.mov') &&
      seen[0].phase === 'started' && seen.at(-1).phase === 'completed' && seen.at(-1).progressPercent === 100;
  })],
  // The player of the main window, on the headless front end without video and audio output.
  ['init_av_player', { windowLabel: 'main' }, ok((v) => v === null)],
  ['set_av_player_margin_ratio', { windowLabel: 'main', ratio: { left: null, right: 0.25 } }, ok((v) => v === null)],
  ['load_av_player_media', (ctx) => ({ windowLabel: 'main', filePath: ctx.answers.get_workspace_video_playback_path }),
    ok((v) => v === null)],
  // Loading goes on inside the engine; a seek that arrives before the file is open is refused by it.
  ['seek_av_player', { windowLabel: 'main', seconds: 0.5 }, either(/^Video player operation failed: libmpv error -12$/)],
  ['set_av_player_volume', { windowLabel: 'main', volume: 0.5 }, ok((v) => v === null)],
  ['set_av_player_rate', { windowLabel: 'main', rate: 10 }, ok((v) => v === null)],
  ['set_av_player_playing', { windowLabel: 'main', playing: false }, ok((v) => v === null)],
  ['get_av_player_state', { windowLabel: 'main' },
    ok((v) => v.volume === 0.5 && v.playbackRate === 4 && v.isPlaying === false && typeof v.durationSeconds === 'number')],
  ['destroy_av_player', { windowLabel: 'main' }, ok((v) => v === null)],
  ['mark_transcript_gaps_deleted', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, mediaFilePath: 'clip.mp4', gapKeys: ['0-1'] }),
    fails(/^Failed to resolve media file path/)],
  ['unmark_transcript_gaps_deleted', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, mediaFilePath: 'clip.mp4', gapKeys: ['0-1'] }),
    fails(/^Failed to resolve media file path/)],
  ['update_transcript_timeline_region_times', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id, mediaFilePath: 'clip.mp4', regions: [] }),
    fails(/^Failed to resolve media file path/)],

  // Transcripts: a stored transcript of the tone (two segments with words) is written into the
  // workspace database as a save leaves it, then read, split, merged, assigned speakers and marked.
  ['get_media_transcript', (ctx) => {
    const media = realpathSync(join(ctx.folder, 'tone.wav'));
    const words = (list) => `'${JSON.stringify(list.map(([id, word, startMs, endMs]) => ({ id, word, startMs, endMs, confidence: 0.5 })))}'`;
    const sql = `
      INSERT OR IGNORE INTO project_spaces (id, name, local_path) VALUES (${wsId(ctx)}, 'Interview', '${realpathSync(ctx.folder)}');
      INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES (900, ${wsId(ctx)}, '${media}', 'tone.wav', 'audio');
      INSERT INTO transcripts (id, project_space_id, media_file_id, language, status, plain_text, updated_at) VALUES (900, ${wsId(ctx)}, 900, 'en', 'completed', 'Hello world again', 100);
      INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text, words_json) VALUES
        (900, 0, 0, 1000, 'Hello world', ${words([[0, 'Hello', 0, 400], [1, 'world', 400, 1000]])}),
        (900, 1, 1000, 2000, 'again', ${words([[2, 'again', 1000, 2000]])});`;
    const seeded = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'), sql]);
    if (seeded.status !== 0) throw new Error(`sqlite3 failed: ${seeded.stderr}`);
    ctx.media = media;
    return { workspaceId: wsId(ctx), mediaFilePath: media };
  }, ok((v) => v.transcriptId === 900 && v.segments.length === 2 && v.segments[0].words[0].word === 'Hello ')],
  ['split_transcript_segment_at_word', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media, wordId: 0 }),
    ok((v) => v.segments.map((s) => `${s.segmentIndex}:${s.text}`).join('|') === '0:Hello|1:world|2:again')],
  ['merge_transcript_segments', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    leftSegmentId: ctx.answers.split_transcript_segment_at_word.segments[0].id, rightSegmentId: ctx.answers.split_transcript_segment_at_word.segments[1].id }),
    ok((v) => v.segments.length === 2 && v.segments[0].text === 'Hello world' && v.segments[0].endMs === 1000)],
  ['assign_transcript_segment_speaker', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    segmentId: ctx.answers.merge_transcript_segments.segments[0].id, speakerName: ' Ada ' }),
    ok((v) => v.speakers.length === 1 && v.speakers[0].displayName === 'Ada' && v.segments[1].speakerId === null)],
  ['assign_transcript_speaker_from_segment', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    segmentId: ctx.answers.merge_transcript_segments.segments[1].id, speakerName: 'Bo' }),
    ok((v) => v.segments.map((s) => s.speakerName).join(',') === 'Ada,Bo')],
  ['mark_transcript_text_ranges_deleted', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    ranges: [{ segmentId: ctx.answers.merge_transcript_segments.segments[0].id, startOffset: 6, endOffset: 11, text: 'world' }] }),
    ok((v) => v.segments[0].deletedRanges.length === 1 && v.segments[0].deletedRanges[0].removalType === 'manual')],
  ['unmark_transcript_text_ranges_deleted', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    ranges: [{ segmentId: ctx.answers.merge_transcript_segments.segments[0].id, startOffset: 6, endOffset: 11, text: '' }] }),
    ok((v) => v.segments[0].deletedRanges.length === 0)],
  ['mark_transcript_text_ranges_highlighted', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media,
    ranges: [{ segmentId: ctx.answers.merge_transcript_segments.segments[1].id, startOffset: 0, endOffset: 6, text: 'again!' }] }),
    fails(/^The marked range 0–6 does not lie inside the text of transcript segment \d+ \(5 characters\)$/)],
  ['unmark_transcript_text_ranges_highlighted', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media, ranges: [] }),
    ok((v) => v.segments[1].highlightedRanges.length === 0)],
  ['get_transcript_deleted_gap_keys', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media }),
    ok((v) => Array.isArray(v) && v.length === 0)],
  ['get_transcript_timeline_region_times', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media }),
    ok((v) => Array.isArray(v) && v.length === 0)],
  // Transcription on command reaches the driver (the file is indexed); no recognition model is
  // installed here. The whole road runs in transcription_flow_e2e_test.mjs.
  ['transcribe_media_file', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.media }),
    fails((e) => e === '请先下载转录模型：qwen3-asr-0.6b-q8_0')],

  // Settings, preferences, the vault, recovery and hot words.
  ['load_preferences', {}, ok((v) => typeof v === 'object' && v !== null)],
  ['save_preferences', (ctx) => ({ preferences: ctx.answers.load_preferences }), ok((v) => v === null)],
  ['set_config_value', { key: 'e2e.value', value: { n: 1 } }, ok()],
  ['get_config_value', { key: 'e2e.value' }, ok((v) => JSON.stringify(v) === '{"n":1}')],
  // A stored failure of the program's comes back in the message language of the moment, its value kept.
  ['translate_program_text', { text: '第 7 批纠错失败' }, ok((v) => v === 'Correction batch 7 failed' || v === '第 7 批纠错失败')],
  ['set_sensitive_value', { vaultPassword: 'correct horse', key: 'api', value: 'sekrit' }, ok()],
  ['get_sensitive_value', { vaultPassword: 'correct horse', key: 'api' }, ok((v) => v === 'sekrit')],
  ['delete_sensitive_value', { vaultPassword: 'correct horse', key: 'api' }, ok()],
  ['save_emergency_data', { filename: 'draft.json', data: { text: 'keep me' } }, ok()],
  ['load_emergency_data', { filename: 'draft.json' }, ok((v) => JSON.stringify(v) === '{"text":"keep me"}')],
  ['cleanup_old_recovery_files', {}, ok()],
  ['load_zentik_hotwords', {}, fails(/^Could not find the Zentik hotword file/)],

  // The quick pane and notifications (no notification daemon or X11 grab in the test's session).
  ['get_default_quick_pane_shortcut', {}, ok((v) => v === 'Ctrl+Shift+.')],
  ['show_quick_pane', {}, ok((v) => v === null)],
  ['dismiss_quick_pane', {}, ok((v) => v === null)],
  ['toggle_quick_pane', {}, ok((v) => v === null)],
  ['update_quick_pane_shortcut', { shortcut: null }, either(/^Failed to register shortcut/)],
  ['send_native_notification', { title: 'Export done', body: null }, either(/^Failed to send notification/)],

  // The task queue. Jobs of types without an executor end "failed" with the catalogue's "no task
  // handler" text as soon as the dispatcher starts them. clip.mp4 does not exist: an export of it
  // is refused at once, in the words an export now uses.
  ['enqueue_local_transcription_task', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'clip.mp4'), replaceExisting: false, runPostTranscriptionAudioAnalysis: true }), ok(isTaskId)],
  // The runner's loopback remote service transcribes 0.5..2 s of the tone, whose stored transcript
  // (seeded above) loses the two segments there to the service's one. The vault rows above used a
  // password of their own, so the back end's token entry starts a store of its own.
  ['enqueue_remote_transcription_task', (ctx) => {
    rmSync(join(ctx.root, 'data', 'com.norva.tamrix', 'vault'), { recursive: true, force: true });
    return { workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'tone.wav'), options: { language: 'zh', maxLineLength: 20, hotwordsEnabled: false, recognizeSpeakers: false, startTime: 0.5, endTime: 2 }, authToken: 'e2e-token' };
  }, ok(async (id, ctx) => {
    if (!isTaskId(id)) return false;
    await waitFor(() => ctx.events.some((e) => e.event === 'task-execution-completed' && e.payload.taskId === id), 120000, 'the remote transcription');
    const db = join(ctx.folder, '.tamrix', 'db.sqlite');
    const texts = run('sqlite3', ['-cmd', '.timeout 5000', db, 'SELECT text || \'@\' || start_ms FROM transcript_segments WHERE transcript_id = 900 ORDER BY segment_index']).trim();
    const engine = run('sqlite3', ['-cmd', '.timeout 5000', db, 'SELECT engine_name FROM transcripts WHERE id = 900']).trim();
    const paths = ctx.remote.map((r) => r.path.split('?')[0]);
    const start = ctx.remote.find((r) => r.path === '/api/task/start_v2');
    const upload = ctx.remote.find((r) => r.path.startsWith('/upload'));
    return texts === '远程识别的句子@500' && engine === 'qwen-audio-3.1-asr' && start.authorization === 'Bearer e2e-token' &&
      upload.authorization === null && upload.bytes > 1000 &&
      ['/api/task/start_v2', '/api/upload_url/v1', '/upload', '/api/transcribe/v12'].every((p) => paths.includes(p));
  })],
  ['enqueue_speaker_recognition_task', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'clip.mp4') }), ok(isTaskId)],
  // The token goes to the sensitive store, which the vault rows above created under another password.
  ['enqueue_ai_duplicate_detection_task', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'clip.mp4'), authToken: 'e2e-token', customRules: ' keep the last take ' }), either(/cannot be decrypted with this key/)],
  ['enqueue_ai_highlight_detection_task', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'clip.mp4'), authToken: 'e2e-token', customHighlightRules: '' }), either(/cannot be decrypted with this key/)],
  // The whole workspace holds no video, so the execution completes at once.
  ['enqueue_workspace_index_task', (ctx) => ({ workspaceId: wsId(ctx), lightweight: false }), ok(async (id, ctx) => {
    if (!isTaskId(id)) return false;
    await waitFor(() => ctx.events.some((e) => e.event === 'task-execution-completed' && e.payload.taskId === id), 120000, 'the workspace index');
    return ctx.events.some((e) => e.event === 'task-execution-completed' && e.payload.taskId === id && e.payload.taskType === 'workspace_index');
  })],
  // Indexed, so the execution gets as far as the sound-event model, which this machine lacks.
  ['enqueue_speaker_emotion_recognition_task', (ctx) => {
    indexClip(ctx);
    return { workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'clip.mp4'), relativePath: 'clip.mp4' };
  }, ok(isTaskId)],
  // A stored event of the clip indexed above comes back; speech never does.
  ['list_workspace_sound_events', (ctx) => {
    for (const [start, id, index, label] of [[0.5, '/m/028ght', 67, 'Applause'], [0, '/m/09x0r', 0, 'Speech']]) {
      workspaceSql(ctx, "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) SELECT id, ?, 2, ?, ?, ?, 0.9 FROM media_files WHERE file_path = 'clip.mp4'", start, id, index, label);
    }
    return { workspaceId: wsId(ctx), relativePath: 'clip.mp4' };
  }, ok((v) => v.length === 1 && v[0].eventId === '/m/028ght' && v[0].label === 'Applause' && v[0].startTime === 0.5 && v[0].endTime === 2 && v[0].eventIndex === 67 && !('videoId' in v[0]))],
  // The clip indexed above is a video without shots yet; listing it also prepares the vector database.
  ['list_workspace_category_videos', (ctx) => ({ workspaceId: wsId(ctx) }),
    ok((v) => v.some((c) => c.relativePath === 'clip.mp4' && c.thumbnailPath === null && Array.isArray(c.categories)))],
  // Two shots as vectorisation stores them; the second's OCR text looks like a leaked prompt.
  ['list_workspace_video_shots', (ctx) => {
    const db = join(ctx.folder, '.tamrix', 'db.sqlite');
    const id = Number(run('sqlite3', ['-cmd', '.timeout 5000', db, `SELECT id FROM media_files WHERE file_path = 'clip.mp4'`]).trim());
    vectorSql(ctx, "INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms, segment_source, summary, ocr_text) VALUES (?, 0, 0, 1000000, 0, 1000, 'scene', 'a red wall', 'EXIT'), (?, 1, 1000000, 2000000, 1000, 2000, 'forced', NULL, '{\"summary\": 1, \"scene\": 2}')", id, id);
    vectorSql(ctx, "INSERT INTO keyframes (video_id, shot_id, sample_position, pts, timestamp_ms, thumbnail_path) SELECT ?, id, 'segment-0-frame-0', 500000, 500, '/frames/a.png' FROM shots WHERE video_id = ? AND shot_index = 0", id, id);
    return { workspaceId: wsId(ctx), relativePath: 'clip.mp4' };
  }, ok((v) => v.length === 2 && v[0].thumbnailPath === '/frames/a.png' && v[0].ocrText === 'EXIT' && v[0].summary === 'a red wall' &&
    !('ocrText' in v[1]) && v[1].segmentSource === 'forced' && v[1].thumbnailPath === null && v[1].isHighlighted === false && Array.isArray(v[1].faceClusterIds))],
  ['mark_workspace_video_shots_highlighted', (ctx) => {
    const [a, b] = ctx.answers.list_workspace_video_shots.map((s) => s.id);
    return { workspaceId: wsId(ctx), relativePath: 'clip.mp4', shotIds: [b, a, b] };
  }, ok((v) => v === 2)],
  // This machine's image model has no text tower, so the query cannot be embedded.
  ['search_workspace_video_shots', (ctx) => ({ workspaceId: wsId(ctx), relativePath: 'clip.mp4', query: ' a red wall ' }),
    fails(/^Failed to embed the shot search query: Failed to index spoken content for video shots: failed to embed text: WeMM text embedding failed: /)],
  ['unmark_workspace_video_shots_highlighted', (ctx) => ({ workspaceId: wsId(ctx), relativePath: 'never-indexed.mp4', shotIds: [1] }),
    fails(/^Index this video before highlighting its shots\.$/)],
  // Highlights of clip.mp4: an AI row, an unselected AI row and a row of another origin; only the
  // first is listed, and only AI rows can be deleted.
  ['list_workspace_video_highlights', (ctx) => {
    const insert = 'INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, title, reason, source, selected) ' +
      "SELECT id, ?, ?, ?, ?, ?, ?, ?, ? FROM media_files WHERE file_path = 'clip.mp4'";
    workspaceSql(ctx, insert, 2.25, 4, 0.65, 'insight', 'A clear point', 'llm_highlight', 'llm', 1);
    workspaceSql(ctx, insert, 5, 6, 0.1, 'other', null, null, 'auto', 0);
    workspaceSql(ctx, insert, 7, 8, 0.9, 'quote', 'picked by hand', null, 'manual', 1);
    return { workspaceId: wsId(ctx), relativePath: 'clip.mp4' };
  }, ok((v) => v.length === 1 && v[0].startMs === 2250 && v[0].endMs === 4000 && v[0].score === 0.65 &&
    v[0].highlightType === 'insight' && v[0].title === 'A clear point' && v[0].source === 'llm' && v[0].visualScore === 0)],
  ['list_workspace_highlight_files', (ctx) => ({ workspaceId: wsId(ctx) }), ok((v, ctx) => {
    const clip = v.filter((f) => f.relativePath === 'clip.mp4');
    return clip.length === 1 && clip[0].fileName === 'clip.mp4' && clip[0].highlights.length === 1 &&
      clip[0].highlights[0].id === ctx.answers.list_workspace_video_highlights[0].id;
  })],
  ['delete_workspace_video_highlights', (ctx) => {
    const id = ctx.answers.list_workspace_video_highlights[0].id;
    const manual = Number(run('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'), "SELECT id FROM highlights WHERE source = 'manual'"]).trim());
    return { workspaceId: wsId(ctx), relativePath: 'clip.mp4', highlightIds: [id, id, manual] };
  }, ok((v, ctx) => v === 1 &&
    run('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'), "SELECT group_concat(source) FROM (SELECT source FROM highlights WHERE video_id = (SELECT id FROM media_files WHERE file_path = 'clip.mp4') ORDER BY source)"]).trim() === 'auto,manual')],
  ['enqueue_shot_visual_understanding_task', (ctx) => ({ workspaceId: wsId(ctx), relativePath: 'clip.mp4', analysisMode: 'light' }), ok(isTaskId)],
  ['enqueue_face_recognition_task', (ctx) => ({ workspaceId: wsId(ctx), relativePath: '  ' }), fails(/^The task parameters are invalid/)],
  ['enqueue_transcript_selection_export_task', (ctx) => ({ workspaceId: wsId(ctx), request: { mediaFilePath: join(ctx.folder, 'clip.mp4'), outputFilePath: join(ctx.root, 'out.mp4'), mode: 'highlight', segments: [{ start: '0', end: '1' }], resolution: null, bitrate: null, format: 'mp4' } }), fails(/^Failed to resolve media file .*\/clip\.mp4: No such file or directory$/)],
  ['enqueue_clip_composition_task', (ctx) => ({ workspaceId: wsId(ctx), request: { mediaFilePath: join(ctx.folder, 'clip.mp4'), outputFilePath: null, mode: 'highlight', segments: [], resolution: null, bitrate: null, format: 'mp4' } }), fails(/^Failed to resolve media file .*\/clip\.mp4: No such file or directory$/)],
  ['enqueue_clip_multiple_export_task', { workspaceId: 424242, request: { mediaFilePath: '/x.mp4', outputDirectory: '/out', fileName: '', mergeShots: false, shots: [{ shotIndex: 0, startMs: 0, endMs: 1000 }] } }, fails(/^Workspace 424242 does not exist or has been archived$/)],
  ['pause_task_execution', (ctx) => ({ taskId: ` ${ctx.answers.enqueue_local_transcription_task} ` }), either(/^Task execution \d+ cannot be paused from failed$/)],
  ['resume_task_execution', (ctx) => ({ taskId: ctx.answers.enqueue_local_transcription_task }), either(/^Task execution \d+ cannot be resumed from failed$/)],
  ['abort_task_execution', (ctx) => ({ taskId: `+${ctx.answers.enqueue_speaker_recognition_task}` }), either(/^Task execution \d+ cannot be aborted from failed$/)],
  ['delete_task_execution', (ctx) => ({ taskId: ctx.answers.enqueue_workspace_index_task }), ok((v) => v === null)],
  ['list_task_executions', {}, ok((v, ctx) => Array.isArray(v) && v.length >= 5 && v.length <= 9 && v.every((t) => isTaskId(t.id) && t.projectSpaceId === wsId(ctx)) && v.every((t) => !String(t.parametersJson).includes('e2e-token')) && !v.some((t) => t.id === ctx.answers.enqueue_workspace_index_task)
    && v.some((t) => t.id === ctx.answers.enqueue_speaker_emotion_recognition_task && t.status === 'failed' && t.errorMessage === SOUND_MODEL_MISSING)
    && v.some((t) => t.id === ctx.answers.enqueue_remote_transcription_task && t.status === 'completed' && t.progress === 1 && JSON.parse(t.parametersJson).authToken === ''))],

  // Export of media, frames and shots, on a two-second video made in the workspace folder.
  ['export_media', (ctx) => {
    const path = join(ctx.folder, 'scene.mp4');
    const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest', path]);
    if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
    return { request: { mediaFilePath: path, outputFilePath: join(ctx.root, 'cut.mp4'), mode: 'delete', segments: [{ start: '0.5', end: '1' }], resolution: null, bitrate: null, format: ' MP4 ' } };
  }, ok((v, ctx) => v.outputFilePath === join(ctx.root, 'cut.mp4') && v.format === 'mp4' && existsSync(v.outputFilePath))],
  ['export_video_frame', (ctx) => ({ request: { mediaFilePath: join(ctx.folder, 'scene.mp4'), outputDirectory: ` ${join(ctx.root, 'frames')} `, timestampSeconds: 1.25 } }),
    ok((v, ctx) => v === join(ctx.root, 'frames', 'scene_00-00-01-250.png') && existsSync(v))],
  ['export_shots', (ctx) => ({ request: { mediaFilePath: join(ctx.folder, 'scene.mp4'), outputDirectory: join(ctx.root, 'shots'), fileName: 'take.mp4', mergeShots: false, shots: [{ shotIndex: 1, startMs: 1000, endMs: 1500 }, { shotIndex: 0, startMs: 0, endMs: 500 }] } }),
    ok((v, ctx) => JSON.stringify(v.outputFilePaths) === JSON.stringify([join(ctx.root, 'shots', 'take_00-00-00-000_00-00-00-500.mp4'), join(ctx.root, 'shots', 'take_00-00-01-000_00-00-01-500.mp4')]) && v.outputFilePaths.every((p) => existsSync(p)))],
  // A timeline of the two-second scene (export_media made it) beside it, named after the media.
  ['export_timeline', (ctx) => ({ request: { mediaFilePath: join(ctx.folder, 'scene.mp4'), outputFilePath: null, timelineName: '  ',
    mode: 'delete', segments: [{ start: '0.5', end: '1' }], format: ' .FCPXML ' } }),
    ok((v, ctx) => v.format === 'fcpxml' && v.outputFilePath === join(realpathSync(ctx.folder), 'scene.fcpxml')
      && /<project name="scene">/.test(readFileSync(v.outputFilePath, 'utf8'))
      && (readFileSync(v.outputFilePath, 'utf8').match(/<asset-clip /g) || []).length === 2)],
  ['reveal_exported_file_in_file_manager', (ctx) => ({ path: join(ctx.root, 'nowhere.mp4') }),
    fails(/^Failed to resolve exported file path .*\/nowhere\.mp4: No such file or directory$/)],

  // Duplicate detection against the runner's loopback supplier, which answers that nothing is to be
  // cut: the stutter is found by the local rules, in UTF-16 units of the segment.
  ['identify_duplicate_segments', (ctx) => ({ request: { customRules: null, manuscript: null, refineRetainedText: null,
    segments: [{ text: '😀我觉得我觉得这个很好。', startMs: 0, endMs: 1000 }], endpoint: `${ctx.llm}/v1/chat/completions`,
    apiKey: 'e2e-key', model: 'e2e-model', authToken: null, taskType: null, useCustomLlmEndpoint: true, thinking: null,
    maxChunkChars: null, chunkOverlap: null, locale: 'en' } }),
    ok((v) => v.chunkCount === 1 && JSON.stringify(v.duplicateSentenceIndexes) === '[0]' &&
      JSON.stringify(v.duplicateTextRanges) === '[{"sentenceIndex":0,"startOffset":2,"endOffset":5,"text":"我觉得"}]')],
  // Agent sessions on a transcribed file whose rows the test writes: the highlight session is read
  // and answered (its answer becomes a highlight row), then a duplicate session's answer is checked
  // and marked; cancelling the consumed highlight session is no failure.
  ['prepare_agent_highlights', (ctx) => {
    const media = join(ctx.folder, 'agent-take.wav');
    writeFileSync(media, 'RIFF');
    const db = join(ctx.folder, '.tamrix', 'db.sqlite');
    const made = spawnSync('sqlite3', ['-cmd', '.timeout 5000', db,
      `INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (${wsId(ctx)}, '${media}', 'agent-take.wav', 'audio');` +
      `INSERT INTO transcripts (project_space_id, media_file_id, status) VALUES (${wsId(ctx)}, last_insert_rowid(), 'completed');` +
      "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text) VALUES (last_insert_rowid(), 0, 0, 1500, '我觉得我觉得这个很好');" +
      'SELECT id FROM transcript_segments WHERE segment_index = 0 ORDER BY id DESC LIMIT 1;']);
    if (made.status !== 0) throw new Error(`sqlite3 failed: ${made.stderr}`);
    ctx.agentSegmentId = Number(String(made.stdout).trim());
    return { workspaceId: wsId(ctx), mediaFilePath: media, customHighlightRules: ' short ' };
  }, ok((v) => isText(v) && v.includes('/.tamrix/agent_bridge/') && JSON.parse(readFileSync(v, 'utf8')).custom_highlight_rules === 'short')],
  ['read_agent_highlights', (ctx) => ({ filePath: ctx.answers.prepare_agent_highlights }),
    ok((v) => JSON.parse(v).highlight_result === null && JSON.parse(v).eligible_segments.length === 1)],
  // The agent's answer names the one segment: it becomes the video's one AI highlight row.
  ['apply_agent_highlights', (ctx) => {
    const doc = JSON.parse(readFileSync(ctx.answers.prepare_agent_highlights, 'utf8'));
    doc.highlight_result = [{ start_segment_id: ctx.agentSegmentId, end_segment_id: ctx.agentSegmentId, type: 'quote',
      title: 'ignored', scores: { content: 70, overall: 90 } }];
    return { filePath: ctx.answers.prepare_agent_highlights, resultContent: JSON.stringify(doc) };
  }, ok((v, ctx) => {
    const rows = run('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'),
      "SELECT highlight_type, score, content_score, title, source, selected FROM highlights h JOIN media_files m ON m.id = h.video_id WHERE m.file_name = 'agent-take.wav'"]);
    return v === 1 && rows.trim() === 'quote|0.9|0.7|我觉得我觉得这个很好|llm|1' &&
      ctx.events.some((e) => e.event === 'agent-highlights-result' && e.payload.count === 1 && e.payload.error === null &&
        e.payload.mediaFilePath.endsWith('agent-take.wav'));
  })],
  ['prepare_agent_duplicates', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'agent-take.wav'), customRules: ' keep the last take ' }),
    ok((v, ctx) => isText(v) && v !== ctx.answers.prepare_agent_highlights &&
      JSON.parse(readFileSync(v, 'utf8')).manuscript === 'keep the last take')],
  ['apply_agent_duplicates', (ctx) => {
    const doc = JSON.parse(readFileSync(ctx.answers.prepare_agent_duplicates, 'utf8'));
    doc.duplicate_result = [{ segment_id: ctx.agentSegmentId, start_offset: 0, end_offset: 3, text: '我觉得' }];
    return { filePath: ctx.answers.prepare_agent_duplicates, resultContent: JSON.stringify(doc) };
  }, ok((v, ctx) => v === 1 && ctx.events.some((e) => e.event === 'ai-duplicate-detection-completed' &&
    JSON.stringify(e.payload.ranges) === `[{"segmentId":${ctx.agentSegmentId},"startOffset":0,"endOffset":3,"text":"我觉得"}]`))],
  ['cancel_agent_highlights', (ctx) => ({ filePath: ctx.answers.prepare_agent_highlights }), ok((v) => v === null)],
  // AI correction of the same file through an agent session: the answer becomes a pending review,
  // which is listed and applied (the deleted range moves with nothing, the text changes); then a run
  // is queued for the relay, whose token goes to the sensitive store the vault rows above locked.
  ['prepare_agent_correction', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'agent-take.wav'), manuscript: ' 脚本 ' }),
    ok((v) => isText(v) && v.includes('/ai-corrections/agent_bridge/') && JSON.parse(readFileSync(v, 'utf8')).manuscript === '脚本'
      && JSON.parse(readFileSync(v, 'utf8')).ai_result === null && JSON.parse(readFileSync(v, 'utf8')).segments.length === 1)],
  ['read_agent_correction', (ctx) => ({ filePath: ctx.answers.prepare_agent_correction }),
    ok((v, ctx) => JSON.parse(v).session_id === JSON.parse(readFileSync(ctx.answers.prepare_agent_correction, 'utf8')).session_id)],
  ['import_agent_correction', (ctx) => {
    const doc = JSON.parse(readFileSync(ctx.answers.prepare_agent_correction, 'utf8'));
    doc.ai_result = { corrections: [{ segment_id: ctx.agentSegmentId, wrong: '很好', correct: '挺好' }] };
    return { filePath: ctx.answers.prepare_agent_correction, content: JSON.stringify(doc) };
  }, ok((v, ctx) => v.rows.length === 1 && v.rows[0].key === `${ctx.agentSegmentId}:0` && v.rows[0].start === 8 && v.rows[0].end === 10
    && v.relativePath === 'agent-take.wav')],
  ['cancel_agent_correction', (ctx) => ({ filePath: ctx.answers.prepare_agent_correction }), ok((v) => v === null)],
  ['list_pending_ai_corrections', {}, ok((v, ctx) => v.some((r) => r.taskId === ctx.answers.import_agent_correction.taskId))],
  ['apply_ai_correction', (ctx) => ({ taskId: ctx.answers.import_agent_correction.taskId, selectedKeys: [`${ctx.agentSegmentId}:0`] }),
    ok((v, ctx) => {
      const text = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'), `SELECT text FROM transcript_segments WHERE id = ${ctx.agentSegmentId}`]);
      return v === null && String(text.stdout).trim() === '我觉得我觉得这个挺好'
        && ctx.events.some((e) => e.event === 'ai-correction-applied' && e.payload.taskId === ctx.answers.import_agent_correction.taskId);
    })],
  ['enqueue_ai_correction_task', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: join(ctx.folder, 'agent-take.wav'), authToken: 'e2e-token',
    model: 'qwen3.8-omni-flash', language: 'zh', supplierId: 'norva', manuscript: ' ' }), either(/cannot be decrypted with this key/)],
  // The local model folder: created and allowed, opened (no file manager may answer here), and one
  // model file deleted whatever the letter case of its extension.
  ['allow_local_model_directory', (ctx) => ({ path: join(ctx.root, 'models', 'nested') }),
    ok((v, ctx) => v === null && existsSync(join(ctx.root, 'models', 'nested')))],
  ['open_local_model_directory', (ctx) => ({ path: join(ctx.root, 'models') }),
    either(/^Failed to open local model directory .*\/models: /)],
  ['delete_local_model_file', (ctx) => {
    writeFileSync(join(ctx.root, 'models', 'tiny.GGUF'), 'model');
    return { path: join(ctx.root, 'models', 'tiny.GGUF') };
  }, ok((v, ctx) => v === null && !existsSync(join(ctx.root, 'models', 'tiny.GGUF')))],

  // The registered-speaker library of the application data folder: one profile laid out by hand.
  ['list_registered_speaker_profiles', (ctx) => {
    const library = join(ctx.root, 'config', 'com.norva.tamrix');
    const prints = join(library, 'speaker-voiceprints', 'wespeaker-resnet34-voxceleb');
    const samples = join(library, 'speaker-samples', 'wespeaker-resnet34-voxceleb');
    mkdirSync(prints, { recursive: true });
    mkdirSync(samples, { recursive: true });
    writeFileSync(join(prints, 'speaker-a.spkr'), JSON.stringify({ name: 'x', embedding: [1, 0] }));
    writeFileSync(join(prints, 'speaker-names.json'), JSON.stringify({ 'speaker-a': '张三' }));
    writeFileSync(join(samples, 'speaker-a.wav'), 'RIFF');
    ctx.library = { prints, samples };
    return { speakerModel: null };
  }, ok((v) => v.length === 1 && v[0].name === '张三' && v[0].speakerModel === 'wespeaker-resnet34-voxceleb'
    && v[0].samplePath.endsWith('/speaker-a.wav'))],
  ['rename_registered_speaker', { oldName: '张三', newName: ' 李四 ', speakerModel: 'wespeaker-resnet34-voxceleb.gguf' },
    ok((v, ctx) => v.name === '李四' && v.samplePath === join(ctx.library.samples, 'speaker-a.wav')
      && JSON.parse(readFileSync(join(ctx.library.prints, 'speaker-names.json'), 'utf8'))['speaker-a'] === '李四')],
  ['delete_registered_speaker', { speakerName: '李四' },
    ok((v, ctx) => v === null && !existsSync(join(ctx.library.prints, 'speaker-a.spkr'))
      && !existsSync(join(ctx.library.samples, 'speaker-a.wav')))],
  // Speakers: two espeak-ng voices in one recording of the workspace, with a finished transcription of
  // two segments written into the workspace database (no recogniser model is installable here).
  ['get_transcript_speaker_recognition_context', (ctx) => {
    const talk = seedTalk(ctx);
    return { workspaceId: wsId(ctx), mediaFilePath: talk };
  }, ok((v, ctx) => v.audioPath === ctx.talk.path)],
  ['create_workspace_speaker', (ctx) => ({ workspaceId: wsId(ctx), displayName: ' Ann ' }),
    ok((v) => v.displayName === 'Ann' && v.segmentCount === 0 && v.id > 0)],
  ['create_workspace_speaker_from_segment', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.talk.path, segmentId: ctx.talk.segmentIds[0], displayName: 'Zoë' }),
    ok((v, ctx) => v.segments.length === 2
      && readdirSync(join(ctx.folder, '.tamrix', 'speakers')).filter((f) => /^speaker-[0-9a-f]+-[0-9a-f]+\.(spkr|wav)$/.test(f)).length === 2)],
  ['list_workspace_speakers', (ctx) => ({ workspaceId: wsId(ctx) }),
    ok((v) => v.some((s) => s.displayName === 'Ann' && s.segmentCount === 0) && v.some((s) => s.displayName === 'Zoë'))],
  ['list_workspace_face_clusters', (ctx) => ({ workspaceId: wsId(ctx) }), ok((v) => Array.isArray(v) && v.length === 0)],
  // Three faces of cluster 0 of video 7, stored as the face pass leaves them, go to the enrolled speaker.
  ['assign_face_cluster_speaker', (ctx) => {
    const zoe = ctx.answers.list_workspace_speakers.find((s) => s.displayName === 'Zoë').id;
    vectorSql(ctx, "INSERT INTO shots (id, video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (70, 7, 0, 0, 1, 0, 1)");
    for (const id of [71, 72, 73]) {
      vectorSql(ctx, 'INSERT INTO face_occurrences (id, video_id, shot_id, pts, timestamp_ms, bbox_x, bbox_y, bbox_w, bbox_h, detection_score, thumbnail_path) VALUES (?, 7, 70, 0, 0, 0.1, 0.1, 0.2, 0.2, 0.9, ?)', id, '7-cluster-0000.png');
      vectorSql(ctx, 'INSERT INTO face_clusters (occurrence_id, video_id, cluster_id) VALUES (?, 7, 0)', id);
    }
    ctx.zoe = zoe;
    return { workspaceId: wsId(ctx), videoId: 7, clusterId: 0, speakerId: zoe };
  }, ok((v, ctx) => v === null && vectorSql(ctx, 'SELECT COUNT(*) FROM face_occurrences WHERE person_id = ?', ctx.zoe) === '3')],
  ['list_workspace_registered_speaker_profiles', (ctx) => ({ workspaceId: wsId(ctx), speakerModel: 'wespeaker-resnet34-voxceleb' }),
    ok((v) => v.length === 1 && v[0].name === 'Zoë' && v[0].speakerModel === 'wespeaker-resnet34-voxceleb' && existsSync(v[0].samplePath))],
  ['rename_workspace_speaker', (ctx) => ({ workspaceId: wsId(ctx), speakerId: ctx.answers.create_workspace_speaker.id, nextName: 'Bea' }),
    ok((v, ctx) => v.displayName === 'Bea' && v.id === ctx.answers.create_workspace_speaker.id)],
  ['delete_workspace_speaker', (ctx) => ({ workspaceId: wsId(ctx), speakerId: ctx.answers.create_workspace_speaker.id }),
    ok((v) => v === null)],
  // The enrolled voice names its speaker; the other voice is a speaker of its own.
  ['recognize_transcript_speakers', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.talk.path, audioPath: ctx.talk.path,
    segments: ctx.answers.create_workspace_speaker_from_segment.segments }),
    ok((v) => JSON.stringify(v.segments.map((s) => s.speakerName)) === '["Zoë","speaker-2"]')],
  // Subtitle vectors: the re-save of speaker recognition stored the talk's segments with their vectors.
  ['vectorize_subtitle_texts', { subtitleTexts: ['Editors cut the interview', ' the lazy dog '] },
    ok((v) => v.dimension === 384 && v.modelPath.endsWith('multilingual-e5-small-q8_0.gguf') && v.embeddings.length === 2
      && v.embeddings[1].text === ' the lazy dog ' && v.embeddings.every((e) => e.embedding.length === 384))],
  ['search_subtitle_segments_by_embedding', (ctx) => ({ workspaceId: wsId(ctx), mediaFilePath: ctx.talk.path, query: ' quick brown fox ', limit: 5 }),
    ok((v, ctx) => v.length === 2 && v[0].segmentId === ctx.answers.recognize_transcript_speakers.segments[1].id
      && v[0].distance <= v[1].distance)],
  ['search_workspace_subtitles', (ctx) => ({ request: { workspaceId: wsId(ctx), query: 'The Interview', speakerId: null, emotion: null,
    audioEventId: null, onlyHighlights: false, limit: null } }),
    ok((v, ctx) => v.length >= 1 && v[0].segmentId === ctx.answers.recognize_transcript_speakers.segments[0].id
      && v[0].text.startsWith('Editors cut the interview') && v[0].speakerName === 'Zoë' && v[0].fileName === 'talk.wav'
      && Array.isArray(v[0].emotions) && Array.isArray(v[0].audioEvents))],
  ['get_workspace_subtitle_search_facets', (ctx) => ({ workspaceId: wsId(ctx) }),
    ok((v) => v.speakers.some((s) => s.label === 'Zoë') && v.emotions.length === 0
      && v.audioEvents.length > 0 && v.audioEvents.every((e) => !['/m/09x0r', '/m/028v0c'].includes(e.value)))],

  // Smart removal on a transcribed file whose rows the test writes: a leading pause, a filler with its
  // comma, a stutter and a pause between the two segments.
  ['smart_remove_transcript_words', (ctx) => {
    const media = join(realpathSync(ctx.folder), 'retake.wav');
    writeFileSync(media, 'RIFF');
    const made = spawnSync('sqlite3', ['-cmd', '.timeout 5000', join(ctx.folder, '.tamrix', 'db.sqlite'),
      `INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (${wsId(ctx)}, '${media}', 'retake.wav', 'audio');` +
      `INSERT INTO transcripts (project_space_id, media_file_id, status) VALUES (${wsId(ctx)}, last_insert_rowid(), 'completed');` +
      "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text) VALUES " +
      "((SELECT MAX(id) FROM transcripts), 0, 1000, 2000, '嗯，大家好'), ((SELECT MAX(id) FROM transcripts), 1, 3000, 5000, '我我我觉得这个想法不错');" +
      'SELECT id FROM transcript_segments WHERE transcript_id = (SELECT MAX(id) FROM transcripts) ORDER BY segment_index;'], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`sqlite3 failed: ${made.stderr}`);
    ctx.retakeSegmentIds = made.stdout.trim().split('\n').map(Number);
    return { workspaceId: wsId(ctx), mediaFilePath: media };
  }, ok((v, ctx) => {
    const [a, b] = ctx.retakeSegmentIds;
    return JSON.stringify(v.deletedTextRanges) ===
        JSON.stringify([{ segmentId: a, startOffset: 0, endOffset: 2, text: '嗯，' }, { segmentId: b, startOffset: 0, endOffset: 2, text: '我我' }]) &&
      JSON.stringify(v.deletedGapKeys) === JSON.stringify([`start-${a}`, `${a}-${b}`]) &&
      JSON.stringify(v.persistedDeletedGapKeys) === JSON.stringify(v.deletedGapKeys) &&
      v.record.segments[0].deletedRanges[0].removalType === 'filler' &&
      v.record.segments[1].deletedRanges[0].removalType === 'duplicate';
  })],
  ['delete_workspace', (ctx) => ({ workspaceId: ctx.answers.create_workspace.workspace.id }), ok((v) => v === null)],

  // No plug-in is connected here; a valid request is refused with the catalogue's text.
  ['send_clips_to_davinci',
    {"request": {"sourceFilePath": "/e2e/a.mp4", "clips": [{"startSeconds": 0, "endSeconds": 1, "text": "e2e"}]}},
    fails(/^The DaVinci plugin is not connected\. Open the plugin and try again\.$/)],
  ['create_davinci_timeline',
    {"request": {"name": "e2e", "highlights": [{"clipPath": "/e2e/a.mp4", "inSeconds": 0, "outSeconds": 1}]}},
    fails(/^The DaVinci plugin is not connected\. Open the plugin and try again\.$/)],

  // The plug-in comes from the runner's loopback release service (signed manifest and archive) and
  // goes into a private plug-in root (PROGRAMDATA); no plug-in connects here.
  ['get_davinci_plugin_status', {}, ok((v) => v === 'disconnected')],
  ['get_davinci_plugin_installation', {}, ok((v, ctx) => v.latestVersion === ctx.release.version &&
    v.downloadUrl === ctx.release.downloadUrl && v.installedVersions.length === 0 &&
    v.pluginDirectory === ctx.release.pluginRoot)],
  ['install_davinci_plugin', {}, ok((v, ctx) => JSON.stringify(v.installedVersions) === JSON.stringify([ctx.release.version]) &&
    /^[0-9a-f]{64}$/.test(readFileSync(join(ctx.release.pluginRoot, 'com.norva.tamrix', 'bridge-secret'), 'utf8')))],
  ['is_davinci_plugin_installed', {}, ok((v) => v === true)],
  // A copy of the shell named "electron" running the installed plug-in's main.js poses as its host;
  // the shell starts "sleep" as its child, so two processes end.
  ['close_davinci_plugin_processes', (ctx) => {
    const electron = join(ctx.release.programData, 'electron');
    copyFileSync('/bin/sh', electron);
    chmodSync(electron, 0o700);
    const host = spawn(electron, ['-c', 'sleep 30; :', join(ctx.release.pluginRoot, 'com.norva.tamrix', 'main.js')], { stdio: 'ignore' });
    ctx.fakeHost = { exit: null };
    host.on('exit', (code, signal) => { ctx.fakeHost.exit = signal; });
    spawnSync('sh', ['-c', `while ! pgrep -P ${host.pid} >/dev/null; do sleep 0.02; done`], { timeout: 10000 });
    return {};
  }, ok(async (v, ctx) => v === 2 && await waitFor(() => ctx.fakeHost.exit, 10000, 'the fake host to end') === 'SIGKILL')],
  // Without a file manager on the test machine the opener may fail; the root exists either way.
  ['open_davinci_plugin_directory', {}, either(/^Failed to open the DaVinci plugin directory: /)],
  ['delete_davinci_plugin', {}, ok((v, ctx) => v === null && !existsSync(join(ctx.release.pluginRoot, 'com.norva.tamrix')) &&
    existsSync(ctx.release.pluginRoot))],
  ['get_signed_model_download_url', { filePath: '/models/x.gguf', apiToken: 't' }, fails(/^Invalid model file path$/)],
  // The GPU engine package built beside the program, installed from the model folder and removed.
  ['is_vekasr_cuda_engine_installed', {}, ok((v) => v === false)],
  ['install_vekasr_cuda_engine_zip', (ctx) => {
    const models = join(ctx.root, 'data', 'com.norva.tamrix', 'models');
    mkdirSync(models, { recursive: true });
    const zip = join(models, 'vekasr-linux-x64-cuda12.zip');
    writeFileSync(zip, readFileSync(join(process.argv[2], '..', '..', 'engine', 'vekasr-linux-x64-cuda12.zip')));
    return { zipPath: zip };
  }, ok((v, ctx) => {
    const models = join(ctx.root, 'data', 'com.norva.tamrix', 'models');
    return v === null && existsSync(join(models, 'vekasr-linux-x64-cuda12', 'vekasr')) &&
      !existsSync(join(models, 'vekasr-linux-x64-cuda12.zip'));
  })],
  ['delete_vekasr_cuda_engine', {}, ok((v, ctx) => v === null &&
    !existsSync(join(ctx.root, 'data', 'com.norva.tamrix', 'models', 'vekasr-linux-x64-cuda12')))],
];
