// The choice of how media times are written everywhere (timecode at the file's frame rate, or
// seconds), stored as "ui.time_format"; every open view follows once it is stored.
import { useReportFailure } from '../common/failures';
import { setTimeFormat, useTimeFormat } from '../common/useMediaClock';
import type { TimeFormat } from '../common/timecode';
import { useT } from '../i18n/messages';

const FORMATS = [
  { id: 'timecode', label: 'settings.timeFormat.timecode' },
  { id: 'seconds', label: 'settings.timeFormat.seconds' },
] as const;

export function TimeFormatField() {
  const t = useT();
  const report = useReportFailure();
  const format = useTimeFormat();
  return (
    <label className="field">
      <span>{t('settings.timeFormat')}</span>
      <select value={format} onChange={(e) => void setTimeFormat(e.target.value as TimeFormat).catch(report)}>
        {FORMATS.map((f) => (
          <option key={f.id} value={f.id}>
            {t(f.label)}
          </option>
        ))}
      </select>
    </label>
  );
}
