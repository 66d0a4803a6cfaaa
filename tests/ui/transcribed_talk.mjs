// A workspace holding a spoken video (the test library's talk.mp4), indexed and transcribed through the real
// commands, for the browser tests that need a transcript. The program must be tamrix_flow_app
// (tests/app/flow), whose speech worker says known words on its tiny models; `flowEnv` gives the
// environment that start-up needs for that, `makeTranscribedTalk` the workspace once the program runs.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeIndexedInterview, run, scratchFolder } from '../testing/app_harness.mjs';

/** The flow program's models in a folder of their own, and the environment that makes its worker say known words. */
export function flowEnv(exe) {
  const models = scratchFolder('tamrix-ui-models-');
  run(exe, ['write-models', models]);
  return { models, env: { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: 'the quick brown fox' } };
}

/** Media duration in seconds, as ffprobe reads it. */
export function probeSeconds(path) {
  return Number(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path]).trim());
}

/**
 * Makes a workspace on ~/Footage holding talk.mp4, indexes and transcribes it (the analyses that need
 * models which do not ship switched off), through `invoke(command, args)`.
 * Returns { workspace, relativePath, mediaFilePath, transcript }.
 */
export async function makeTranscribedTalk(ui, invoke) {
  const folder = join(ui.home, 'Footage');
  mkdirSync(folder, { recursive: true });
  const must = async (command, args) => {
    const answer = await invoke(command, args);
    if (!answer.ok) throw new Error(`${command} failed: ${answer.value}`);
    return answer.value;
  };
  const { workspace, media } = await makeIndexedInterview(must, scratchFolder('tamrix-ui-talk-'), folder);
  const transcript = await must('transcribe_media_file', media);
  return { workspace, relativePath: 'talk.mp4', mediaFilePath: media.mediaFilePath, transcript };
}
