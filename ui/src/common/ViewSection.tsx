// The structure every view of the centre area shares with the settings and export views: a padded
// page of titled sections, each a region named by its heading.
import { useId, type ReactNode } from 'react';

export function ViewPage({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={`view-page${className ? ` ${className}` : ''}`}>{children}</div>;
}

export function ViewSection({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  const id = useId();
  return (
    <section className={`view-section${className ? ` ${className}` : ''}`} aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}
