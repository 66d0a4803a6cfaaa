// Starting an AI correction of one transcribed file (chosen from the workspace's indexed media), with an
// optional manuscript; the hot words of the transcription settings go with it, or through the user's
// own agent. The task is followed here to its end (abortable while it waits on the supplier); its
// review shows up below when it is done. Without a supplier to choose, the form says where to set one up.
import { useState, type FormEvent } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { FileField, useChosenFile } from '../common/fileChoice';
import { useMessages, useT } from '../i18n/messages';
import { AgentExchange } from '../common/AgentExchange';
import { modelChoices, SupplierModelField, useSuppliers, type SupplierModel } from '../common/supplierChoice';
import { useTaskOutcome } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';
import { showSettingsSection } from '../common/showView';

export function CorrectionStart({ workspace }: { workspace: WorkspaceRecord }) {
  const t = useT();
  const { language } = useMessages();
  const report = useReportFailure();
  const file = useChosenFile(workspace);
  const path = file.mediaFilePath;
  const [manuscript, setManuscript] = useState('');
  const [model, setModel] = useState<SupplierModel | null>(null);
  const suppliers = useSuppliers();
  const noChoice = suppliers.value !== undefined && modelChoices(suppliers.value).length === 0;
  // The review arrives by its own event (CorrectionReviewPanel).
  const task = useTaskOutcome(`ai.correction:${workspace.id}`, () => {});

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (!model) return;
    try {
      task.follow(await backend.enqueueAiCorrectionTask(workspace.id, path.trim(), '', model.model, language, model.supplierId, manuscript));
    } catch (err) {
      report(err);
    }
  };
  return (
    <form className="ai-start" aria-label={t('ai.correction.start')} onSubmit={start}>
      <FileField workspace={workspace} value={file.relativePath} onChange={file.setRelativePath} />
      <SupplierModelField suppliers={suppliers.value} value={model} onChange={setModel} />
      {noChoice && (
        <p className="muted" id="correction-no-supplier">
          {t('ai.noSupplier', { place: `${t('view.settings')} → ${t('settings.suppliers')}` })}{' '}
          <button type="button" onClick={() => showSettingsSection('suppliers')}>
            {t('ai.openSuppliers')}
          </button>
        </p>
      )}
      <label>
        {t('ai.correction.manuscript')}
        <textarea value={manuscript} onChange={(e) => setManuscript(e.target.value)} rows={4} />
      </label>
      <button type="submit" disabled={!model || !path.trim() || task.running} aria-describedby={noChoice ? 'correction-no-supplier' : undefined}>
        {t('ai.correction.run')}
      </button>
      <TaskOutcomeLine task={task.task} onAbort={task.abort} />
      <AgentExchange
        name={t('ai.correction.title')}
        commands={{
          prepare: () => backend.prepareAgentCorrection(workspace.id, path.trim(), manuscript),
          read: (filePath) => backend.readAgentCorrection(filePath),
          apply: (filePath, content) => backend.importAgentCorrection(filePath, content),
          cancel: (filePath) => backend.cancelAgentCorrection(filePath),
        }}
      />
    </form>
  );
}
