// The AI view: correction (start, the user's agent, review of what waits) and highlights. Retakes
// live in the editor, beside the transcript they change.
import type { ViewProps } from '../common/viewProps';
import { ViewPage, ViewSection } from '../common/ViewSection';
import { useT } from '../i18n/messages';
import { CorrectionReviewPanel } from './CorrectionReviewPanel';
import { CorrectionStart } from './CorrectionStart';
import { HighlightsPanel } from './HighlightsPanel';
import './ai.css';

export function AiView({ workspace }: ViewProps) {
  const t = useT();
  if (!workspace) return <p className="placeholder">{t('search.noWorkspace')}</p>;
  return <Ai workspace={workspace} />;
}

function Ai({ workspace }: { workspace: NonNullable<ViewProps['workspace']> }) {
  const t = useT();
  return (
    <ViewPage className="ai-view">
      <ViewSection title={t('ai.correction.title')}>
        <CorrectionStart workspace={workspace} />
        <h3>{t('ai.correction.pending')}</h3>
        <CorrectionReviewPanel />
      </ViewSection>
      <HighlightsPanel workspace={workspace} />
    </ViewPage>
  );
}
