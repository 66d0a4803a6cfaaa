// The settings view: one section per area, each value read and written through its own command and
// in effect without a restart where the back end allows it. The indexing section is the library's own
// form, the LLM suppliers section the AI view's. Another view can ask for a section to be shown. The
// view stays mounted while others are shown (app/views.ts): a return draws it at once, reads the
// stored values again (common/useStoredValue.ts), and the rest only when something may have changed
// meanwhile (useChangedVisit).
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from 'react';
import type { AppPreferences } from '@generated/bindings';
import { applyTheme } from '../common/theme';
import { useViewShown, useVisit, type ViewProps } from '../common/viewProps';
import { backend } from '../client/commands';
import { IndexingSettingsForm } from '../common/models/IndexingSettingsForm';
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';
import { TRANSCRIPTION_SETTINGS_KEY } from '../common/models/modelFolders';
import { SuppliersSection } from './SuppliersSection';
import { AboutSection } from './AboutSection';
import { LanguageSection } from './LanguageSection';
import { LocalTranscriptionSection, localTranscriptionOf, type StoredTranscriptionSettings } from './LocalTranscriptionSection';
import { ModelsSection } from './ModelsSection';
import { PreferencesSection } from './PreferencesSection';
import { RemoteTranscriptionSection } from './RemoteTranscriptionSection';
import { RemovalRulesSection } from './RemovalRulesSection';
import { takeRequestedSettingsSection } from '../common/showView';
import { useConfigValue, useStoredValue } from '../common/useStoredValue';
import '../common/forms.css';
import './settings.css';

function Section({ id, title, children }: { id: string; title: MessageKey; children: ReactNode }) {
  const t = useT();
  return (
    <section className="settings-section" aria-labelledby={`settings-${id}`}>
      <h2 id={`settings-${id}`} tabIndex={-1}>
        {t(title)}
      </h2>
      {children}
    </section>
  );
}

const PREFERENCES = 'preferences';

export function SettingsView(_props: ViewProps) {
  const transcription = useConfigValue<StoredTranscriptionSettings>(TRANSCRIPTION_SETTINGS_KEY);
  // The language and the other preferences are saved from two sections, through this one value.
  const stored = useStoredValue(PREFERENCES, backend.loadPreferences, backend.savePreferences);
  const preferences = stored.value ?? null;
  const { write } = stored;
  const savePreferences = useCallback(
    async (next: AppPreferences) => {
      const saved = await write(next);
      if (saved) applyTheme(next.theme);
      return saved;
    },
    [write],
  );

  // A section asked for with the view (another view's "change these rules") comes into sight with its
  // heading focused, so the keyboard starts there too.
  const page = useRef<HTMLDivElement>(null);
  const visit = useVisit();
  const shown = useViewShown();
  useEffect(() => {
    // Readied before it is shown (app/Shell.tsx): a request waits for the showing it comes with.
    if (!shown) return;
    const section = takeRequestedSettingsSection();
    const heading = section ? page.current?.querySelector<HTMLElement>(`#settings-${section}`) : null;
    heading?.scrollIntoView({ block: 'start' });
    heading?.focus({ preventScroll: true });
  }, [visit, shown]);

  // Read once per stored value: the section resets its hot-word text when the settings change.
  const settings = useMemo(() => localTranscriptionOf(transcription.value), [transcription.value]);
  return (
    <div className="settings-view" ref={page}>
      <Section id="language" title="settings.language">
        <LanguageSection preferences={preferences} save={savePreferences} />
      </Section>
      <Section id="preferences" title="settings.preferences">
        {preferences && <PreferencesSection preferences={preferences} save={savePreferences} />}
      </Section>
      <Section id="transcription" title="settings.transcription">
        {transcription.value !== undefined && <LocalTranscriptionSection settings={settings} write={transcription.write} />}
      </Section>
      <Section id="models" title="settings.models">
        <ModelsSection choice={{ model: settings?.model, language: settings?.language }} />
      </Section>
      <Section id="remote" title="settings.remote">
        <RemoteTranscriptionSection />
      </Section>
      <Section id="removal" title="settings.removal">
        <RemovalRulesSection />
      </Section>
      <Section id="indexing" title="settings.indexing">
        <IndexingSettingsForm />
      </Section>
      <Section id="suppliers" title="settings.suppliers">
        <SuppliersSection />
      </Section>
      <Section id="about" title="settings.about">
        <AboutSection />
      </Section>
    </div>
  );
}
