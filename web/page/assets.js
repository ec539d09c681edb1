// The plan's pieces of one version: plan.json, plan.png and sprites.png.

async function get(url, onSessionGone) {
  const answer = await fetch(url, { credentials: 'same-origin' });
  if (answer.status === 401) {
    onSessionGone();
    throw new Error('нет сеанса');
  }
  if (!answer.ok) throw new Error(`${url}: ${answer.status}`);
  return answer;
}

// Exact pixels: no colour management between the file and the canvas.
async function image(url, onSessionGone) {
  const blob = await (await get(url, onSessionGone)).blob();
  return createImageBitmap(blob, { colorSpaceConversion: 'none' });
}

// Without a plan picture (the station could not read it) there is nothing to draw on: plan and
// sprites are null then.
export async function loadAssets(version, onSessionGone) {
  const v = `?v=${encodeURIComponent(version)}`;
  const geometry = await (await get(`/plan.json${v}`, onSessionGone)).json();
  if (!geometry.width || !geometry.height) return { version, geometry, plan: null, sprites: null };
  const [plan, sprites] = await Promise.all([
    image(`/plan.png${v}`, onSessionGone),
    image(`/sprites.png${v}`, onSessionGone),
  ]);
  return { version, geometry, plan, sprites };
}
