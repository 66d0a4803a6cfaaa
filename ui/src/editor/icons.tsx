// The editor's toolbar icons, drawn here as strokes on a 24-unit square so they are bundled with
// the page and take the text colour of the button they sit on.
const PATHS = {
  undo: 'M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11',
  redo: 'M15 14l5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13',
  delete: 'M6 9a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM20 4 8.1 15.9M14.5 14.5 20 20M8.1 8.1 12 12',
  restore: 'M3 12a9 9 0 1 0 2.6-6.4L3 8M3 3v5h5',
  highlight: 'M9 11 4 16v4h4l5-5M9 11l6-6 4 4-6 6M9 11l4 4M14 20h7',
  unhighlight: 'M9 11 4 16v4h4l5-5M9 11l6-6 4 4-6 6M9 11l4 4M3 3l18 18',
  split: 'M12 3v18M8 8l-4 4 4 4M16 8l4 4-4 4',
  merge: 'M3 12h6M15 12h6M6 8l4 4-4 4M18 8l-4 4 4 4',
  keyboard: 'M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M7 14h10',
  export: 'M12 15V3M7 8l5-5 5 5M5 14v6h14v-6',
  zoomIn: 'M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM21 21l-5-5M8 11h6M11 8v6',
  zoomOut: 'M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM21 21l-5-5M8 11h6',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name }: { name: IconName }) {
  return (
    <svg
      className="icon"
      viewBox="0 0 24 24"
      width="18"
      height="18"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
