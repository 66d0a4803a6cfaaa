// The exchange with the user's own agent: the back end writes a session file for the agent, the
// agent writes its answer (into the file, or pasted here), and the answer is applied or the session
// cancelled. One component for highlights, duplicates and correction, which differ in commands only.
import { useState } from 'react';
import { useReportFailure } from './failures';
import { useT } from '../i18n/messages';

export interface AgentCommands {
  prepare(): Promise<string>;
  read?(filePath: string): Promise<string>;
  apply(filePath: string, content: string): Promise<unknown>;
  cancel?(filePath: string): Promise<unknown>;
}

export function AgentExchange({ name, commands, applied }: { name: string; commands: AgentCommands; applied?: () => void }) {
  const t = useT();
  const report = useReportFailure();
  const [filePath, setFilePath] = useState<string | null>(null);
  const [answer, setAnswer] = useState('');
  const act = async (work: () => Promise<void>) => {
    try {
      await work();
    } catch (e) {
      report(e);
    }
  };
  return (
    <details className="agent-exchange">
      <summary>{t('agent.title', { name })}</summary>
      {!filePath ? (
        <button type="button" onClick={() => void act(async () => setFilePath(await commands.prepare()))}>
          {t('agent.prepare')}
        </button>
      ) : (
        <>
          <p>
            {t('agent.sessionFile')} <code>{filePath}</code>
          </p>
          {commands.read && (
            <button type="button" onClick={() => void act(async () => setAnswer(await commands.read!(filePath)))}>
              {t('agent.read')}
            </button>
          )}
          <label>
            {t('agent.answer')}
            <textarea rows={4} value={answer} onChange={(e) => setAnswer(e.target.value)} />
          </label>
          <div className="row">
            <button
              type="button"
              disabled={!answer.trim()}
              onClick={() =>
                void act(async () => {
                  await commands.apply(filePath, answer);
                  setFilePath(null);
                  setAnswer('');
                  applied?.();
                })
              }
            >
              {t('agent.apply')}
            </button>
            {commands.cancel && (
              <button
                type="button"
                onClick={() =>
                  void act(async () => {
                    await commands.cancel!(filePath);
                    setFilePath(null);
                  })
                }
              >
                {t('agent.cancel')}
              </button>
            )}
          </div>
        </>
      )}
    </details>
  );
}
