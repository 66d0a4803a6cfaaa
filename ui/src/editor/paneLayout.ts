// The sizes of the editor's panes: the column beside the transcript (player and review lists), the
// height of the player's picture in that column (its controls stand under it), and the timeline's
// height under both. They are the editor's CSS variables, set on its element directly, so dragging a
// separator lays the page out again without rendering the transcript; the sizes are stored (the
// setting "ui.editor.panes") once a drag or a key press ends, and the next editor opens with them.
import { backend } from '../client/commands';
import { isNumber, objectOf } from '../common/storedValue';

export type Pane = 'side' | 'player' | 'timeline';
export type PaneSizes = Record<Pane, number>;

export const PANES_SETTING = 'ui.editor.panes';

export const PANE_LIMITS: Record<Pane, { min: number; max: number; initial: number }> = {
  // The column and the picture in it never smaller than a picture of 320×180 (with the player's frame).
  side: { min: 340, max: 760, initial: 360 },
  player: { min: 180, max: 600, initial: 190 },
  timeline: { min: 140, max: 520, initial: 240 },
};

const PANES = Object.keys(PANE_LIMITS) as Pane[];

export const clampPane = (pane: Pane, px: number): number => Math.round(Math.min(PANE_LIMITS[pane].max, Math.max(PANE_LIMITS[pane].min, px)));

// A stored value as sizes: what is missing or not a number is the initial size.
export function paneSizesOf(stored: unknown): PaneSizes {
  const given = (objectOf(stored) ?? {}) as Partial<Record<Pane, unknown>>;
  const sizes = {} as PaneSizes;
  for (const pane of PANES) {
    const v = given[pane];
    sizes[pane] = isNumber(v) ? clampPane(pane, v) : PANE_LIMITS[pane].initial;
  }
  return sizes;
}

const cssVariable = (pane: Pane): string => `--pane-${pane}`;

// The sizes as last read or stored, shared by every editor the page opens.
let known: PaneSizes | null = null;
let reading: Promise<PaneSizes> | null = null;

export class PaneLayout {
  private sizes: PaneSizes = known ?? paneSizesOf(null);
  private element: HTMLElement | null = null;
  private readonly listeners = new Set<() => void>();
  private stored = JSON.stringify(this.sizes);

  constructor(private readonly report: (error: unknown) => void) {
    if (known) return;
    reading ??= backend.getConfigValue(PANES_SETTING).then(paneSizesOf, () => paneSizesOf(null));
    void reading.then((sizes) => {
      known = sizes;
      this.stored = JSON.stringify(sizes);
      this.sizes = sizes;
      this.apply();
    });
  }

  attach = (element: HTMLElement | null): void => {
    this.element = element;
    this.apply();
  };

  size = (pane: Pane): number => this.sizes[pane];

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): PaneSizes => this.sizes;

  set(pane: Pane, px: number): void {
    const next = clampPane(pane, px);
    if (next === this.sizes[pane]) return;
    this.sizes = { ...this.sizes, [pane]: next };
    known = this.sizes;
    this.element?.style.setProperty(cssVariable(pane), `${next}px`);
    for (const l of this.listeners) l();
  }

  // Stores the sizes when they changed since last stored; a refusal is shown and tried again next time.
  async store(): Promise<void> {
    const text = JSON.stringify(this.sizes);
    if (text === this.stored) return;
    this.stored = text;
    try {
      await backend.setConfigValue(PANES_SETTING, this.sizes);
    } catch (e) {
      this.stored = '';
      this.report(e);
    }
  }

  private apply(): void {
    for (const pane of PANES) this.element?.style.setProperty(cssVariable(pane), `${this.sizes[pane]}px`);
    for (const l of this.listeners) l();
  }
}
