// Whether the user sees an element without scrolling: its box lies wholly inside the page's viewport
// and inside every given box (a scrolled list, the column it stands in), and nothing clips it or
// covers its centre. playwright-core has no visibility assertions of its own; this is the one the
// interface tests share.
export async function inSight(page, locator, ...clips) {
  const at = await locator.boundingBox();
  if (at === null) return false;
  const { width, height } = page.viewportSize();
  const frames = [{ x: 0, y: 0, width, height }];
  for (const clip of clips) {
    const frame = await clip.boundingBox();
    if (frame === null) return false;
    frames.push(frame);
  }
  const inside = (f) => at.x >= f.x - 0.5 && at.y >= f.y - 0.5 && at.x + at.width <= f.x + f.width + 0.5 && at.y + at.height <= f.y + f.height + 0.5;
  if (!frames.every(inside)) return false;
  // Nothing clips it or lies over it: the page's topmost element at its centre is it or inside it.
  return locator.evaluate((el, [x, y]) => {
    const top = document.elementFromPoint(x, y);
    return top !== null && el.contains(top);
  }, [at.x + at.width / 2, at.y + at.height / 2]);
}

/** How many of the locator's elements the user sees whole (within the viewport and the clips). */
export async function countInSight(page, locator, ...clips) {
  let seen = 0;
  for (const one of await locator.all()) if (await inSight(page, one, ...clips)) seen++;
  return seen;
}

/** What cuts the element short: "the window", or the label (else the tag) of the nearest box around it
 *  that clips what overflows it; null when all of the element shows. */
export const cutBy = (locator) => locator.evaluate(cutShort);

/** The controls inside `scope` (buttons, fields, lists of choices, separators) that are cut short even
 *  once scrolled into sight where they stand, each as its name and what cuts it. */
export const cutControls = (scope) => scope.evaluate((root, cut) => {
  const cutShort = new Function(`return ${cut}`)();
  const controls = [...root.querySelectorAll('button, input, select, textarea, [role="separator"]')].filter((el) => el.checkVisibility());
  const found = [];
  for (const el of controls) {
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const by = cutShort(el);
    if (by) found.push(`${el.getAttribute('aria-label') || el.textContent.trim() || el.tagName} cut by ${by}`);
  }
  return found;
}, cutShort.toString());

function cutShort(el) {
  const b = el.getBoundingClientRect();
  const outside = (r) => b.left < r.left - 0.5 || b.top < r.top - 0.5 || b.right > r.right + 0.5 || b.bottom > r.bottom + 0.5;
  if (outside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) return 'the window';
  for (let a = el.parentElement; a; a = a.parentElement) {
    const style = getComputedStyle(a);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const r = a.getBoundingClientRect();
    const left = r.left + a.clientLeft;
    const top = r.top + a.clientTop;
    if (outside({ left, top, right: left + a.clientWidth, bottom: top + a.clientHeight })) return a.getAttribute('aria-label') ?? a.tagName.toLowerCase();
  }
  return null;
}
