// Values read back from the configuration store, which a page, an older version or a hand edit may
// have filled with anything: a reader takes a member only when it is of its kind.
export type Kind = (v: unknown) => boolean;

export const isText = (v: unknown): v is string => typeof v === 'string';
export const isFlag = (v: unknown): v is boolean => typeof v === 'boolean';
export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
export const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
export const orNull =
  (kind: Kind): Kind =>
  (v) =>
    v === null || kind(v);

/** The value when it is a plain object (not an array), else null. */
export function objectOf(v: unknown): Record<string, unknown> | null {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** `base` with each member named in `kinds` that `stored` holds in that member's kind. */
export function membersOf<R extends object>(stored: unknown, kinds: { [K in keyof R]: Kind }, base: R): R {
  const given = objectOf(stored) ?? {};
  const read: Record<string, unknown> = { ...(base as Record<string, unknown>) };
  for (const [key, kind] of Object.entries(kinds) as [string, Kind][]) if (kind(given[key])) read[key] = given[key];
  return read as R;
}

/** Like `membersOf` over `defaults`, for a record whose writers keep what they do not know: the
 * members `kinds` does not name stay as stored. */
export const recordKeepingOthers = <R extends object>(stored: unknown, kinds: { [K in keyof R]: Kind }, defaults: R): R =>
  membersOf<R>(stored, kinds, { ...objectOf(stored), ...defaults });
