// Where the indexing switches are stored, and what the page can find of the files their analyses
// need. The library's indexing offer, the settings page and the editor's transcription check read
// them alike.
import { backend, pluginCall } from '../../client/commands';
import { checkAnalyses, modelFolder, probeFromListings, type AnalysisCheck } from './analyses';

export const INDEXING_SETTING = 'settings.indexing';
const MODEL_FOLDER_SETTING = 'settings.local_model_directory';

interface Listing {
  name: string;
}

async function listNames(path: string): Promise<string[] | null> {
  try {
    return (await pluginCall<Listing[]>('plugin:fs|read_dir', { path })).map((e) => e.name);
  } catch {
    return null;
  }
}

// What the page can see of the analyses' files: the model folder (once the back end has allowed
// the page into it) and the executable's folder, where the sidecar program lives.
export async function probeAnalyses(): Promise<{ checks: AnalysisCheck[]; folder: string }> {
  const [stored, localData, resources] = await Promise.all([
    backend.getConfigValue(MODEL_FOLDER_SETTING).catch(() => null),
    pluginCall<string>('plugin:path|resolve_directory', { directory: 'AppLocalData' }).catch(() => ''),
    pluginCall<string>('plugin:path|resolve_directory', { directory: 'Resource' }).catch(() => null),
  ]);
  const folder = modelFolder(stored, localData);
  const allowed = await backend.allowLocalModelDirectory(folder).then(
    () => true,
    () => false,
  );
  const models = allowed ? await listNames(folder) : null;
  const programs = resources ? await listNames(resources) : null;
  return { checks: checkAnalyses(probeFromListings(models, programs)), folder };
}
