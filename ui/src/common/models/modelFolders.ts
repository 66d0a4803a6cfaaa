// The model folders the lookup searches that the interface can see — the configured one and the
// default one in the application's local data folder — listed through the shell's file access (each
// is allowed first, which also creates it). Folders named only in the environment (TAMRIX_MODEL_DIR,
// ZENTIK_MODEL_DIR) are searched by the back end first but cannot be seen from here.
import { MODEL_LOOKUP } from '@generated/model-lookup';
import { backend, pluginCall } from '../../client/commands';
import type { ModelFolder } from './modelPresence';

export const TRANSCRIPTION_SETTINGS_KEY = 'settings.local_transcription';

interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

export async function defaultModelFolder(): Promise<string> {
  const local = await pluginCall<string>('plugin:path|resolve_directory', { directory: 'AppLocalData' });
  return `${local.replace(/\/+$/, '')}/models`;
}

export async function configuredModelFolder(): Promise<string | null> {
  const value = await backend.getConfigValue(MODEL_LOOKUP.modelDirectoryKey);
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

const offeredIds = new Set<string>(MODEL_LOOKUP.recognition.map((r) => r.id));

export async function listModelFolder(path: string): Promise<ModelFolder> {
  await backend.allowLocalModelDirectory(path);
  const entries = await pluginCall<DirEntry[]>('plugin:fs|read_dir', { path });
  const files = new Set<string>();
  for (const entry of entries) {
    if (entry.isFile) files.add(entry.name);
    // A model may sit in a sub-folder named after its id.
    if (entry.isDirectory && offeredIds.has(entry.name)) {
      const inner = await pluginCall<DirEntry[]>('plugin:fs|read_dir', { path: `${path}/${entry.name}` });
      for (const file of inner) if (file.isFile) files.add(`${entry.name}/${file.name}`);
    }
  }
  return { path, files };
}

/** The configured folder (null when there is none) and the default one. */
export function modelFolderPaths(): Promise<[string | null, string]> {
  return Promise.all([configuredModelFolder(), defaultModelFolder()]);
}

/** Those folders, each listed once. */
export function listModelFolders(folders: readonly (string | null)[]): Promise<ModelFolder[]> {
  const paths = folders.filter((p): p is string => p !== null);
  const unique = paths.filter((p, i) => paths.indexOf(p) === i);
  return Promise.all(unique.map(listModelFolder));
}

/** The configured folder (when there is one) and the default one, each listed. */
export async function modelFolders(): Promise<ModelFolder[]> {
  return listModelFolders(await modelFolderPaths());
}
