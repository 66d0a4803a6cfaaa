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
