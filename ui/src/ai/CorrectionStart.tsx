// Starting an AI correction of one transcribed file (chosen from the workspace's indexed media), with an
// optional manuscript; the hot words of
// the transcription settings go with it, or through the user's own agent. The review shows up below
// when the task is done.
import { useState, type FormEvent } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { FileField, useChosenFile } from '../common/fileChoice';
import { useMessages, useT } from '../i18n/messages';
import { AgentExchange } from '../common/AgentExchange';
import { SupplierModelField, useSuppliers, type SupplierModel } from '../common/supplierChoice';

export function CorrectionStart({ workspace }: { workspace: WorkspaceRecord }) {
  const t = useT();
  const { language } = useMessages();
  const report = useReportFailure();
  const file = useChosenFile(workspace);
  const path = file.mediaFilePath;
  const [manuscript, setManuscript] = useState('');
  const [model, setModel] = useState<SupplierModel | null>(null);
  const [queued, setQueued] = useState(false);
  const suppliers = useSuppliers();

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (!model) return;
    try {
      await backend.enqueueAiCorrectionTask(workspace.id, path.trim(), '', model.model, language, model.supplierId, manuscript);
      setQueued(true);
    } catch (err) {
      report(err);
    }
  };
  return (
    <form className="ai-start" aria-label={t('ai.correction.start')} onSubmit={start}>
      <FileField
        workspace={workspace}
        value={file.relativePath}
        onChange={(relativePath) => {
          file.setRelativePath(relativePath);
          setQueued(false);
        }}
      />
      <SupplierModelField suppliers={suppliers.value} value={model} onChange={setModel} />
      <label>
        {t('ai.correction.manuscript')}
        <textarea value={manuscript} onChange={(e) => setManuscript(e.target.value)} rows={4} />
      </label>
      <button type="submit" disabled={!model || !path.trim()}>
        {t('ai.correction.run')}
      </button>
      {queued && <span role="status">{t('ai.queued')}</span>}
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
