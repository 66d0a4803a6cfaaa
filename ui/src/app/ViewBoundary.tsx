// A part of the window that fails while it draws (a stored value of a shape nobody foresaw, a fault
// of ours) shows what went wrong in its place, and the rest of the window stays usable: the views
// can still be chosen, and "Try again" draws the part anew. The fault also goes to the program's log.
import { Component, type ReactNode } from 'react';
import { useT } from '../i18n/messages';

function PartFailed({ error, onRetry }: { error: Error; onRetry: () => void }) {
  const t = useT();
  return (
    <div className="part-failed" role="alert">
      <p>{t('shell.partFailed', { detail: error.message })}</p>
      <button type="button" onClick={onRetry}>
        {t('shell.tryAgain')}
      </button>
    </div>
  );
}

export class ViewBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown) {
    console.error(error);
  }

  render() {
    if (this.state.error) return <PartFailed error={this.state.error} onRetry={() => this.setState({ error: null })} />;
    return this.props.children;
  }
}
